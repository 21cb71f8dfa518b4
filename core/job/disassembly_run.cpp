#include "disassembly_run.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace tarnwick {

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
    // The window lists raw files only, and never waits on a pipe or a device.
    const LoadResult load = LoadInputFile(path, InputFormat::Binary, SpecialFiles::Refuse, image);
    switch (load.outcome) {
        case LoadOutcome::TooBig: {
            RunResult result = Fail(host, RunOutcome::TooBig, std::string(kFileTooBig));
            host.EndProgram();
            return result;
        }
        case LoadOutcome::Unreadable:
            return Fail(host, RunOutcome::InputUnreadable, ErrorMessage("read", path, load.error));
        case LoadOutcome::BadRecord:  // raw bytes have no records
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
    WalkImage(image, load.image.length, remarksOn, 0, InstructionSetFor(CpuVariant::Cdp1802),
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
