// What is made of a loaded image: its listing, or its trace and the assembler
// source written from it. The command line and the browser page both make
// their output here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "disassembly_run.h"
#include "emit/source_writer.h"
#include "knowledge/info_file.h"
#include "load/image_input.h"
#include "text/text_format.h"
#include "trace/code_trace.h"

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

// Walks every run of loaded bytes and writes each instruction's line where
// sink.Room() says (room for kMaxMarkedLineLength characters), then calls
// sink.Wrote(end). Returns the position the last walk ended at.
template <typename Sink>
std::int32_t WriteListingInto(const ByteImage& image, const LoadedImage& loaded, const ListingOptions& options,
                              const InstructionSet& set, Sink& sink) {
    std::int32_t reached = 0;
    for (const ImageRun& run : loaded.runs) {
        std::int32_t position = run.start;
        reached = WalkRunInto(
            image, run, options.remarks, loaded.origin, set, [&] { return sink.Room(); },
            [&](char*, char* end, std::int32_t next) {
                if (options.cycles) {
                    end = PutCycles(end, CyclesAt(image, position, set));
                }
                if (options.cutOffMarks && next > run.end) {
                    end = std::copy(kCutOffMark.begin(), kCutOffMark.end(), end);
                    end = PutHexWord(end, static_cast<std::uint16_t>(loaded.origin + run.end - 1));
                }
                position = next;
                sink.Wrote(end);
            });
    }
    return reached;
}

// The same, calling put(line) for each instruction.
template <typename Put>
std::int32_t WriteListing(const ByteImage& image, const LoadedImage& loaded, const ListingOptions& options,
                          const InstructionSet& set, Put&& put) {
    struct LineSink {
        char line[kMaxMarkedLineLength];
        Put& put;
        char* Room() { return line; }
        void Wrote(const char* end) { put(std::string_view(line, static_cast<std::size_t>(end - line))); }
    } sink{{}, put};
    return WriteListingInto(image, loaded, options, set, sink);
}

// Where the walk of the listing ends, as WriteListing returns it, without
// writing the lines.
std::int32_t ListingEnd(const ByteImage& image, const LoadedImage& loaded, const InstructionSet& set);

// Traces the image from the entries given, the file's start addresses (an
// Elf/OS program from its start address alone, others from their first byte
// too) and the info file's.
Analysis AnalyzeImage(const ByteImage& image, const LoadedImage& loaded, const InstructionSet& set,
                      const InfoFile& info, const std::vector<std::uint16_t>& entries);

// The source of an analysed image, a line at a time; returns each line's
// address (-1 where it writes no bytes).
template <typename Put>
std::vector<std::int32_t> WriteImageSource(const ByteImage& image, const LoadedImage& loaded,
                                           const InstructionSet& set, const InfoFile& info,
                                           const Analysis& analysis, const ListingOptions& listing,
                                           bool crossReference, SourceSyntax syntax, Put&& put) {
    SourceInput input{{image, loaded.runs, loaded.origin, set, info, analysis.trace}, analysis.symbols,
                      listing.remarks, crossReference};
    input.elfos = loaded.elfos ? &*loaded.elfos : nullptr;
    input.syntax = syntax;
    input.cycles = listing.cycles;
    return WriteSource(input, [&](std::string_view line) { put(line); });
}

// "source: 1234 of 4096 bytes written as instructions (30%), 2862 as data"
std::string SharesText(const TraceResult& trace);

// What the trace inferred, a line each: each routine it saw come back, with
// how many places call it and what it reads after the call ("routine 019C:
// 12 calls, returns after 1 inline byte"); each SEP where a path ended on a
// register it did not know, with the info line that would go on; and where
// paths leave the loaded bytes, by target.
std::vector<std::string> TraceNotes(const TraceResult& trace);

// Why the byte at address is what it is, and what led there, back to where
// the path started: "why 0103: an instruction: the instruction at 0101 goes
// on to it; 0101: ...; 0100: an instruction: code starts there (the reset)".
std::string WhyText(const TraceResult& trace, std::uint16_t origin, std::uint16_t address);

// "Elf/OS program: 2000-2122 (291 bytes), start 2000"
std::string DescribeImage(const LoadedImage& loaded);

}  // namespace tarnwick
