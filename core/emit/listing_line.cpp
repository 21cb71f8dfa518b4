#include "listing_line.h"

#include "line_writer.h"

namespace tarnwick {

LineWriter LineWriterFor(const InstructionSet& set) {
    return opcodes::ForVariant(
        set.variant, []<CpuVariant Variant>() -> LineWriter { return &line_writer::WriteLine<Variant>; });
}

std::string FormatListingLine(const ByteImage& image, std::int32_t position, bool remarksOn,
                              std::uint16_t origin, const InstructionSet& set) {
    char line[kMaxListingLineLength];
    std::int32_t length = 0;
    const char* end = LineWriterFor(set)(line, image.data() + position,
                                         static_cast<std::uint16_t>(origin + position),
                                         remarksOn, length);
    return std::string(line, static_cast<std::size_t>(end - line));
}

}  // namespace tarnwick
