// The listing file: written beside the old one and put in its place only when
// complete, so a failed run never costs the user an earlier listing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "listing_line.h"
#include "platform/system_error.h"

namespace tarnwick {

// A listing file being written: each line followed by the line end, through a
// buffer. The first failure is kept and reported by Close.
//
// A regular file, or a path where nothing stands, is written under a
// temporary name in the same folder and renamed over the path by Close; a
// path that is a link has the file it points to replaced and keeps the link.
// A device, pipe or socket is written in place.
class ListingFile {
public:
    explicit ListingFile(std::string_view lineEnd = kCrLf) : lineEnd_(lineEnd) {}
    ~ListingFile();
    ListingFile(const ListingFile&) = delete;
    ListingFile& operator=(const ListingFile&) = delete;

    // Gets the file ready; a folder, or a file that may not be written, is refused.
    std::error_code Create(const std::filesystem::path& path);
    // After Create failed on a file that may be written: the folder, in
    // which no new file may be made beside it. Empty otherwise.
    const std::filesystem::path& FailedFolder() const { return failedFolder_; }
    void WriteToListingFile(std::string_view line);
    // Writes out what is buffered and puts the file in place; gives the first
    // error met, in which case whatever stood at the path is left as it was.
    std::error_code Close();

private:
    void Flush();
    void Discard();

    std::string_view lineEnd_;
    int descriptor_ = -1;
    std::filesystem::path target_;     // the file the listing becomes
    std::filesystem::path temporary_;  // empty when writing in place
    std::filesystem::path failedFolder_;
    std::string buffer_;
    std::error_code error_;
};

}  // namespace tarnwick
