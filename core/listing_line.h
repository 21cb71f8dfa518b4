// The text of one listing line, and the listing file that stores lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "byte_image.h"
#include "instruction_decoder.h"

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

// A listing file being written: each line followed by the line end, through a
// buffer. The first failure is kept and reported by Close.
class ListingFile {
public:
    explicit ListingFile(std::string_view lineEnd = kCrLf) : lineEnd_(lineEnd) {}

    // Creates the file, or empties an existing one of that name.
    std::error_code Create(const std::filesystem::path& path);
    void WriteToListingFile(std::string_view line);
    // Writes out what is buffered and closes; gives the first error met.
    std::error_code Close();

private:
    void Flush();

    std::string_view lineEnd_;
    std::ofstream stream_;
    std::string buffer_;
    std::error_code error_;
};

// The errno of the last failed call as an error code, or a generic I/O error
// when the library left errno unset.
std::error_code LastSystemError();

}  // namespace tarnwick
