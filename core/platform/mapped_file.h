// A file's bytes read where the system keeps them, without a copy.
#pragma once

#include <cstddef>
#include <memory>

namespace tarnwick {

// How many files a program maps (see MappedFile).
inline constexpr std::size_t kMaxMappedFiles = 64;

// The first bytes of a regular file, mapped read-only, followed by zeros up
// to a size. Reading a file into fresh memory costs the system a first touch
// of every page and the program another; a mapping only maps the pages the
// system already holds.
//
// A mapping stays until the program ends, whether or not it is still used:
// unmapping it, or mapping another file over it, makes the system drop what
// it knows of the program's other pages too, which then cost their first
// touch again, more than the mapping saved. A program therefore maps its
// first kMaxMappedFiles files and reads the rest.
//
// A file can shrink while it is mapped (another program truncates it); the
// system would then stop the program at the first read of a page the file
// no longer holds. Instead that page reads as zeros from then on, and
// Shrank() says so.
class MappedFile {
public:
    // length bytes (at least 1) from the start of the regular file open as
    // descriptor, then zeros up to size; nullptr where the system cannot map
    // them, or the program has mapped as many files as it maps, and the file
    // is to be read instead.
    static std::unique_ptr<MappedFile> Map(int descriptor, std::size_t length, std::size_t size);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::byte* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // Whether the file lost bytes while mapped, which then read as zeros.
    bool Shrank() const;

private:
    MappedFile(std::byte* data, std::size_t size, std::size_t slot) : data_(data), size_(size), slot_(slot) {}

    std::byte* data_;
    std::size_t size_;
    std::size_t slot_;  // where the guard against shrinking keeps it
};

}  // namespace tarnwick
