// Raw images mapped where the system keeps the file: the same image as a
// read gives, zeros past the file, and a file that shrinks meanwhile reads
// as zeros where it lost bytes instead of stopping the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "load/image_input.h"
#include "platform/mapped_file.h"
#include "test_support.h"

namespace tarnwick {
namespace {

using test::TempDir;
using test::WriteBytes;
using test::WriteText;

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);  // never 00 at a page's start
    }
    return bytes;
}

#ifndef _WIN32
// The file's bytes, then zeros to size.
bool HoldsFileThenZeros(const MappedFile& mapped, const std::vector<std::uint8_t>& file, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (mapped.Data()[i] != std::byte{i < file.size() ? file[i] : std::uint8_t{0}}) {
            ADD_FAILURE() << "byte " << i;
            return false;
        }
    }
    return true;
}

// A file open for mapping, closed afterwards (a mapping outlives it).
class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& path) : descriptor_(::open(path.c_str(), O_RDONLY)) {}
    ~OpenFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

std::unique_ptr<MappedFile> MapWhole(const std::filesystem::path& path, std::size_t length, std::size_t size) {
    const OpenFile file(path);
    return file.Descriptor() < 0 ? nullptr : MappedFile::Map(file.Descriptor(), length, size);
}

TEST(MappedFile, HoldsTheFileThenZeros) {
    const TempDir dir;
    // Within a page, ending a page, and a page and a byte: past the end of
    // the file's last page and on into pages of its own, all zeros.
    for (const std::size_t length : {std::size_t{1}, std::size_t{4096}, std::size_t{4097}, std::size_t{65535}}) {
        const std::vector<std::uint8_t> bytes = Pattern(length);
        const std::filesystem::path path = dir / ("image" + std::to_string(length) + ".bin");
        WriteBytes(path, bytes);
        const std::unique_ptr<MappedFile> mapped = MapWhole(path, length, sizeof(ByteImage));
        if (mapped == nullptr) {
            GTEST_SKIP() << "this system reads files instead of mapping them";
        }
        EXPECT_EQ(mapped->Size(), sizeof(ByteImage));
        EXPECT_TRUE(HoldsFileThenZeros(*mapped, bytes, sizeof(ByteImage))) << length << " bytes";
        EXPECT_FALSE(mapped->Shrank());
    }
}

TEST(MappedFile, AFileThatShrinksReadsAsZerosWhereItLostBytesAndSaysSo) {
    const TempDir dir;
    const std::vector<std::uint8_t> bytes = Pattern(3 * 4096 + 100);
    WriteBytes(dir / "shrinks.bin", bytes);
    WriteBytes(dir / "stays.bin", bytes);
    const std::unique_ptr<MappedFile> shrinks = MapWhole(dir / "shrinks.bin", bytes.size(), sizeof(ByteImage));
    const std::unique_ptr<MappedFile> stays = MapWhole(dir / "stays.bin", bytes.size(), sizeof(ByteImage));
    if (shrinks == nullptr || stays == nullptr) {
        GTEST_SKIP() << "this system reads files instead of mapping them";
    }
    // Another program cuts the file to its first page.
    std::filesystem::resize_file(dir / "shrinks.bin", 4096);

    const std::vector<std::uint8_t> firstPage(bytes.begin(), bytes.begin() + 4096);
    EXPECT_TRUE(HoldsFileThenZeros(*shrinks, firstPage, sizeof(ByteImage)));
    EXPECT_TRUE(shrinks->Shrank());
    // The other file, mapped at the same time, is as it was.
    EXPECT_TRUE(HoldsFileThenZeros(*stays, bytes, sizeof(ByteImage)));
    EXPECT_FALSE(stays->Shrank());
}

TEST(MappedFileDeathTest, ABusErrorOutsideAMappedFileStillEndsTheProgram) {
    const TempDir dir;
    WriteBytes(dir / "image.bin", Pattern(100));
    const std::unique_ptr<MappedFile> mapped = MapWhole(dir / "image.bin", 100, sizeof(ByteImage));
    if (mapped == nullptr) {
        GTEST_SKIP() << "this system reads files instead of mapping them";
    }
    // Ended as before the guard: by the signal, or by a handler that was there first.
    EXPECT_DEATH(std::raise(SIGBUS), "");
}
#endif

// The image a raw file loads to, mapped or read, and whether it was mapped.
struct Loaded {
    LoadResult result;
    std::vector<std::uint8_t> image;
    bool mapped = false;
    int imagesAskedFor = 0;
};

Loaded LoadMapping(const std::filesystem::path& path, InputFormat format) {
    Loaded loaded;
    auto image = std::make_unique<ByteImage>();
    image->fill(0xEE);  // what an earlier input left
    std::unique_ptr<MappedFile> mapped;
    loaded.result = LoadInputFile(
        path, format, SpecialFiles::Read,
        [&]() -> ByteImage& {
            ++loaded.imagesAskedFor;
            return *image;
        },
        mapped);
    loaded.mapped = mapped != nullptr;
    const ByteImage& bytes = mapped ? MappedImage(*mapped) : *image;
    loaded.image.assign(bytes.begin(), bytes.end());
    return loaded;
}

TEST(MappedInput, RawImagesAreMappedAndEveryOtherInputIsRead) {
    const TempDir dir;
    WriteBytes(dir / "rom.bin", Pattern(5000));
    WriteBytes(dir / "full.bin", Pattern(65535));
    WriteBytes(dir / "empty.bin", {});
    WriteText(dir / "rom.hex", ":0400100001020304E2\n:00000001FF\n");
    WriteBytes(dir / "big.bin", Pattern(65536));
    struct Case {
        const char* name;
        InputFormat format;
        bool mapped;  // where the system maps files
    };
    const Case cases[] = {
        {"rom.bin", InputFormat::Auto, true},
        {"full.bin", InputFormat::Binary, true},
        {"rom.hex", InputFormat::Binary, true},  // read as bytes, as asked
        {"rom.hex", InputFormat::Auto, false},
        {"empty.bin", InputFormat::Auto, false},
        {"big.bin", InputFormat::Auto, false},  // too big: refused as by a read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = LoadMapping(dir / c.name, c.format);
        // Mapped or not, the same as loading into an image.
        auto image = std::make_unique<ByteImage>();
        const LoadResult read = LoadInputFile(dir / c.name, c.format, SpecialFiles::Read, *image);
        EXPECT_EQ(loaded.result.outcome, read.outcome);
        EXPECT_EQ(loaded.result.problem, read.problem);
        EXPECT_EQ(loaded.result.image.format, read.image.format);
        EXPECT_EQ(loaded.result.image.length, read.image.length);
        EXPECT_EQ(loaded.result.image.origin, read.image.origin);
        EXPECT_EQ(loaded.result.image.runs, read.image.runs);
        if (read.outcome == LoadOutcome::Loaded) {
            EXPECT_TRUE(std::equal(loaded.image.begin(), loaded.image.end(), image->begin(), image->end()));
        }
        // A mapped image needs no image of its own; a read one is asked for once.
        if (loaded.mapped) {
            EXPECT_TRUE(c.mapped);
            EXPECT_EQ(loaded.imagesAskedFor, 0);
        } else {
            EXPECT_LE(loaded.imagesAskedFor, 1);
        }
#if defined(__linux__)
        EXPECT_EQ(loaded.mapped, c.mapped);
#endif
    }
}

// Last here: it maps as many files as a program maps.
TEST(MappedInput, AfterAsManyFilesAsAProgramMapsTheRestAreRead) {
    const TempDir dir;
    const std::vector<std::uint8_t> bytes = Pattern(3000);
    WriteBytes(dir / "rom.bin", bytes);
    std::vector<Loaded> loads;
    for (std::size_t i = 0; i <= kMaxMappedFiles; ++i) {
        loads.push_back(LoadMapping(dir / "rom.bin", InputFormat::Auto));
    }
    // Each holds the file and zeros after it, mapped or read.
    for (const Loaded& loaded : loads) {
        ASSERT_EQ(loaded.result.outcome, LoadOutcome::Loaded);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), loaded.image.begin()));
        EXPECT_TRUE(std::all_of(loaded.image.begin() + 3000, loaded.image.end(), [](auto b) { return b == 0; }));
    }
    EXPECT_FALSE(loads.back().mapped);
}

}  // namespace
}  // namespace tarnwick
