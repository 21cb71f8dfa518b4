// Helpers shared by the core and command-line tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, std::string_view text);
std::string ReadBytes(const std::filesystem::path& path);

// The shared sample images, or an empty path when they are not beside the checkout.
std::filesystem::path CorpusFile(std::string_view name);

// "30 31 0D" -> the bytes as a string.
std::string FromHex(std::string_view hex);

std::vector<std::string> SplitLines(std::string_view text, std::string_view terminator);

// What some cases need of the system; each gives why it is missing, for a skip.
// Symbolic links (Windows grants them to few users).
std::string WhyNoSymlinks();
// Permission bits that hold (they do not on Windows, nor for root).
std::string WhyNoPermissionBits();
// A device file at path, such as /dev/full.
std::string WhyNoDevice(const std::filesystem::path& path);
// A sparse file of size bytes in the folder the tests write to (some file
// systems stop short of 4 GiB).
std::string WhyNoSparseFile(std::uintmax_t size);

}  // namespace tarnwick::test
