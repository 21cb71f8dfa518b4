#include "text/text_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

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

// Addresses as users type them and as the source writes them (ORG 8000H).
TEST(TextFormat, AddressesInEveryFormTheToolWrites) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"8000", 0x8000},    {"0x8000", 0x8000},  {"$8000", 0x8000}, {"8000H", 0x8000},
        {"8000h", 0x8000},   {"08000", 0x8000},   {"0x08000", 0x8000}, {"0C000H", 0xC000},
        {"0000FFFF", 0xFFFF}, {"0", 0x0000},
        {"10000", std::nullopt}, {"0x10000", std::nullopt}, {"", std::nullopt}, {"H", std::nullopt},
        {"0x", std::nullopt}, {"$", std::nullopt}, {"0x8000H", std::nullopt}, {"8000HH", std::nullopt},
        {"12G4", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseHexAddress(text), value);
    }
}

// Names and texts from inputs reach a terminal only as printable text.
TEST(TextFormat, PrintableTextEscapesWhatCouldSteerATerminal) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\x1B[31mred", "a\\x1B[31mred"},
        {"tab\there", "tab\\x09here"},
        {"\x7F", "\\x7F"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},         // UTF-8 stays as it is
        {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},       // but the C1 control CSI does not
        {"\xFF\xC3", "\\xFF\\xC3"},              // nor bytes that are no UTF-8
        {"plain", "plain"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(PrintableText(text), shown);
    }
}

TEST(TextFormat, PluralOnlyWhereCountIsNotOne) {
    EXPECT_EQ(Plural(0, "byte"), "0 bytes");
    EXPECT_EQ(Plural(1, "byte"), "1 byte");
    EXPECT_EQ(Plural(2, "run"), "2 runs");
}

}  // namespace
}  // namespace tarnwick
