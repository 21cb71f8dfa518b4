// The text of one listing line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"

namespace tarnwick {

// No listing line is longer: byte column, separator, mnemonic, remark.
inline constexpr std::size_t kMaxListingLineLength = 256;

// Writes the line of one instruction at out, without a terminator: byte
// column, separator, mnemonic and, when remarksOn, "\t\t.." and the remark.
// bytes points at the opcode and the three bytes after it must be readable;
// address is the opcode's address. out has room for kMaxListingLineLength
// characters. Sets length to the instruction's length and returns the end.
using LineWriter = char* (*)(char* out, const std::uint8_t* bytes, std::uint16_t address,
                             bool remarksOn, std::int32_t& length);

// The writer of a variant's lines, worked out from the same tables as its decoder.
LineWriter LineWriterFor(const InstructionSet& set);

// The line of the instruction at image[position], whose address is origin + position.
std::string FormatListingLine(const ByteImage& image, std::int32_t position, bool remarksOn,
                              std::uint16_t origin = 0,
                              const InstructionSet& set = InstructionSetFor(CpuVariant::Cdp1802));

inline constexpr std::string_view kCrLf = "\r\n";

}  // namespace tarnwick
