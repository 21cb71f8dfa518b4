// The memory image that a run loads and the decoder reads.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick {

// The most bytes a loaded file may hold; one more is refused as too big.
inline constexpr std::int32_t kMaxImageLength = 65535;

// An Intel HEX file may fill the whole address space.
inline constexpr std::int32_t kAddressSpace = 0x10000;

// The longest instruction (68 8N hi lo on the CDP1804 and later) has three
// bytes after its opcode: three entries past the address space, so one that
// starts on the last byte can read all of them.
inline constexpr std::int32_t kMaxOperandBytes = 3;
inline constexpr std::int32_t kImageEntries = kAddressSpace + kMaxOperandBytes;

using ByteImage = std::array<std::uint8_t, kImageEntries>;

// Loaded bytes: image positions [start, end).
struct ImageRun {
    std::int32_t start = 0;
    std::int32_t end = 0;

    friend bool operator==(const ImageRun&, const ImageRun&) = default;
};

// The position of an address in an image loaded at origin. Positions wrap
// round the address space: code a program copies below its origin and runs
// there has positions past the file's bytes, as code copied above it does.
inline std::int32_t PositionAt(std::uint16_t address, std::uint16_t origin) {
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(address - origin));
}

// Whether one of the runs holds position.
inline bool RunsHold(std::span<const ImageRun> runs, std::int32_t position) {
    return std::any_of(runs.begin(), runs.end(),
                       [&](const ImageRun& run) { return position >= run.start && position < run.end; });
}

// By position, up to the end of the last run: whether a run holds it.
inline std::vector<bool> LoadedPositions(std::span<const ImageRun> runs) {
    std::int32_t length = 0;
    for (const ImageRun& run : runs) {
        length = std::max(length, run.end);
    }
    std::vector<bool> loaded(static_cast<std::size_t>(length), false);
    for (const ImageRun& run : runs) {
        std::fill(loaded.begin() + run.start, loaded.begin() + run.end, true);
    }
    return loaded;
}

// How many bytes the runs hold: the loaded ones, without the gaps between.
inline std::size_t LoadedByteCount(std::span<const ImageRun> runs) {
    std::size_t bytes = 0;
    for (const ImageRun& run : runs) {
        bytes += static_cast<std::size_t>(run.end - run.start);
    }
    return bytes;
}

}  // namespace tarnwick
