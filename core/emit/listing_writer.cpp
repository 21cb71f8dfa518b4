#include "listing_writer.h"

namespace tarnwick {

char* PutCycles(char* out, std::uint8_t cycles) {
    constexpr std::string_view kLead = "\t; ";
    constexpr std::string_view kCycles = " cycles";
    out = std::copy(kLead.begin(), kLead.end(), out);
    if (cycles >= 10) {
        *out++ = static_cast<char>('0' + cycles / 10);
    }
    *out++ = static_cast<char>('0' + cycles % 10);
    return std::copy(kCycles.begin(), kCycles.end(), out);
}

std::uint8_t CyclesAt(const ByteImage& image, std::int32_t position, const InstructionSet& set) {
    return DecodeInstruction(image, position, 0, set).facts.cycles;
}

std::int32_t ListingEnd(const ByteImage& image, const LoadedImage& loaded, const InstructionSet& set) {
    if (loaded.runs.empty()) {
        return 0;
    }
    const ImageRun& last = loaded.runs.back();
    std::int32_t position = last.start;
    while (position < last.end) {
        position = DecodeInstruction(image, position, loaded.origin, set).nextPosition;
    }
    return position;
}

}  // namespace tarnwick
