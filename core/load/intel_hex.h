// Reading Intel HEX text into a byte image.
#pragma once

#include <string_view>

#include "isa/byte_image.h"
#include "record_memory.h"

namespace tarnwick {

using IntelHexResult = RecordFileResult;

// True when the first line that is not blank starts with ':' and is printable
// text long enough for a record, which tells Intel HEX from a raw image. A
// UTF-8 byte-order mark in front is passed over, here and when parsing.
bool LooksLikeIntelHex(std::string_view text);

// Places the data records in image from the lowest address on; gaps between
// records become 00 and the rest of the image is zeroed. Extended address
// records of 0 are accepted; start-address records (types 03 and 05) give
// the start addresses. Reading stops at the end-of-file record.
IntelHexResult ParseIntelHex(std::string_view text, ByteImage& image);

}  // namespace tarnwick
