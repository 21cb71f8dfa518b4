#include "disassembly_run.h"

#include "emit/listing_file.h"
#include "job/job.h"
#include "text/text_format.h"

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

RunResult DisassembleFile(const WindowJob& job, ByteImage& image, ListingReceiver& receiver) {
    const std::filesystem::path& path = job.path;
    // The window lists raw files only, and never waits on a pipe or a device.
    const LoadResult load = LoadInputFile(path, InputFormat::Binary, SpecialFiles::Refuse, image);
    switch (load.outcome) {
        case LoadOutcome::TooBig:
            return {RunOutcome::TooBig, std::string(kFileTooBig)};
        case LoadOutcome::Unreadable:
            return {RunOutcome::InputUnreadable, ErrorMessage("read", path, load.error)};
        case LoadOutcome::BadRecord:  // raw bytes have no records
        case LoadOutcome::Loaded:
            break;
    }

    const bool toFile = job.target == OutputTarget::ToFile;
    const std::filesystem::path listingPath = toFile ? ListingPathFor(path) : std::filesystem::path();
    ListingFile listingFile;
    if (toFile) {
        if (const std::error_code error = listingFile.Create(listingPath)) {
            if (!listingFile.FailedFolder().empty()) {
                return {RunOutcome::ListingFileFailed,
                        ErrorMessage("make a file in", listingFile.FailedFolder(), error) + " (the new listing of \"" +
                            PathText(listingPath) + "\" is made beside it, then renamed over it)"};
            }
            return {RunOutcome::ListingFileFailed, ErrorMessage("create", listingPath, error)};
        }
    }

    // The listing from 0000 for the CDP1802, as every front end makes it;
    // the address reached shows after each line.
    Job listing;
    listing.listing.remarks = job.remarks;
    listing.reports = false;
    LoadedImage loaded = load.image;
    JobRun run(listing, image, loaded);
    struct WindowSink {
        bool toFile;
        ListingFile& file;
        ListingReceiver& receiver;
        std::string status;
        void Put(std::string_view line, std::int32_t nextPosition) {
            if (toFile) {
                file.WriteToListingFile(line);
            } else {
                receiver.AppendToListingField(line);
            }
            status.clear();
            AppendHexWord(status, static_cast<std::uint32_t>(nextPosition));
            receiver.ShowStatus(status);
        }
    } sink{toFile, listingFile, receiver, {}};
    run.Write(sink);

    if (toFile) {
        if (const std::error_code error = listingFile.Close()) {
            return {RunOutcome::ListingFileFailed, ErrorMessage("write", listingPath, error)};
        }
    }
    return {};
}

}  // namespace tarnwick
