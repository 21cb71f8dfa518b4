// Numbers and strings as the assemblers read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_format.h"

namespace tarnwick {

// A hexadecimal number as the assembler reads it: a digit first, H last.
inline void AppendAsmNumber(std::string& out, std::uint16_t value, int digits) {
    char text[5];
    char* end = digits == 2 ? PutHexByte(text, static_cast<std::uint8_t>(value)) : PutHexWord(text, value);
    if (text[0] > '9') {
        out += '0';
    }
    out.append(text, end);
    out += 'H';
}

inline std::string AsmNumber(std::uint16_t value, int digits) {
    std::string text;
    AppendAsmNumber(text, value, digits);
    return text;
}

// Strings in the assemblers have no escapes: a quote or a backslash cannot
// stand in one, nor what the syntax says.
inline bool Printable(std::uint8_t c, std::string_view notInStrings) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\' &&
           notInStrings.find(static_cast<char>(c)) == std::string_view::npos;
}

}  // namespace tarnwick
