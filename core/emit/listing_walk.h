// The walk of a run of the image: one listing line per instruction, each
// written in place by the line writer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "emit/line_writer.h"
#include "emit/listing_line.h"
#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "load/image_input.h"

namespace tarnwick {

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

}  // namespace tarnwick
