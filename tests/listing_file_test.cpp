// The listing file: written beside the old one and put in place whole.
#include "emit/listing_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <memory>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "test_support.h"

namespace tarnwick {
namespace {

TEST(ListingFile, WritesLinesWithCrLfAndReplacesOldContent) {
    test::TempDir dir;
    const auto path = dir / "out.txt";
    test::WriteText(path, std::string(10000, 'x'));
    ListingFile file;
    ASSERT_FALSE(file.Create(path));
    file.WriteToListingFile("a");
    file.WriteToListingFile("");
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(test::ReadBytes(path), "a\r\n\r\n");
}

TEST(ListingFile, ReportsCreateAndWriteFailures) {
    test::TempDir dir;
    ListingFile folder;
    EXPECT_EQ(folder.Create(dir.Path()), std::errc::is_a_directory);
    EXPECT_TRUE(folder.Close());

    if (std::filesystem::exists("/dev/full")) {
        const auto link = dir / "full";
        std::filesystem::create_symlink("/dev/full", link);
        ListingFile full;
        ASSERT_FALSE(full.Create(link));
        full.WriteToListingFile("line");
        EXPECT_EQ(full.Close(), std::errc::no_space_on_device);
    }
}

TEST(ListingFile, ReplacesThroughLinkKeepingLinkAndPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "links and permission bits are POSIX matters";
#else
    test::TempDir dir;
    const auto target = dir / "listing.txt";
    const auto link = dir / "latest.txt";
    test::WriteText(target, "old");
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    std::filesystem::create_symlink("listing.txt", link);
    ListingFile file;
    ASSERT_FALSE(file.Create(link));
    file.WriteToListingFile("new");
    ASSERT_FALSE(file.Close());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::ReadBytes(target), "new\r\n");
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
    // Nothing but the two names is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              2);
#endif
}

TEST(ListingFile, DeviceIsWrittenInPlace) {
    if (!std::filesystem::exists("/dev/null")) {
        GTEST_SKIP() << "no /dev/null here";
    }
    ListingFile file;
    ASSERT_FALSE(file.Create("/dev/null"));
    file.WriteToListingFile("line");
    EXPECT_FALSE(file.Close());
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

#ifndef _WIN32
// Writes a megabyte of listing with files limited to 100,000 bytes; exits 0
// when Close reports the failure.
[[noreturn]] void WriteMegabyteUnderLimit(const std::filesystem::path& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ListingFile file;
    if (file.Create(path)) {
        std::_Exit(2);
    }
    for (int i = 0; i < 10000; ++i) {
        file.WriteToListingFile(std::string(100, 'x'));
    }
    std::_Exit(file.Close() == std::errc::file_too_large ? 0 : 1);
}
#endif

// A disk that fills up while a listing is written, made with a file-size
// limit in a child process: the earlier listing stays whole and no part of the
// new one is left behind.
TEST(ListingFile, FailedWriteKeepsEarlierListing) {
#ifdef _WIN32
    GTEST_SKIP() << "file-size limits are a POSIX matter";
#else
    test::TempDir dir;
    const auto path = dir / "rom.bin-disasm.txt";
    test::WriteText(path, "earlier listing\r\n");
    EXPECT_EXIT(WriteMegabyteUnderLimit(path), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::ReadBytes(path), "earlier listing\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
#endif
}

}  // namespace
}  // namespace tarnwick
