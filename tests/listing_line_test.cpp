#include "emit/listing_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace tarnwick {
namespace {

struct LineCase {
    const char* name;
    std::vector<std::uint8_t> bytes;  // at position 0x0010
    bool remarksOn;
    const char* line;
};

TEST(ListingLine, SeparatorsAndRemarks) {
    const LineCase cases[] = {
        {"7-character column gets two tabs", {0x7A}, false, "0010 7A\t\tREQ"},
        {"10-character column gets one tab", {0xF8, 0x12}, false, "0010 F8 12\tLDI #12"},
        {"13-character column gets one space", {0xC0, 0x12, 0x34}, false,
         "0010 C0 12 34 LBR #1234"},
        {"remark suffix", {0x7A}, true, "0010 7A\t\tREQ\t\t..Q=0"},
        {"empty remark still gets its dots", {0x60}, true, "0010 60\t\tIRX\t\t.."},
        {"SKP shows only its opcode", {0x38, 0x99}, false, "0010 38\t\tSKP"},
        {"16-character column gets one space", {0x68, 0x86, 0x12, 0x34}, false,
         "0010 68 86 12 34 SCAL R6,1234"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = std::make_unique<ByteImage>();
        image->fill(0);
        std::copy(c.bytes.begin(), c.bytes.end(), image->begin() + 0x10);
        EXPECT_EQ(FormatListingLine(*image, 0x10, c.remarksOn, 0, InstructionSetFor(CpuVariant::Cdp1804)),
                  c.line);
    }
}

TEST(ListingLine, OriginShiftsAddressAndShortBranchPage) {
    auto image = std::make_unique<ByteImage>();
    image->fill(0);
    (*image)[0xFF] = 0x30;
    (*image)[0x100] = 0x12;
    EXPECT_EQ(FormatListingLine(*image, 0xFF, false, 0x8000), "80FF 30 12\tBR 8112");
}

}  // namespace
}  // namespace tarnwick
