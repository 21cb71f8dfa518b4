// Intel HEX records: each fault named with its line, and what loads.
#include "load/intel_hex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarnwick {
namespace {

TEST(IntelHex, EachFaultOfOneLineIsNamed) {
    struct Case {
        const char* record;
        const char* error;
    };
    const Case cases[] = {
        {":02800000F81275", "has checksum 75, should be 74"},
        {":00000006FA", "has unsupported record type 06"},
        {":0080", "is too short for a record"},
        {":02800000F8127", "has an odd number of hexadecimal digits"},
        {":0280000GF81274", "holds a character that is not a hexadecimal digit"},
        {":03800000F81273", "says it holds 3 data bytes but holds 2"},
        {":02FFFF00F812F6", "has 2 bytes from FFFF that run past address FFFF"},
        {"02800000F81274", "does not start with ':'"},
        {":020000040001F9", "moves the data above address FFFF"},
        {":0100000400FB", "is an extended address record without two data bytes"},
        {":01800100AAD4", "overlaps earlier data at 8001"},
    };
    auto image = std::make_unique<ByteImage>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // A good record first, so the fault is on line 3 after a blank line.
        const IntelHexResult result =
            ParseIntelHex(std::string(":02800000F81274\n\n") + c.record + "\n:00000001FF\n", *image);
        EXPECT_EQ(result.outcome, IntelHexResult::Outcome::BadRecord);
        EXPECT_EQ(result.errorLine, 3u);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(IntelHex, StartRecordsAndByteOrderMarkChangeNothing) {
    auto image = std::make_unique<ByteImage>();
    const IntelHexResult result = ParseIntelHex(
        "\xEF\xBB\xBF  :02800000F81274\r\n:040000030000800079\r\n:040000050000800077\r\n:00000001FF\r\n",
        *image);
    ASSERT_EQ(result.outcome, IntelHexResult::Outcome::Loaded) << result.error;
    EXPECT_EQ(result.lowestAddress, 0x8000);
    EXPECT_EQ(result.length, 2);
    EXPECT_EQ((*image)[0], 0xF8);
    EXPECT_EQ((*image)[1], 0x12);
}

}  // namespace
}  // namespace tarnwick
