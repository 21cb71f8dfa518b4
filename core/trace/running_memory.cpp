/*
 * Builds a second image in which each moved run also appears at the positions where it runs, and
 * returns it as const once its lists are sorted.
 */
#include "running_memory.h"

#include <algorithm>

namespace tarnwick {

bool RunningMemory::InCopy(std::int32_t position) const {
    return std::any_of(moved.begin(), moved.end(), [&](const MovedRun& run) {
        return position >= run.start && position < run.start + run.length;
    });
}

std::shared_ptr<const RunningMemory> RunningMemoryOf(const ByteImage& image, const std::vector<ImageRun>& runs,
                                                     std::uint16_t origin, const std::vector<MovedBytes>& moved) {
    auto running = std::make_shared<RunningMemory>();
    running->image = image;
    running->runs = runs;
    for (const MovedBytes& bytes : moved) {
        // Both first and last belong to the run, so 0x0100 to 0x01FF gives a length of 256.
        const MovedRun run{PositionAt(bytes.first, origin), PositionAt(bytes.at, origin),
                           bytes.last - bytes.first + 1};
        // Reads the caller's image, not the one being built, so no move picks up bytes an earlier
        // move wrote.
        std::copy_n(image.begin() + run.source, run.length, running->image.begin() + run.start);
        running->runs.push_back({run.start, run.start + run.length});
        running->moved.push_back(run);
    }
    // The copies were appended in the order of moved, which need not be by position.
    std::sort(running->runs.begin(), running->runs.end(),
              [](const ImageRun& a, const ImageRun& b) { return a.start < b.start; });
    std::sort(running->moved.begin(), running->moved.end(),
              [](const MovedRun& a, const MovedRun& b) { return a.source < b.source; });
    return running;
}

}  // namespace tarnwick
