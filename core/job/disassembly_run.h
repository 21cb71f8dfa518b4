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
#include "emit/line_writer.h"
#include "emit/listing_line.h"
#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "load/image_input.h"
#include "text/text_format.h"

namespace tarnwick {

enum class OutputTarget { ToField, ToFile };

// What the window asks of one run: the file dropped and its settings then.
struct WindowJob {
    std::filesystem::path path;
    bool remarks = false;                         // the remarks check box
    OutputTarget target = OutputTarget::ToField;  // ToFile when "to file" is selected
};

// Where the lines of a run into the field go, and the address reached after
// each: the window's field and status field, or a test's record of them.
class ListingReceiver {
public:
    virtual ~ListingReceiver() = default;
    // line has no terminator; the field receives it followed by "\r\n".
    virtual void AppendToListingField(std::string_view line) = 0;
    // The address reached, as HexWord of the next position, after each line.
    virtual void ShowStatus(std::string_view text) = 0;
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
    std::string message;  // what the error box says (caption "err"); empty when listed
};

// The input path with "-disasm.txt" appended to its file name.
std::filesystem::path ListingPathFor(const std::filesystem::path& input);

// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

// "Cannot <verb> "<path>": <reason>"
std::string ErrorMessage(std::string_view verb, const std::filesystem::path& path,
                         std::error_code error);

// Walks the run from its start and writes each instruction's line at the
// cursor, which has room for kMaxListingLineLength characters; then
// wrote(start, end, nextPosition) ends the line and returns where the next
// one goes. The cursor is left where the walk stopped. Returns the position
// at which the walk ended: past the run's end when its last instruction is
// cut off. Bytes past the end read as 00, whatever the image holds there.
template <typename Wrote>
std::int32_t WalkRunInto(const ByteImage& image, ImageRun run, bool remarksOn, std::uint16_t origin,
                         const InstructionSet& set, char*& cursor, Wrote&& wrote) {
    // One walk for each variant, each writing its lines in place.
    return opcodes::ForVariant(set.variant, [&]<CpuVariant Variant>() {
        std::int32_t position = run.start;
        // A local the lines' characters cannot alias: it stays in a register.
        char* out = cursor;
        std::array<std::uint8_t, 1 + kMaxOperandBytes> clipped{};
        while (position < run.end) {
            const std::uint8_t* bytes = image.data() + position;
            if (run.end - position <= kMaxOperandBytes) {
                clipped.fill(0);
                std::copy(bytes, image.data() + run.end, clipped.begin());
                bytes = clipped.data();
            }
            std::int32_t length = 0;
            const auto address = static_cast<std::uint16_t>(origin + position);
            char* const end = line_writer::WriteLine<Variant>(out, bytes, address, remarksOn, length);
            position += length;
            out = wrote(out, end, position);
        }
        cursor = out;
        return position;
    });
}

// The same, calling onLine(line, nextPosition) for each instruction.
template <typename OnLine>
std::int32_t WalkRun(const ByteImage& image, ImageRun run, bool remarksOn, std::uint16_t origin,
                     const InstructionSet& set, OnLine&& onLine) {
    char line[kMaxListingLineLength];
    char* cursor = line;
    return WalkRunInto(image, run, remarksOn, origin, set, cursor,
                       [&](char* start, const char* end, std::int32_t next) {
                           onLine(std::string_view(start, static_cast<std::size_t>(end - start)), next);
                           return start;
                       });
}

// The same over image[0..length).
template <typename OnLine>
std::int32_t WalkImage(const ByteImage& image, std::int32_t length, bool remarksOn,
                       std::uint16_t origin, const InstructionSet& set, OnLine&& onLine) {
    return WalkRun(image, {0, length}, remarksOn, origin, set, std::forward<OnLine>(onLine));
}

// One run over the file the job names: load, list into the field or into
// path + "-disasm.txt", giving the address reached after each line. What
// went wrong comes back for the window to show; after "File too big"
// (TooBig) the window ends the program.
RunResult DisassembleFile(const WindowJob& job, ByteImage& image, ListingReceiver& receiver);

}  // namespace tarnwick
