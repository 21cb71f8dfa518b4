// RCA Studio II cartridge files (.st2): a header block of 256 bytes, then
// blocks of 256 bytes, each placed at the page the header gives it.
//
// The header: "RCA2" at 0, the number of blocks in the file (header
// included) at 4, the format (1) at 5, then information (author, catalogue
// number, title); from offset 64 on, one page byte for each block after the
// header, in order: 04 puts that block at 0400-04FF.
#pragma once

#include <string_view>

#include "isa/byte_image.h"
#include "record_memory.h"

namespace tarnwick {

inline constexpr std::string_view kStudio2Magic = "RCA2";

// Places the blocks of a cartridge file in image; errorLine stays 0, error
// says what is wrong with a file that is no cartridge.
RecordFileResult ParseStudio2Cartridge(std::string_view file, ByteImage& image);

}  // namespace tarnwick
