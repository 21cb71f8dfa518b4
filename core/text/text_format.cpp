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
    } else if (text.ends_with("H") || text.ends_with("h")) {
        text.remove_suffix(1);  // the assembler's own form: 8000H, 0C000H
    }
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > 0xFFFF) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

std::string Plural(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " ";
    text += noun;
    if (count != 1) {
        text += 's';
    }
    return text;
}

std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string PrintableText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A character of two to four bytes of UTF-8 stands as it is, unless
        // it is one of the C1 control characters (U+0080 to U+009F).
        std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
        if (byte >= 0xF5) {
            length = 1;
        }
        bool whole = length > 1 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        const bool control = byte == 0xC2 && whole && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (whole && !control) {
            shown.append(text.substr(i, length));
            i += length - 1;
            continue;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            shown += static_cast<char>(byte);
            continue;
        }
        shown += "\\x";
        AppendHexByte(shown, byte);
    }
    return shown;
}

std::string HexText(std::uint32_t value) { return Returned<AppendHexText>(value); }
std::string HexByte(std::uint32_t value) { return Returned<AppendHexByte>(value); }
std::string HexWord(std::uint32_t value) { return Returned<AppendHexWord>(value); }
std::string DecText(std::uint32_t value) { return Returned<AppendDecText>(value); }

}  // namespace tarnwick
