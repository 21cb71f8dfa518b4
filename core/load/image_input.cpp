#include "image_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

#include "intel_hex.h"
#include "platform/system_error.h"
#include "srecord.h"
#include "studio2_cartridge.h"
#include "text/text_format.h"

namespace tarnwick {

namespace {

// Intel HEX of a full 64 KiB takes about 180 KiB of text; anything beyond
// this is not a CDP1802 image, nor a library of CDP1802 programs.
constexpr std::size_t kTextLimit = 16 * 1024 * 1024;

// What a refused special file is, for its message.
enum class SpecialFileKind { NamedPipe = 1, CharacterDevice, BlockDevice, Socket, Other };

class SpecialFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "special file"; }
    std::string message(int kind) const override {
        switch (static_cast<SpecialFileKind>(kind)) {
            case SpecialFileKind::NamedPipe:
                return "Is a named pipe, not a regular file";
            case SpecialFileKind::CharacterDevice:
                return "Is a character device, not a regular file";
            case SpecialFileKind::BlockDevice:
                return "Is a block device, not a regular file";
            case SpecialFileKind::Socket:
                return "Is a socket, not a regular file";
            default:
                return "Is not a regular file";
        }
    }
};

std::error_code SpecialFileError(SpecialFileKind kind) {
    static const SpecialFileCategory category;
    return {static_cast<int>(kind), category};
}

// Where bytes come from: a stream or an open file. Read gives up to count
// bytes, fewer only at the end or on an error.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t Read(char* into, std::size_t count, std::error_code& error) = 0;
};

class StreamSource final : public ByteSource {
public:
    explicit StreamSource(std::istream& stream) : stream_(stream) {}
    std::size_t Read(char* into, std::size_t count, std::error_code& error) override {
        errno = 0;
        stream_.read(into, static_cast<std::streamsize>(count));
        const auto got = static_cast<std::size_t>(stream_.gcount());
        if (stream_.bad()) {
            error = LastSystemError();
        }
        return got;
    }

private:
    std::istream& stream_;
};

#ifdef _WIN32
using FileStatus = struct _stat64;
int FileStatusOf(int descriptor, FileStatus& status) { return _fstat64(descriptor, &status); }
int ReadSome(int descriptor, char* into, std::size_t count) {
    return _read(descriptor, into, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
int CloseDescriptor(int descriptor) { return _close(descriptor); }
bool IsRegular(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }
bool IsFolder(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFDIR; }
SpecialFileKind KindOf(const FileStatus& status) {
    switch (status.st_mode & _S_IFMT) {
        case _S_IFIFO:
            return SpecialFileKind::NamedPipe;
        case _S_IFCHR:
            return SpecialFileKind::CharacterDevice;
        default:
            return SpecialFileKind::Other;
    }
}
// Windows opens no folder, and would say only that access is denied: a
// folder is told before it is opened.
bool IsFolderPath(const std::filesystem::path& path) {
    std::error_code statusError;
    return std::filesystem::is_directory(path, statusError);
}
// Read sharing only: others may read the file meanwhile, not write it.
int OpenForReading(const std::filesystem::path& path, SpecialFiles) {
    int descriptor = -1;
    _wsopen_s(&descriptor, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
    return descriptor;
}
#else
using FileStatus = struct stat;
int FileStatusOf(int descriptor, FileStatus& status) { return ::fstat(descriptor, &status); }
int ReadSome(int descriptor, char* into, std::size_t count) {
    return static_cast<int>(::read(descriptor, into, std::min<std::size_t>(count, 1u << 30)));
}
int CloseDescriptor(int descriptor) { return ::close(descriptor); }
bool IsRegular(const FileStatus& status) { return S_ISREG(status.st_mode); }
bool IsFolder(const FileStatus& status) { return S_ISDIR(status.st_mode); }
SpecialFileKind KindOf(const FileStatus& status) {
    if (S_ISFIFO(status.st_mode)) {
        return SpecialFileKind::NamedPipe;
    }
    if (S_ISCHR(status.st_mode)) {
        return SpecialFileKind::CharacterDevice;
    }
    if (S_ISBLK(status.st_mode)) {
        return SpecialFileKind::BlockDevice;
    }
    if (S_ISSOCK(status.st_mode)) {
        return SpecialFileKind::Socket;
    }
    return SpecialFileKind::Other;
}
// A folder opens, and its status then says what it is.
bool IsFolderPath(const std::filesystem::path&) { return false; }
// Where special files are refused, opening must not wait either: a named
// pipe opens at once without blocking, and is refused after the look.
int OpenForReading(const std::filesystem::path& path, SpecialFiles specialFiles) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY |
                      (specialFiles == SpecialFiles::Refuse ? O_NONBLOCK : 0);
    return ::open(path.c_str(), flags);
}
#endif

class DescriptorSource final : public ByteSource {
public:
    explicit DescriptorSource(int descriptor) : descriptor_(descriptor) {}
    ~DescriptorSource() override { CloseDescriptor(descriptor_); }
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    std::size_t Read(char* into, std::size_t count, std::error_code& error) override {
        std::size_t got = 0;
        while (got < count) {
            errno = 0;
            const int read = ReadSome(descriptor_, into + got, count - got);
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read < 0) {
                error = LastSystemError();
                break;
            }
            if (read == 0) {
                break;
            }
            got += static_cast<std::size_t>(read);
        }
        return got;
    }

private:
    int descriptor_;
};

LoadResult Failed(LoadOutcome outcome, std::string problem, std::error_code error = {}) {
    LoadResult result;
    result.outcome = outcome;
    result.error = error;
    result.problem = std::move(problem);
    return result;
}

// "File too big: 70000 bytes, at most 65535"; the size of a stream is not known.
std::string TooBigProblem(std::optional<std::uintmax_t> size, std::size_t most) {
    std::string problem(kFileTooBig);
    problem += ": ";
    if (size && *size > most) {
        problem += std::to_string(*size) + " bytes";
    } else {
        problem += "more than " + std::to_string(most) + " bytes";
    }
    problem += ", at most " + std::to_string(most);
    return problem;
}

constexpr InputFormatInfo kFormats[] = {
    {InputFormat::Auto, "auto", "any format", ""},
    {InputFormat::Binary, "bin", "raw image", ""},
    {InputFormat::IntelHex, "ihex", "Intel HEX", "HEX IHX IHEX"},
    {InputFormat::SRecord, "srec", "S-records", "S19 S28 S37 SREC MOT"},
    {InputFormat::ElfOs, "elfos", "Elf/OS program", "ELFOS"},
    {InputFormat::Library, "lbr", "Elf/OS library", "LBR"},
    {InputFormat::Studio2, "st2", "Studio II cartridge", "ST2"},
};

// The format a file's name gives it, or Auto.
InputFormat FormatByName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return InputFormat::Auto;
    }
    const std::string ending = AsciiUppercase(name.substr(dot + 1));
    for (const InputFormatInfo& known : kFormats) {
        std::string_view endings = known.endings;
        while (!endings.empty()) {
            const std::size_t space = endings.find(' ');
            if (endings.substr(0, space) == ending) {
                return known.format;
            }
            endings.remove_prefix(space == std::string_view::npos ? endings.size() : space + 1);
        }
    }
    return InputFormat::Auto;
}

InputFormat FormatOf(InputFormat format, std::string_view name, std::string_view start) {
    if (format != InputFormat::Auto) {
        return format;
    }
    if (const InputFormat byName = FormatByName(name); byName != InputFormat::Auto) {
        return byName;
    }
    if (LooksLikeIntelHex(start)) {
        return InputFormat::IntelHex;
    }
    if (LooksLikeSRecords(start)) {
        return InputFormat::SRecord;
    }
    if (IsElfOsProgram(start)) {
        return InputFormat::ElfOs;
    }
    return InputFormat::Binary;
}

// Bytes from the image's start on, one run of them.
void OneRun(std::size_t length, LoadedImage& loaded) {
    loaded.length = static_cast<std::int32_t>(length);
    loaded.runs = {{0, loaded.length}};
}

// The same where the bytes are put in the image; the rest of the image
// reads as 00, so nothing of an earlier input shows through.
void PlaceBytes(std::string_view bytes, ByteImage& image, LoadedImage& loaded) {
    // The bytes may already lie in the image, read there (Load): then they
    // stay, else they are moved, not copied.
    if (bytes.data() != reinterpret_cast<const char*>(image.data())) {
        std::memmove(image.data(), bytes.data(), bytes.size());
    }
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(bytes.size()), image.end(), std::uint8_t{0});
    OneRun(bytes.size(), loaded);
}

LoadResult FromRecords(RecordFileResult records, InputFormat format) {
    if (records.outcome == RecordFileResult::Outcome::BadRecord) {
        return Failed(LoadOutcome::BadRecord, records.errorLine == 0 ? records.error
                                                                     : "line " + std::to_string(records.errorLine) +
                                                                           " " + records.error);
    }
    LoadResult result;
    result.image.length = records.length;
    result.image.origin = records.lowestAddress;
    result.image.runs = std::move(records.runs);
    result.image.starts = std::move(records.starts);
    result.image.warnings = std::move(records.warnings);
    result.image.format = format;
    return result;
}

// Loads bytes already read whole (text formats and libraries up to
// kTextLimit, raw images and programs up to one byte past their limit).
LoadResult LoadWhole(std::string_view bytes, InputFormat format, ByteImage& image,
                     std::optional<std::uintmax_t> size) {
    switch (format) {
        case InputFormat::IntelHex:
        case InputFormat::SRecord:
        case InputFormat::Library:
            if (bytes.size() > kTextLimit) {
                return Failed(LoadOutcome::TooBig, std::string(kFileTooBig) + ": " +
                                                       std::string(FormatName(format)) + " of more than " +
                                                       std::to_string(kTextLimit) + " bytes");
            }
            break;
        default:
            break;
    }
    LoadResult result;
    result.image.format = format;
    switch (format) {
        case InputFormat::IntelHex:
            return FromRecords(ParseIntelHex(bytes, image), format);
        case InputFormat::SRecord:
            return FromRecords(ParseSRecords(bytes, image), format);
        case InputFormat::Library:
            result.image.archive = std::string(bytes);
            return result;
        case InputFormat::Studio2:
            return FromRecords(ParseStudio2Cartridge(bytes, image), format);
        case InputFormat::ElfOs: {
            if (bytes.size() > kMaxImageLength + kElfOsHeaderLength) {
                return Failed(LoadOutcome::TooBig,
                              TooBigProblem(size, kMaxImageLength + kElfOsHeaderLength));
            }
            if (std::optional<std::string> problem = ElfOsProblem(bytes)) {
                return Failed(LoadOutcome::BadRecord, std::move(*problem));
            }
            const ElfOsHeader header = *ReadElfOsHeader(bytes);
            PlaceBytes(bytes.substr(kElfOsHeaderLength), image, result.image);
            result.image.origin = header.load;
            result.image.starts = {header.start};
            result.image.elfos = header;
            return result;
        }
        default: {
            if (bytes.size() > static_cast<std::size_t>(kMaxImageLength)) {
                return Failed(LoadOutcome::TooBig, TooBigProblem(size, kMaxImageLength));
            }
            result.image.format = InputFormat::Binary;
            PlaceBytes(bytes, image, result.image);
            return result;
        }
    }
}

// Reads what the format needs: up to one byte past the largest raw image or
// program, and for text and libraries on to their limit.
LoadResult Load(ByteSource& source, InputFormat format, std::string_view name, ByteImage& image,
                std::optional<std::uintmax_t> size) {
    constexpr std::size_t kFirstRead = kMaxImageLength + kElfOsHeaderLength + 1;
    // Read straight into the image, where a raw image or a program stays
    // (no second buffer to fill and copy); what does not fit there is read
    // after it, and the two are joined only for such a large file.
    static_assert(kFirstRead > std::tuple_size_v<ByteImage>);
    std::error_code error;
    auto* direct = reinterpret_cast<char*>(image.data());
    const std::size_t got = source.Read(direct, image.size(), error);
    std::string joined;
    std::string_view start(direct, got);
    if (!error && got == image.size()) {
        std::array<char, kFirstRead - std::tuple_size_v<ByteImage>> rest;
        const std::size_t more = source.Read(rest.data(), rest.size(), error);
        if (more > 0) {
            joined.assign(start);
            joined.append(rest.data(), more);
            start = joined;
        }
    }
    if (error) {
        return Failed(LoadOutcome::Unreadable, "cannot read: " + error.message(), error);
    }
    const InputFormat chosen = FormatOf(format, name, start);
    if (chosen != InputFormat::IntelHex && chosen != InputFormat::SRecord && chosen != InputFormat::Library) {
        return LoadWhole(start, chosen, image, size);
    }
    // Text and libraries go on to their limit, out of the image they will fill.
    std::string bytes(start);
    constexpr std::size_t kChunk = 64 * 1024;
    while (bytes.size() <= kTextLimit && !error) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kChunk);
        const std::size_t more = source.Read(bytes.data() + at, kChunk, error);
        bytes.resize(at + more);
        if (more < kChunk) {
            break;
        }
    }
    if (error) {
        return Failed(LoadOutcome::Unreadable, "cannot read: " + error.message(), error);
    }
    return LoadWhole(bytes, chosen, image, size);
}

// A file, mapped where mapped is given and the file is a raw image the
// system can map, else loaded into imageFor().
LoadResult LoadFile(const std::filesystem::path& path, InputFormat format, SpecialFiles specialFiles,
                    const std::function<ByteImage&()>& imageFor, std::unique_ptr<MappedFile>* mapped) {
    if (IsFolderPath(path)) {
        const std::error_code error = std::make_error_code(std::errc::is_a_directory);
        return Failed(LoadOutcome::Unreadable, "cannot open: " + error.message(), error);
    }
    errno = 0;
    const int descriptor = OpenForReading(path, specialFiles);
    if (descriptor < 0) {
        const std::error_code error = LastSystemError();
        return Failed(LoadOutcome::Unreadable, "cannot open: " + error.message(), error);
    }
    DescriptorSource source(descriptor);
    FileStatus status{};
    if (FileStatusOf(descriptor, status) != 0) {
        const std::error_code error = LastSystemError();
        return Failed(LoadOutcome::Unreadable, "cannot open: " + error.message(), error);
    }
    if (IsFolder(status)) {
        const std::error_code error = std::make_error_code(std::errc::is_a_directory);
        return Failed(LoadOutcome::Unreadable, "cannot open: " + error.message(), error);
    }
    const bool regular = IsRegular(status);
    if (!regular && specialFiles == SpecialFiles::Refuse) {
        const std::error_code error = SpecialFileError(KindOf(status));
        return Failed(LoadOutcome::Unreadable, "cannot open: " + error.message(), error);
    }
    std::optional<std::uintmax_t> size;
    if (regular) {
        size = static_cast<std::uintmax_t>(status.st_size);
    }
    const std::u8string fileName = path.filename().u8string();
    const std::string name(fileName.begin(), fileName.end());
    // Only what may be a raw image is mapped: not what is asked for, or
    // named, as another format.
    const InputFormat told = format != InputFormat::Auto ? format : FormatByName(name);
    const bool mayBeRaw = told == InputFormat::Auto || told == InputFormat::Binary;
    if (mapped != nullptr && mayBeRaw && size && *size > 0 && *size <= static_cast<std::uintmax_t>(kMaxImageLength)) {
        const auto length = static_cast<std::size_t>(*size);
        if (std::unique_ptr<MappedFile> file = MappedFile::Map(descriptor, length, sizeof(ByteImage))) {
            const std::string_view bytes(reinterpret_cast<const char*>(file->Data()), length);
            if (FormatOf(format, name, bytes) == InputFormat::Binary) {
                // Default-initialised, the image is named without a byte written.
                ::new (const_cast<std::byte*>(file->Data())) ByteImage;
                LoadResult result;
                OneRun(length, result.image);
                *mapped = std::move(file);
                return result;
            }
        }
    }
    return Load(source, format, name, imageFor(), size);
}

}  // namespace

LoadResult LoadInputFile(const std::filesystem::path& path, InputFormat format,
                         SpecialFiles specialFiles, ByteImage& image) {
    return LoadFile(path, format, specialFiles, [&]() -> ByteImage& { return image; }, nullptr);
}

LoadResult LoadInputFile(const std::filesystem::path& path, InputFormat format, SpecialFiles specialFiles,
                         const std::function<ByteImage&()>& imageFor, std::unique_ptr<MappedFile>& mapped) {
    mapped.reset();
    return LoadFile(path, format, specialFiles, imageFor, &mapped);
}

const ByteImage& MappedImage(const MappedFile& mapped) {
    return *std::launder(reinterpret_cast<const ByteImage*>(mapped.Data()));
}

LoadResult LoadInputStream(std::istream& stream, InputFormat format, ByteImage& image) {
    StreamSource source(stream);
    return Load(source, format, {}, image, std::nullopt);
}

LoadResult LoadInputBytes(std::string_view bytes, std::string_view name, InputFormat format,
                          ByteImage& image) {
    const InputFormat chosen = FormatOf(format, name, bytes);
    return LoadWhole(bytes, chosen, image, bytes.size());
}

Placement PlaceImage(LoadedImage& loaded, std::optional<std::uint16_t> origin) {
    if (origin && loaded.elfos) {
        return Placement::ProgramHasItsOwn;
    }
    if (origin) {
        loaded.origin = *origin;
    }
    return loaded.origin + loaded.length > kAddressSpace ? Placement::PastFFFF : Placement::Placed;
}

std::span<const InputFormatInfo> InputFormats() {
    return kFormats;
}

std::optional<InputFormat> FormatByOption(std::string_view option) {
    for (const InputFormatInfo& known : kFormats) {
        if (known.option == option) {
            return known.format;
        }
    }
    return std::nullopt;
}

std::string FormatOptions() {
    std::string options;
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
        options += i == 0 ? "" : i + 1 == std::size(kFormats) ? " or " : ", ";
        options += kFormats[i].option;
    }
    return options;
}

std::string_view FormatName(InputFormat format) {
    for (const InputFormatInfo& known : kFormats) {
        if (known.format == format && format != InputFormat::Auto) {
            return known.name;
        }
    }
    return "raw image";
}

LoadResult LoadImageBytes(std::string_view bytes, ByteImage& image) {
    return LoadWhole(bytes, InputFormat::Binary, image, bytes.size());
}

std::error_code OpenInputFile(const std::filesystem::path& path, std::ifstream& stream) {
    std::error_code statusError;
    if (std::filesystem::is_directory(path, statusError)) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    errno = 0;
    stream.open(path, std::ios::binary);
    return stream.is_open() ? std::error_code() : LastSystemError();
}

std::error_code ReadAtMost(std::istream& stream, std::size_t limit, std::string& bytes) {
    constexpr std::size_t kChunk = 64 * 1024;
    while (limit > 0 && stream) {
        const std::size_t start = bytes.size();
        const std::size_t want = std::min(limit, kChunk);
        bytes.resize(start + want);
        errno = 0;
        stream.read(bytes.data() + start, static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(stream.gcount());
        bytes.resize(start + got);
        if (stream.bad()) {
            return LastSystemError();
        }
        limit -= got;
    }
    return {};
}

}  // namespace tarnwick
