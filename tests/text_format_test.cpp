#include "text_format.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

struct FormatCase {
    std::uint32_t value;
    const char* hexText;
    const char* hexByte;
    const char* hexWord;
    const char* decText;
};

TEST(TextFormat, Table) {
    const FormatCase cases[] = {
        {0, "0", "00", "0000", "0"},
        {10, "A", "0A", "000A", "10"},
        {255, "FF", "FF", "00FF", "255"},
        {0x1234, "1234", "34", "1234", "4660"},
        {0xFFFE, "FFFE", "FE", "FFFE", "65534"},
        // Five-digit positions keep their first four digits.
        {65536, "10000", "00", "1000", "65536"},
        {65537, "10001", "01", "1000", "65537"},
        {0xABCDE, "ABCDE", "DE", "ABCD", "703710"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HexText(c.value), c.hexText);
        EXPECT_EQ(HexByte(c.value), c.hexByte);
        EXPECT_EQ(HexWord(c.value), c.hexWord);
        EXPECT_EQ(DecText(c.value), c.decText);
    }
}

TEST(TextFormat, AppendKeepsWhatIsThere) {
    std::string text = "x";
    AppendHexWord(text, 0x1A);
    AppendHexByte(text, 0xB);
    EXPECT_EQ(text, "x001A0B");
}

}  // namespace
}  // namespace tarnwick
