// Inputs the benchmarks share: the same random bytes for every benchmark.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tarnwick::bench {

inline std::string RandomBytes(std::size_t size) {
    std::mt19937 random(1802);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// size random bytes in a file under the temporary folder; the caller removes it.
inline std::filesystem::path RandomImageFile(std::size_t size) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tarnwick-bench-" + std::to_string(size) + ".bin");
    const std::string bytes = RandomBytes(size);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace tarnwick::bench
