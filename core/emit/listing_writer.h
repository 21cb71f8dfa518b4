// The listing of a loaded image: every run of loaded bytes walked, each
// line written in place into a sink, with its cycles and cut-off mark.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "emit/listing_walk.h"
#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "load/image_input.h"
#include "text/text_format.h"

namespace tarnwick {

// Ends a listing line whose instruction runs past the loaded bytes, before
// the address of the last loaded byte.
inline constexpr std::string_view kCutOffMark = "\t; cut off: last loaded byte at ";

// The most a listing line takes with its cycles and its cut-off mark.
inline constexpr std::size_t kMaxMarkedLineLength = kMaxListingLineLength + 16 + kCutOffMark.size() + 4;

// How the listing's lines are written.
struct ListingOptions {
    bool remarks = false;      // each line's remark
    bool cutOffMarks = false;  // a line whose instruction runs past the loaded bytes says so
    bool cycles = false;       // each instruction's machine cycles at the end of its line
};

// "\t; 2 cycles", at out; returns the end.
char* PutCycles(char* out, std::uint8_t cycles);

// The machine cycles of the instruction at position.
std::uint8_t CyclesAt(const ByteImage& image, std::int32_t position, const InstructionSet& set);

// Where the listing is written in place: its lines one after another from
// Room(), each followed by LineEnd() (at most two characters, perhaps none).
// Once a line has ended at or past Limit(), Full(end) takes what was written
// and returns where to go on; after the last line Rest(end) takes what is
// left. From any point before Limit() there is room for a line of
// kMaxMarkedLineLength characters and two more.
template <typename Sink>
concept ListingSink = requires(Sink& sink, char* end) {
    { sink.Room() } -> std::same_as<char*>;
    { sink.Limit() } -> std::same_as<const char*>;
    { sink.LineEnd() } -> std::convertible_to<std::string_view>;
    { sink.Full(end) } -> std::same_as<char*>;
    sink.Rest(end);
};

// Walks every run of loaded bytes and writes each instruction's line into
// the sink. Returns the position the last walk ended at.
template <ListingSink Sink>
std::int32_t WriteListingInto(const ByteImage& image, const LoadedImage& loaded, const ListingOptions& options,
                              const InstructionSet& set, Sink& sink) {
    // What each line needs, in locals: the characters written cannot alias them.
    const bool cycles = options.cycles;
    const bool cutOffMarks = options.cutOffMarks;
    std::array<char, 2> lineEndChars{};
    const std::string_view lineEnd = std::string_view(sink.LineEnd()).substr(0, lineEndChars.size());
    std::copy(lineEnd.begin(), lineEnd.end(), lineEndChars.begin());
    const std::size_t lineEndSize = lineEnd.size();
    const char* const limit = sink.Limit();
    char* cursor = sink.Room();
    std::int32_t reached = 0;
    for (const ImageRun& run : loaded.runs) {
        std::int32_t position = run.start;
        const std::int32_t runEnd = run.end;
        reached = WalkRunInto(image, run, options.remarks, loaded.origin, set, cursor,
                              [&](char*, char* end, std::int32_t next) {
                                  if (cycles) {
                                      end = PutCycles(end, CyclesAt(image, position, set));
                                  }
                                  if (cutOffMarks && next > runEnd) {
                                      end = std::copy(kCutOffMark.begin(), kCutOffMark.end(), end);
                                      end = PutHexWord(end, static_cast<std::uint16_t>(loaded.origin + runEnd - 1));
                                  }
                                  position = next;
                                  if constexpr (requires { sink.LineEndsAt(next); }) {
                                      sink.LineEndsAt(next);
                                  }
                                  // Both characters copied whatever the line end, the line moved past its own.
                                  std::memcpy(end, lineEndChars.data(), lineEndChars.size());
                                  end += lineEndSize;
                                  return end >= limit ? sink.Full(end) : end;
                              });
    }
    sink.Rest(cursor);
    return reached;
}

// A sink that takes each line on its own, without its end: put(line), or
// put(line, next) with the position after the line's instruction.
template <typename Put>
class EachLine {
public:
    explicit EachLine(Put& put) : put_(put) {}
    char* Room() { return line_.data(); }
    const char* Limit() const { return line_.data(); }
    std::string_view LineEnd() const { return {}; }
    void LineEndsAt(std::int32_t next) { next_ = next; }
    char* Full(char* end) {
        const std::string_view line(line_.data(), static_cast<std::size_t>(end - line_.data()));
        if constexpr (std::invocable<Put&, std::string_view, std::int32_t>) {
            put_(line, next_);
        } else {
            put_(line);
        }
        return line_.data();
    }
    void Rest(char*) {}

private:
    std::array<char, kMaxMarkedLineLength + 2> line_;
    Put& put_;
    std::int32_t next_ = 0;
};

// The same, calling put(line) (or put(line, next)) for each instruction.
template <typename Put>
std::int32_t WriteListing(const ByteImage& image, const LoadedImage& loaded, const ListingOptions& options,
                          const InstructionSet& set, Put&& put) {
    EachLine<Put> sink(put);
    return WriteListingInto(image, loaded, options, set, sink);
}

// Where the walk of the listing ends, as WriteListing returns it, without
// writing the lines.
std::int32_t ListingEnd(const ByteImage& image, const LoadedImage& loaded, const InstructionSet& set);

}  // namespace tarnwick
