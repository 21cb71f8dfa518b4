// The memory a program runs in where some of its bytes run elsewhere: code
// it copies to RAM or to the heap and runs there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "isa/byte_image.h"

namespace tarnwick {

// Bytes of the file that run elsewhere: the file holds them at positions
// [source, source + length), and they run at [start, start + length),
// positions of where they run (past the file's bytes).
struct MovedRun {
    std::int32_t source = 0;
    std::int32_t start = 0;
    std::int32_t length = 0;
};

// A run of bytes to move: the file's addresses first-last, run from at.
struct MovedBytes {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t at = 0;
};

// The file's bytes, and a copy of each moved run where it runs. The trace
// and the names are of this memory; its positions are those of the file,
// with the copies' past them.
struct RunningMemory {
    ByteImage image{};
    std::vector<ImageRun> runs;   // the file's, then the copies', by position
    std::vector<MovedRun> moved;  // in the file's order

    // Whether position is one of a copy's.
    bool InCopy(std::int32_t position) const;
};

// The memory of image's runs (loaded at origin) with each of moved copied
// where it runs.
std::shared_ptr<const RunningMemory> RunningMemoryOf(const ByteImage& image, const std::vector<ImageRun>& runs,
                                                     std::uint16_t origin, const std::vector<MovedBytes>& moved);

}  // namespace tarnwick
