// Elf/OS program files and library archives.
//
// A program file starts with a header of three big-endian words, the load
// address, the number of program bytes that follow and the start address,
// as the Elf/OS utilities' own sources lay it out ("org 2000h-6", then
// "dw 2000h", "dw end-2000h", "dw 2000h") and the kernel loads it.
//
// A library (.lbr, made by the Elf/OS lbr utility) holds its members one
// after the other: the member's name ended by a zero byte, a flags byte, the
// member's length as a big-endian 32-bit number, then its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

inline constexpr std::size_t kElfOsHeaderLength = 6;

// Elf/OS runs a program as it calls a routine: P = R3, X = R2.
inline constexpr std::uint8_t kElfOsStartP = 3;
inline constexpr std::uint8_t kElfOsStartX = 2;

struct ElfOsHeader {
    std::uint16_t load = 0;    // where the program's first byte goes
    std::uint16_t length = 0;  // bytes of program after the header, and any storage past the file's end
    std::uint16_t start = 0;   // where it starts

    friend bool operator==(const ElfOsHeader&, const ElfOsHeader&) = default;
};

// The header of a file, whatever it says, or nothing when the file is
// shorter than a header.
std::optional<ElfOsHeader> ReadElfOsHeader(std::string_view file);

// What is wrong with file as an Elf/OS program, or nothing when the header
// fits it: the file holds at least one byte after it and no more than its
// length counts, the program stays below 10000 and the start address lies
// in the bytes the file holds. A length that counts more bytes than follow
// is the program's storage past the file's end, which Elf/OS leaves as it
// is (the author's build counts it so: "dw end-2000h" with room reserved
// before end).
std::optional<std::string> ElfOsProblem(std::string_view file);

// Whether ElfOsProblem finds nothing and the header's length is the rest of
// the file exactly, without the words it would say: for telling an input's
// format by its bytes, where a length that only bounds the file is too weak
// a sign (a file taken for a program this way has no storage past its end).
bool IsElfOsProgram(std::string_view file);

struct LibraryMember {
    std::string name;       // as the archive has it
    std::uint8_t flags = 0;
    std::string_view bytes;  // into the archive's text
};

struct LibraryResult {
    std::vector<LibraryMember> members;
    std::string error;  // empty when the whole archive was read
};

// The members of an archive, in order.
LibraryResult ReadLibrary(std::string_view archive);

// A member's name made safe to stand in a file name beside the archive:
// anything but letters, digits, '.', '_' and '-' becomes '_', and a name of
// dots alone, or an empty one, becomes '_'.
std::string SafeMemberName(std::string_view name);

}  // namespace tarnwick
