// Hexadecimal and decimal text for listing lines, without iostream or locale.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarnwick {

// Uppercase hexadecimal without leading zeros; zero gives "0".
void AppendHexText(std::string& out, std::uint32_t value);
std::string HexText(std::uint32_t value);

// The low eight bits as exactly two uppercase hexadecimal digits.
void AppendHexByte(std::string& out, std::uint32_t value);
std::string HexByte(std::uint32_t value);

// HexText right-aligned in four characters, filled with "0"; a longer text
// keeps its first four characters, so 65536 and 65537 both give "1000".
void AppendHexWord(std::string& out, std::uint32_t value);
std::string HexWord(std::uint32_t value);

// Decimal digits without leading zeros.
void AppendDecText(std::string& out, std::uint32_t value);
std::string DecText(std::uint32_t value);

// A character of the text programs show: printable ASCII, the usual
// control characters (CR, LF, tab, bell) and escape, which starts a
// terminal's sequences.
constexpr bool IsTextCharacter(std::uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t' || c == 0x07 || c == 0x1B;
}

inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// The digit pairs of every byte: a byte's two digits are one look-up.
inline constexpr auto kHexPairs = [] {
    std::array<char, 512> pairs{};
    for (std::size_t value = 0; value < 256; ++value) {
        pairs[2 * value] = kHexDigits[value >> 4];
        pairs[2 * value + 1] = kHexDigits[value & 0xF];
    }
    return pairs;
}();

// The two uppercase hexadecimal digits of value, written at out; returns the
// end. Every hexadecimal byte and word of a listing is written through these.
constexpr char* PutHexByte(char* out, std::uint8_t value) {
    if (std::is_constant_evaluated()) {
        out[0] = kHexPairs[2u * value];
        out[1] = kHexPairs[2u * value + 1];
    } else {
        std::memcpy(out, kHexPairs.data() + 2u * value, 2);
    }
    return out + 2;
}

// The four digits of value, high byte first.
constexpr char* PutHexWord(char* out, std::uint16_t value) {
    return PutHexByte(PutHexByte(out, static_cast<std::uint8_t>(value >> 8)),
                      static_cast<std::uint8_t>(value & 0xFF));
}

// text with its ASCII letters in upper case; names in info files, the
// assembler's labels and processor names compare this way.
std::string AsciiUppercase(std::string_view text);

// An address written 8000, 0x8000, $8000 or as the assembler writes it,
// 8000H: hexadecimal digits (leading zeros allowed) for a value up to FFFF.
std::optional<std::uint16_t> ParseHexAddress(std::string_view text);

// "1 byte", "2 bytes": count and the noun, plural where count is not 1.
std::string Plural(std::size_t count, std::string_view noun);
// "1 entry", "2 entries": for a noun whose plural is not noun + "s".
std::string Plural(std::size_t count, std::string_view one, std::string_view many);

// text as it may be shown in a message or a list: a byte that is no
// printable character (a control character such as ESC, or a byte that is no
// part of well-formed UTF-8) is written \x1B, so nothing taken from an input
// can steer the terminal it is shown on.
std::string PrintableText(std::string_view text);

// The value of one hexadecimal digit of either case, or -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace tarnwick
