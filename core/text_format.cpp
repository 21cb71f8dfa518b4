#include "text_format.h"

#include <array>
#include <charconv>

namespace tarnwick {

namespace {

// Number of hexadecimal digits HexText uses for value (at least one).
int HexDigitCount(std::uint32_t value) {
    int count = 1;
    while (value >>= 4) {
        ++count;
    }
    return count;
}

}  // namespace

void AppendHexText(std::string& out, std::uint32_t value) {
    for (int shift = (HexDigitCount(value) - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kHexDigits[(value >> shift) & 0xF]);
    }
}

void AppendHexByte(std::string& out, std::uint32_t value) {
    char digits[2];
    PutHexByte(digits, static_cast<std::uint8_t>(value & 0xFF));
    out.append(digits, 2);
}

void AppendHexWord(std::string& out, std::uint32_t value) {
    // Four digits starting at the most significant one that HexText would
    // print, or at digit 3 when HexText is shorter than four characters.
    const int count = HexDigitCount(value);
    const int topShift = (count > 4 ? count - 1 : 3) * 4;
    char digits[4];
    for (int i = 0; i < 4; ++i) {
        digits[i] = kHexDigits[(value >> (topShift - 4 * i)) & 0xF];
    }
    out.append(digits, 4);
}

void AppendDecText(std::string& out, std::uint32_t value) {
    std::array<char, 10> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

namespace {

template <void (*Append)(std::string&, std::uint32_t)>
std::string Returned(std::uint32_t value) {
    std::string text;
    Append(text, value);
    return text;
}

}  // namespace

std::string AsciiUppercase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

std::optional<std::uint16_t> ParseHexAddress(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    } else if (text.starts_with("$")) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

std::string HexText(std::uint32_t value) { return Returned<AppendHexText>(value); }
std::string HexByte(std::uint32_t value) { return Returned<AppendHexByte>(value); }
std::string HexWord(std::uint32_t value) { return Returned<AppendHexWord>(value); }
std::string DecText(std::uint32_t value) { return Returned<AppendDecText>(value); }

}  // namespace tarnwick
