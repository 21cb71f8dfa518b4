#include "disassembly_run.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace tarnwick {

LoadResult LoadImageStream(std::istream& stream, ByteImage& image) {
    LoadResult result;
    // One byte more than may load: if it arrives, the input is too big.
    constexpr std::streamsize kReadLimit = kMaxImageLength + 1;
    errno = 0;
    stream.read(reinterpret_cast<char*>(image.data()), kReadLimit);
    const auto count = static_cast<std::int32_t>(stream.gcount());
    if (stream.bad()) {
        result.outcome = LoadOutcome::Unreadable;
        result.error = LastSystemError();
        return result;
    }
    if (count == kReadLimit) {
        result.outcome = LoadOutcome::TooBig;
        return result;
    }
    std::fill(image.begin() + count, image.end(), std::uint8_t{0});
    result.length = count;
    return result;
}

LoadResult LoadImageFile(const std::filesystem::path& path, ByteImage& image) {
    LoadResult result;
    std::error_code statusError;
    if (std::filesystem::is_directory(path, statusError)) {
        result.outcome = LoadOutcome::Unreadable;
        result.error = std::make_error_code(std::errc::is_a_directory);
        return result;
    }
    errno = 0;
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) {
        result.outcome = LoadOutcome::Unreadable;
        result.error = LastSystemError();
        return result;
    }
    return LoadImageStream(stream, image);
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
    WalkImage(image, load.length, remarksOn, 0,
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
