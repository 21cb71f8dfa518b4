// Reading an input into the byte image: a raw image or Intel HEX text, from a
// file or a stream, with the size limits, the origin and the runs of loaded
// bytes. Every front end loads through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "elfos_program.h"
#include "isa/byte_image.h"
#include "platform/mapped_file.h"

namespace tarnwick {

inline constexpr std::string_view kFileTooBig = "File too big";

// Auto takes a file by its name (.hex, .ihx, .s19, .srec, .elfos, .lbr, .st2 and
// the like) or else by its first bytes: text whose first line looks like a
// record is read as records, a file whose header fits it as an Elf/OS
// program, anything else as a raw image.
enum class InputFormat : std::uint8_t { Auto, Binary, IntelHex, SRecord, ElfOs, Library, Studio2 };

// A format as the program names it everywhere: what --format takes, what
// messages call it, and the file endings it goes by.
struct InputFormatInfo {
    InputFormat format;
    std::string_view option;   // "ihex"
    std::string_view name;     // "Intel HEX"
    std::string_view endings;  // "HEX IHX IHEX", upper case, space-separated
};

// Every format, Auto first, in the order the help gives them.
std::span<const InputFormatInfo> InputFormats();

// The format an option's word names ("ihex"), if any.
std::optional<InputFormat> FormatByOption(std::string_view option);

// "auto, bin, ihex, srec, elfos, lbr or st2"
std::string FormatOptions();

// "raw image", "Intel HEX", "S-records", "Elf/OS program", "Elf/OS library",
// "Studio II cartridge".
std::string_view FormatName(InputFormat format);

// Whether a file that is not a regular file (a named pipe, a device, a
// socket) is read. The command line reads them, so `<(...)` works; the
// window refuses them, since opening a pipe with no writer would wait for ever.
enum class SpecialFiles : std::uint8_t { Read, Refuse };

// An input in the image: positions [0, length) hold its bytes, the first of
// them at address origin; runs are where bytes were loaded (a raw image is
// one run, Intel HEX may leave gaps).
struct LoadedImage {
    std::int32_t length = 0;
    std::uint16_t origin = 0;
    std::vector<ImageRun> runs;
    InputFormat format = InputFormat::Binary;  // what the input was read as
    std::vector<std::uint16_t> starts;          // start addresses the file gives
    std::optional<ElfOsHeader> elfos;           // the header of an Elf/OS program
    std::string archive;                        // a whole library, whose members load one by one
    std::vector<std::string> warnings;          // what the file holds that is not loaded

    // Whether a run of loaded bytes holds address.
    bool Holds(std::uint16_t address) const { return RunsHold(runs, static_cast<std::int32_t>(address) - origin); }
};

enum class LoadOutcome {
    Loaded,
    TooBig,      // a raw image of 65,536 bytes or more, or far too much text
    Unreadable,  // could not be opened or read
    BadRecord,   // records with a fault, or a file that is not what its format says
};

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::Loaded;
    LoadedImage image;
    std::error_code error;  // why an unreadable input failed
    // What went wrong, as the command line says it: "cannot open: ...",
    // "File too big: 70000 bytes, at most 65535", "line 3 has checksum ...".
    std::string problem;
};

// What putting a loaded image at an origin can run into.
enum class Placement {
    Placed,
    ProgramHasItsOwn,  // an Elf/OS program loads where its header says
    PastFFFF,          // the bytes would run past address FFFF
};

// Puts the image at origin where one is given, and checks it fits below 10000.
Placement PlaceImage(LoadedImage& loaded, std::optional<std::uint16_t> origin);

// Loads the file at path as format into image. Bytes past the loaded ones
// read as 00, so nothing of an earlier input shows through.
LoadResult LoadInputFile(const std::filesystem::path& path, InputFormat format,
                         SpecialFiles specialFiles, ByteImage& image);

// The same for what stream holds (standard input).
LoadResult LoadInputStream(std::istream& stream, InputFormat format, ByteImage& image);

// The same for bytes in memory, such as a library's member; name is what the
// bytes are called, whose ending may tell the format.
LoadResult LoadInputBytes(std::string_view bytes, std::string_view name, InputFormat format,
                          ByteImage& image);

// A raw image already in memory.
LoadResult LoadImageBytes(std::string_view bytes, ByteImage& image);

// Loads the file at path as LoadInputFile does, but a raw image in a regular
// file is mapped, not read, where the system can: mapped then holds the
// whole image (MappedImage), and imageFor is not called. Any other input is
// loaded into the image imageFor() gives, so that image need not be made
// for a raw image.
LoadResult LoadInputFile(const std::filesystem::path& path, InputFormat format, SpecialFiles specialFiles,
                         const std::function<ByteImage&()>& imageFor, std::unique_ptr<MappedFile>& mapped);

// The image a raw image mapped by LoadInputFile is.
const ByteImage& MappedImage(const MappedFile& mapped);

// Opens a file for reading; a folder is refused as such.
std::error_code OpenInputFile(const std::filesystem::path& path, std::ifstream& stream);

// Appends up to limit bytes of stream to bytes.
std::error_code ReadAtMost(std::istream& stream, std::size_t limit, std::string& bytes);

}  // namespace tarnwick
