// Memory filled by the data records of a text format (Intel HEX, Motorola
// S-records), and what such a file loads: its bytes, runs and start addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "isa/byte_image.h"

namespace tarnwick {

struct RecordFileResult {
    enum class Outcome { Loaded, BadRecord };

    Outcome outcome = Outcome::Loaded;
    std::int32_t length = 0;          // bytes from the lowest to the highest address, up to 65,536
    std::uint16_t lowestAddress = 0;  // address of image entry 0
    std::vector<ImageRun> runs;       // the loaded bytes, in address order; gaps lie between
    std::vector<std::uint16_t> starts;  // start addresses the file gives
    std::size_t errorLine = 0;        // 1-based line of a bad record
    std::string error;                // what is wrong with it
    std::vector<std::string> warnings;  // what was read, though not all is well

    // Records the fault of a line; false, so a line reader stops.
    bool Fail(std::size_t line, std::string what) {
        outcome = Outcome::BadRecord;
        errorLine = line;
        error = std::move(what);
        return false;
    }
};

// The 64 KiB the records fill, each byte at most once.
class RecordMemory {
public:
    RecordMemory();

    // Places data at address; says what is wrong when it runs past FFFF or
    // overlaps earlier data.
    std::optional<std::string> Place(std::size_t address, const std::vector<std::uint8_t>& data);

    // Copies what was placed into image from the lowest address on, gaps as
    // 00 and the rest zeroed, and fills in length, lowestAddress and runs.
    void Finish(ByteImage& image, RecordFileResult& result) const;

private:
    std::vector<std::uint8_t> memory_;
    std::vector<bool> filled_;
    std::size_t lowest_;
    std::size_t highest_ = 0;
};

// True when text's first line that is not blank, after an optional UTF-8
// byte-order mark and leading spaces, starts with lead and is printable text
// long enough for a record. Such a file is read in that format, so a fault in
// its first record is reported instead of the text being listed as code.
bool FirstLineLooksLikeRecord(std::string_view text, std::string_view leads,
                              std::size_t shortest);

// Calls onLine(lineNumber, trimmedLine) for each line of text that is not
// blank until it returns false; spaces, tabs and CR around a line are dropped.
template <typename OnLine>
void ForEachRecordLine(std::string_view text, OnLine&& onLine);

// Two hexadecimal digits a byte, as both formats write records; false on a
// character that is no digit or an odd count.
bool RecordBytes(std::string_view digits, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace tarnwick

#include "text/text_lines.h"

namespace tarnwick {

inline std::string_view TrimRecordLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    return line;
}

template <typename OnLine>
void ForEachRecordLine(std::string_view text, OnLine&& onLine) {
    ForEachTextLine(text, [&](std::size_t number, std::string_view line) {
        line = TrimRecordLine(line);
        return line.empty() || onLine(number, line);
    });
}

}  // namespace tarnwick
