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

// Appends the line for the instruction at position, without a terminator:
// byte column, separator, mnemonic and, when remarksOn, "\t\t.." and the
// remark. The address printed is origin + position.
void AppendListingLine(std::string& out, const ByteImage& image, std::int32_t position,
                       const DecodedInstruction& record, bool remarksOn, std::uint16_t origin = 0);

std::string FormatListingLine(const ByteImage& image, std::int32_t position,
                              const DecodedInstruction& record, bool remarksOn,
                              std::uint16_t origin = 0);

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
