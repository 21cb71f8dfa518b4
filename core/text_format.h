// Hexadecimal and decimal text for listing lines, without iostream or locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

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
