#include "disassembly_run.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace tarnwick {

LoadResult LoadImageBytes(std::string_view bytes, ByteImage& image) {
    if (bytes.size() > static_cast<std::size_t>(kMaxImageLength)) {
        return {LoadOutcome::TooBig, 0, {}};
    }
    const auto end = std::copy(bytes.begin(), bytes.end(), image.begin());
    std::fill(end, image.end(), std::uint8_t{0});
    return {LoadOutcome::Loaded, static_cast<std::int32_t>(bytes.size()), {}};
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

LoadResult LoadImageFile(const std::filesystem::path& path, ByteImage& image) {
    std::ifstream stream;
    if (const std::error_code error = OpenInputFile(path, stream)) {
        return {LoadOutcome::Unreadable, 0, error};
    }
    // One byte more than may load: if it arrives, the input is too big.
    std::string bytes;
    if (const std::error_code error = ReadAtMost(stream, kMaxImageLength + 1, bytes)) {
        return {LoadOutcome::Unreadable, 0, error};
    }
    return LoadImageBytes(bytes, image);
}

std::filesystem::path ListingPathFor(const std::filesystem::path& input) {
    std::filesystem::path listing = input;
    listing += kListingSuffix;
    return listing;
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string ErrorMessage(std::string_view verb, const std::filesystem::path& path,
                         std::error_code error) {
    std::string message = "Cannot ";
    message += verb;
    message += " \"";
    message += PathText(path);
    message += "\": ";
    message += error.message();
    return message;
}

namespace {

RunResult Fail(RunHost& host, RunOutcome outcome, std::string message) {
    host.ShowError(message);
    return {outcome, std::move(message)};
}

}  // namespace

RunResult DisassembleFile(const std::filesystem::path& path, ByteImage& image, RunHost& host) {
    const LoadResult load = LoadImageFile(path, image);
    switch (load.outcome) {
        case LoadOutcome::TooBig: {
            RunResult result = Fail(host, RunOutcome::TooBig, std::string(kFileTooBig));
            host.EndProgram();
            return result;
        }
        case LoadOutcome::Unreadable:
            return Fail(host, RunOutcome::InputUnreadable, ErrorMessage("read", path, load.error));
        case LoadOutcome::Loaded:
            break;
    }

    const bool remarksOn = host.RemarksOn();
    const bool toFile = host.Target() == OutputTarget::ToFile;
    const std::filesystem::path listingPath = toFile ? ListingPathFor(path) : std::filesystem::path();
    ListingFile listingFile;
    if (toFile) {
        if (const std::error_code error = listingFile.Create(listingPath)) {
            return Fail(host, RunOutcome::ListingFileFailed,
                        ErrorMessage("create", listingPath, error));
        }
    }

    std::string status;
    WalkImage(image, load.length, remarksOn, 0, InstructionSetFor(CpuVariant::Cdp1802),
              [&](std::string_view line, std::int32_t nextPosition) {
                  if (toFile) {
                      listingFile.WriteToListingFile(line);
                  } else {
                      host.AppendToListingField(line);
                  }
                  status.clear();
                  AppendHexWord(status, static_cast<std::uint32_t>(nextPosition));
                  host.ShowStatus(status);
              });

    if (toFile) {
        if (const std::error_code error = listingFile.Close()) {
            return Fail(host, RunOutcome::ListingFileFailed,
                        ErrorMessage("write", listingPath, error));
        }
    }
    return {};
}

}  // namespace tarnwick
