#include "elfos_program.h"

#include <algorithm>

#include "text/text_format.h"

namespace tarnwick {

namespace {

std::uint16_t Word(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[at]) << 8) |
                                      static_cast<std::uint8_t>(bytes[at + 1]));
}

// A member name longer than any file system's is no name.
constexpr std::size_t kLongestMemberName = 255;

}  // namespace

std::optional<ElfOsHeader> ReadElfOsHeader(std::string_view file) {
    if (file.size() < kElfOsHeaderLength) {
        return std::nullopt;
    }
    return ElfOsHeader{Word(file, 0), Word(file, 2), Word(file, 4)};
}

namespace {

// The first check a file fails as an Elf/OS program.
enum class ProgramFault { None, NoHeader, LengthDiffers, NoProgram, PastFFFF, StartOutside, StartInStorage };

// With storage, the header's length may count more bytes than the file
// holds after it: the program's storage past its end.
ProgramFault FaultOf(std::string_view file, const std::optional<ElfOsHeader>& header, bool storage) {
    if (!header) {
        return ProgramFault::NoHeader;
    }
    const std::size_t held = file.size() - kElfOsHeaderLength;
    if (held > header->length || (held < header->length && !storage)) {
        return ProgramFault::LengthDiffers;
    }
    if (held == 0) {
        return ProgramFault::NoProgram;
    }
    const std::uint32_t end = std::uint32_t{header->load} + header->length;
    if (end > 0x10000) {
        return ProgramFault::PastFFFF;
    }
    if (header->start < header->load || header->start >= end) {
        return ProgramFault::StartOutside;
    }
    if (header->start >= header->load + held) {
        return ProgramFault::StartInStorage;
    }
    return ProgramFault::None;
}

}  // namespace

std::optional<std::string> ElfOsProblem(std::string_view file) {
    const std::optional<ElfOsHeader> header = ReadElfOsHeader(file);
    switch (FaultOf(file, header, true)) {
        case ProgramFault::None:
            return std::nullopt;
        case ProgramFault::NoHeader:
            return "is shorter than the 6-byte header of an Elf/OS program";
        case ProgramFault::LengthDiffers:
            return "is no Elf/OS program: its header says " + std::to_string(header->length) +
                   " bytes follow, but " + std::to_string(file.size() - kElfOsHeaderLength) + " do";
        case ProgramFault::NoProgram:
            return "is no Elf/OS program: it holds no program after its header";
        case ProgramFault::PastFFFF:
            return "is no Elf/OS program: " + std::to_string(header->length) + " bytes from " +
                   HexWord(header->load) + " run past FFFF";
        case ProgramFault::StartOutside:
            return "is no Elf/OS program: its start address " + HexWord(header->start) +
                   " lies outside the program (" + HexWord(header->load) + "-" +
                   HexWord(header->load + header->length - 1u) + ")";
        case ProgramFault::StartInStorage:
            return "is no Elf/OS program: its start address " + HexWord(header->start) +
                   " lies past the file's end, in the storage its header counts (" +
                   HexWord(static_cast<std::uint32_t>(header->load + file.size() - kElfOsHeaderLength)) + "-" +
                   HexWord(header->load + header->length - 1u) + ")";
    }
    return std::nullopt;
}

bool IsElfOsProgram(std::string_view file) {
    return FaultOf(file, ReadElfOsHeader(file), false) == ProgramFault::None;
}

LibraryResult ReadLibrary(std::string_view archive) {
    LibraryResult result;
    std::size_t at = 0;
    while (at < archive.size()) {
        const std::size_t nameEnd = archive.find('\0', at);
        if (nameEnd == std::string_view::npos || nameEnd - at > kLongestMemberName) {
            result.error = "member " + std::to_string(result.members.size() + 1) + " at byte " +
                           std::to_string(at) + " has no name ended by a zero byte";
            return result;
        }
        LibraryMember member;
        member.name = std::string(archive.substr(at, nameEnd - at));
        if (member.name.empty()) {
            result.error = "member " + std::to_string(result.members.size() + 1) + " at byte " +
                           std::to_string(at) + " has an empty name";
            return result;
        }
        at = nameEnd + 1;
        if (archive.size() - at < 5) {
            result.error = "member '" + member.name + "' ends before its flags and length";
            return result;
        }
        member.flags = static_cast<std::uint8_t>(archive[at]);
        const std::uint32_t length = (std::uint32_t{Word(archive, at + 1)} << 16) | Word(archive, at + 3);
        at += 5;
        if (archive.size() - at < length) {
            result.error = "member '" + member.name + "' says it holds " + std::to_string(length) +
                           " bytes, but the archive ends after " + std::to_string(archive.size() - at);
            return result;
        }
        member.bytes = archive.substr(at, length);
        at += length;
        result.members.push_back(std::move(member));
    }
    return result;
}

std::string SafeMemberName(std::string_view name) {
    std::string safe;
    for (const char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        safe += plain ? c : '_';
    }
    if (safe.empty() || std::all_of(safe.begin(), safe.end(), [](char c) { return c == '.'; })) {
        return "_";
    }
    return safe;
}

}  // namespace tarnwick
