// Reading text files line by line: Intel HEX and the info file alike.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Calls onLine(number, line) for each line of text, numbered from 1, until it
// returns false. A UTF-8 byte-order mark in front (Windows editors write one)
// is passed over, and lines may end in a line feed or a carriage return and a
// line feed, which are not part of the line.
template <typename OnLine>
void ForEachTextLine(std::string_view text, OnLine&& onLine) {
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!onLine(++number, line)) {
            return;
        }
    }
}

}  // namespace tarnwick
