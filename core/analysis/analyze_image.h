// The trace of a loaded image, from every entry that is known, and the
// names settled from it.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/analysis.h"
#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "knowledge/info_file.h"
#include "load/image_input.h"

namespace tarnwick {

// Traces the image from the entries given, the file's start addresses (an
// Elf/OS program from its start address alone, others from their first byte
// too) and the info file's. Where some bytes run elsewhere, the names are
// of the memory the program runs in, as the trace is (TraceResult::running).
Analysis AnalyzeImage(const ByteImage& image, const LoadedImage& loaded, const InstructionSet& set,
                      const InfoFile& info, const std::vector<std::uint16_t>& entries);

}  // namespace tarnwick
