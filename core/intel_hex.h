// Reading Intel HEX text (record types 00 and 01) into a byte image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_image.h"

namespace tarnwick {

struct IntelHexResult {
    enum class Outcome { Loaded, BadRecord };

    Outcome outcome = Outcome::Loaded;
    std::int32_t length = 0;          // bytes from the lowest to the highest address, up to 65,536
    std::uint16_t lowestAddress = 0;  // address of image entry 0
    std::vector<ImageRun> runs;       // the loaded bytes, in address order; gaps lie between
    std::size_t errorLine = 0;        // 1-based line of a bad record
    std::string error;                // what is wrong with it
};

// True when the first line that is not blank is a well-formed data or
// end-of-file record, which tells Intel HEX from a raw image. A UTF-8
// byte-order mark in front is passed over, here and when parsing.
bool LooksLikeIntelHex(std::string_view text);

// Places the data records in image from the lowest address on; gaps between
// records become 00 and the rest of the image is zeroed. Extended address
// records of 0 are accepted and start-address records are ignored, since
// they do not change the image. Reading stops at the end-of-file record.
IntelHexResult ParseIntelHex(std::string_view text, ByteImage& image);

}  // namespace tarnwick
