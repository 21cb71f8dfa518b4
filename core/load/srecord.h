// Reading Motorola S-records into a byte image.
#pragma once

#include <string_view>

#include "isa/byte_image.h"
#include "record_memory.h"

namespace tarnwick {

// True when the first line that is not blank starts with 'S' and a record
// type digit and is printable text long enough for a record.
bool LooksLikeSRecords(std::string_view text);

// Places the data records (S1, and S2 or S3 below address 10000) in image
// from the lowest address on, as ParseIntelHex does. S0 is the header, S5
// and S6 count the data records before them, S7, S8 and S9 give the start
// address and end the file.
RecordFileResult ParseSRecords(std::string_view text, ByteImage& image);

}  // namespace tarnwick
