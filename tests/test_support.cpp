#include "test_support.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tarnwick::test {

std::string WhyNoSymlinks() {
    TempDir dir;
    std::error_code error;
    std::filesystem::create_symlink("target", dir / "link", error);
    return error ? "symbolic links cannot be made here: " + error.message() : std::string();
}

std::string WhyNoSparseFile(std::uintmax_t size) {
    TempDir dir;
    WriteText(dir / "sparse", "");
    std::error_code error;
    std::filesystem::resize_file(dir / "sparse", size, error);
    return error ? "a file of " + std::to_string(size) + " bytes cannot be made here: " + error.message()
                 : std::string();
}

std::string WhyNoPermissionBits() {
#ifdef _WIN32
    return "Windows has no permission bits";
#else
    return ::geteuid() == 0 ? "root reads and writes whatever the permission bits say" : std::string();
#endif
}

std::string WhyNoDevice(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_character_file(path, error) ? std::string()
                                                           : "there is no " + path.string() + " here";
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device device;
    path_ = std::filesystem::temp_directory_path() /
            ("tarnwick-test-" + std::to_string(device()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may leave a folder that may not be written: its files could not be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    if (!stream) {
        throw std::runtime_error("cannot write test file");
    }
}

void WriteText(const std::filesystem::path& path, std::string_view text) {
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read test file");
    }
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::filesystem::path CorpusFile(std::string_view name) {
    const std::filesystem::path path = std::filesystem::path(TARNWICK_CORPUS_DIR) / name;
    return std::filesystem::exists(path) ? path : std::filesystem::path();
}

std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

std::vector<std::string> SplitLines(std::string_view text, std::string_view terminator) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find(terminator);
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + terminator.size());
    }
    return lines;
}

}  // namespace tarnwick::test
