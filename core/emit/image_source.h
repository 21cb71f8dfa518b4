// The assembler source of an analysed image, a line at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "emit/listing_writer.h"
#include "emit/source_writer.h"
#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "knowledge/info_file.h"
#include "load/image_input.h"

namespace tarnwick {

// The source of an analysed image, a line at a time; returns each line's
// address (-1 where it writes no bytes).
template <typename Put>
std::vector<std::int32_t> WriteImageSource(const ByteImage& image, const LoadedImage& loaded,
                                           const InstructionSet& set, const InfoFile& info,
                                           const Analysis& analysis, const ListingOptions& listing,
                                           bool crossReference, SourceSyntax syntax, Put&& put) {
    const RunningMemory* running = analysis.trace.running.get();
    SourceInput input{{running != nullptr ? running->image : image, running != nullptr ? running->runs : loaded.runs,
                       loaded.origin, set, info, analysis.trace},
                      analysis.symbols, listing.remarks, crossReference};
    if (running != nullptr) {
        input.fileRuns = &loaded.runs;
        input.moved = running->moved;
    }
    input.elfos = loaded.elfos ? &*loaded.elfos : nullptr;
    input.syntax = syntax;
    input.cycles = listing.cycles;
    return WriteSource(input, [&](std::string_view line) { put(line); });
}

}  // namespace tarnwick
