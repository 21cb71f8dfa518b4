// What the analysis of an image gives the writers, all of it settled before
// a line is written: what each byte is (with why, the calls seen, the places
// the trace could not go on, the paths that leave the image) and the names.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/symbol_table.h"
#include "isa/byte_image.h"
#include "trace/trace_result.h"

namespace tarnwick {

// Bytes of the file that run elsewhere: the file holds them at positions
// [source, source + length), and they run at [start, start + length),
// positions of where they run (past the file's bytes).
struct MovedRun {
    std::int32_t source = 0;
    std::int32_t start = 0;
    std::int32_t length = 0;
};

// The memory the program runs in, where some of its bytes run elsewhere
// (the info file's runs lines): the file's bytes, and a copy of each moved
// run where it runs. The trace and the names are of this memory; its
// positions are those of the file, with the copies' past them.
struct RunningMemory {
    ByteImage image{};
    std::vector<ImageRun> runs;   // the file's, then the copies', by position
    std::vector<MovedRun> moved;  // in the file's order
};

struct Analysis {
    TraceResult trace;
    SymbolTable symbols;
    // Where no code runs elsewhere, none: the memory is the file's.
    std::shared_ptr<const RunningMemory> running;
};

}  // namespace tarnwick
