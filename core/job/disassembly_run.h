// One run: load a file into the image, walk it, send every line to its sink.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "emit/listing_file.h"
#include "emit/listing_line.h"
#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "load/image_input.h"
#include "text/text_format.h"

namespace tarnwick {

enum class OutputTarget { ToField, ToFile };

// What a run needs of the window that starts it. The window implements it;
// tests and the command-line program use their own.
class RunHost {
public:
    virtual ~RunHost() = default;

    virtual OutputTarget Target() = 0;    // ToFile when "to file" is selected
    virtual bool RemarksOn() = 0;         // the remarks check box
    // line has no terminator; the field receives it followed by "\r\n".
    virtual void AppendToListingField(std::string_view line) = 0;
    // The address reached, as HexWord of the next position, after each line.
    virtual void ShowStatus(std::string_view text) = 0;
    // A modal message with the caption "err".
    virtual void ShowError(std::string_view text) = 0;
    // Ends the program once the run returns; called after "File too big".
    virtual void EndProgram() = 0;
};

inline constexpr std::string_view kListingSuffix = "-disasm.txt";

enum class RunOutcome {
    Listed,
    TooBig,             // 65,536 bytes or more
    InputUnreadable,    // nothing listed, nothing created
    ListingFileFailed,  // the listing file could not be created or written
};

struct RunResult {
    RunOutcome outcome = RunOutcome::Listed;
    std::string message;  // what the error box said; empty when listed
};

// The input path with "-disasm.txt" appended to its file name.
std::filesystem::path ListingPathFor(const std::filesystem::path& input);

// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

// "Cannot <verb> "<path>": <reason>"
std::string ErrorMessage(std::string_view verb, const std::filesystem::path& path,
                         std::error_code error);

// Walks the run from its start and writes each instruction's line where
// room() says, which has room for kMaxListingLineLength characters; then
// calls wrote(start, end, nextPosition). Returns the position at which the
// walk ended: past the run's end when its last instruction is cut off.
// Bytes past the end read as 00, whatever the image holds there.
template <typename Room, typename Wrote>
std::int32_t WalkRunInto(const ByteImage& image, ImageRun run, bool remarksOn, std::uint16_t origin,
                         const InstructionSet& set, Room&& room, Wrote&& wrote) {
    const LineWriter write = LineWriterFor(set);
    std::int32_t position = run.start;
    std::array<std::uint8_t, 1 + kMaxOperandBytes> clipped{};
    while (position < run.end) {
        const std::uint8_t* bytes = image.data() + position;
        if (run.end - position <= kMaxOperandBytes) {
            clipped.fill(0);
            std::copy(bytes, image.data() + run.end, clipped.begin());
            bytes = clipped.data();
        }
        std::int32_t length = 0;
        char* const start = room();
        char* const end = write(start, bytes, static_cast<std::uint16_t>(origin + position), remarksOn, length);
        position += length;
        wrote(start, end, position);
    }
    return position;
}

// The same, calling onLine(line, nextPosition) for each instruction.
template <typename OnLine>
std::int32_t WalkRun(const ByteImage& image, ImageRun run, bool remarksOn, std::uint16_t origin,
                     const InstructionSet& set, OnLine&& onLine) {
    char line[kMaxListingLineLength];
    return WalkRunInto(
        image, run, remarksOn, origin, set, [&] { return line; },
        [&](const char* start, const char* end, std::int32_t next) {
            onLine(std::string_view(start, static_cast<std::size_t>(end - start)), next);
        });
}

// The same over image[0..length).
template <typename OnLine>
std::int32_t WalkImage(const ByteImage& image, std::int32_t length, bool remarksOn,
                       std::uint16_t origin, const InstructionSet& set, OnLine&& onLine) {
    return WalkRun(image, {0, length}, remarksOn, origin, set, std::forward<OnLine>(onLine));
}

// One run over the file at path: load, read the host's settings, list into
// the field or into path + "-disasm.txt", showing the address reached after
// each line. Errors are shown through the host and returned.
RunResult DisassembleFile(const std::filesystem::path& path, ByteImage& image, RunHost& host);

}  // namespace tarnwick
