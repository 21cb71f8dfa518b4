// Inputs and listing paths that go wrong, through a run and through the command line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>

#include "command_line.h"
#include "disassembly_run.h"
#include "fake_host.h"
#include "test_support.h"
#include "worked_example.h"

namespace tarnwick {
namespace {

using test::TempDir;
using test::WriteText;

using test::kWorkedListing;
constexpr std::string_view kWorked = test::kWorkedBytes;

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

struct HostileCase {
    const char* name;
    // Makes the input (and whatever else) in dir; returns the input path.
    std::function<std::filesystem::path(const TempDir& dir)> setUp;
    bool toFile;
    RunOutcome outcome;
    std::string messagePart;  // in the error shown; empty when listed
    bool needsPermissionBits = false;
};

std::vector<HostileCase> Cases() {
    const auto worked = [](std::string name) {
        return [name](const TempDir& dir) {
            WriteText(dir / name, kWorked);
            return dir / name;
        };
    };
    return {
        {"4 GiB sparse file",
         [](const TempDir& dir) {
             WriteText(dir / "huge.bin", "");
             std::filesystem::resize_file(dir / "huge.bin", std::uintmax_t{4} << 30);
             return dir / "huge.bin";
         },
         true, RunOutcome::TooBig, "File too big"},
        {"device that never ends", [](const TempDir&) { return std::filesystem::path("/dev/zero"); },
         false, RunOutcome::TooBig, "File too big"},
        {"folder",
         [](const TempDir& dir) {
             std::filesystem::create_directory(dir / "folder.bin");
             return dir / "folder.bin";
         },
         true, RunOutcome::InputUnreadable, "Is a directory"},
        {"no read permission",
         [](const TempDir& dir) {
             WriteText(dir / "secret.bin", kWorked);
             std::filesystem::permissions(dir / "secret.bin", std::filesystem::perms::none);
             return dir / "secret.bin";
         },
         true, RunOutcome::InputUnreadable, "Permission denied", true},
        {"dangling link",
         [](const TempDir& dir) {
             std::filesystem::create_symlink(dir / "gone.bin", dir / "link.bin");
             return dir / "link.bin";
         },
         true, RunOutcome::InputUnreadable, "No such file or directory"},
        {"name with spaces", worked("my rom image.bin"), true, RunOutcome::Listed, ""},
        {"non-ASCII name", worked("\xC3\xA9prom \xE2\x84\x96" "2.bin"), true, RunOutcome::Listed, ""},
        {"name with leading dash", worked("-rom.bin"), true, RunOutcome::Listed, ""},
        {"listing path is a folder",
         [](const TempDir& dir) {
             WriteText(dir / "rom.bin", kWorked);
             std::filesystem::create_directory(dir / "rom.bin-disasm.txt");
             return dir / "rom.bin";
         },
         true, RunOutcome::ListingFileFailed, "Is a directory"},
        {"listing file is read-only",
         [](const TempDir& dir) {
             WriteText(dir / "rom.bin", kWorked);
             WriteText(dir / "rom.bin-disasm.txt", "old");
             std::filesystem::permissions(dir / "rom.bin-disasm.txt",
                                          std::filesystem::perms::owner_read);
             return dir / "rom.bin";
         },
         true, RunOutcome::ListingFileFailed, "Permission denied", true},
        {"listing path links to a full disk",
         [](const TempDir& dir) {
             WriteText(dir / "rom.bin", kWorked);
             std::filesystem::create_symlink("/dev/full", dir / "rom.bin-disasm.txt");
             return dir / "rom.bin";
         },
         true, RunOutcome::ListingFileFailed, "No space left on device"},
        {"listing name too long", worked(std::string(250, 'n')), true,
         RunOutcome::ListingFileFailed, "File name too long"},
        {"longer old listing is replaced whole",
         [](const TempDir& dir) {
             WriteText(dir / "rom.bin", kWorked);
             WriteText(dir / "rom.bin-disasm.txt", std::string(100000, 'x'));
             return dir / "rom.bin";
         },
         true, RunOutcome::Listed, ""},
    };
}

void CheckThroughTheRun(const HostileCase& c, ByteImage& image) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path input = c.setUp(dir);
    test::FakeHost host;
    host.target = c.toFile ? OutputTarget::ToFile : OutputTarget::ToField;
    const RunResult result = DisassembleFile(input, image, host);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(host.ended, c.outcome == RunOutcome::TooBig);
    if (c.messagePart.empty()) {
        EXPECT_TRUE(host.errors.empty());
        EXPECT_EQ(test::ReadBytes(ListingPathFor(input)), kWorkedListing);
    } else {
        EXPECT_EQ(host.errors.size(), 1u);
        for (const std::string& error : host.errors) {
            EXPECT_NE(error.find(c.messagePart), std::string::npos) << error;
        }
        EXPECT_TRUE(host.field.empty());
    }
    if (c.outcome == RunOutcome::TooBig || c.outcome == RunOutcome::InputUnreadable) {
        EXPECT_EQ(host.statusUpdates, 0);
        EXPECT_FALSE(std::filesystem::exists(ListingPathFor(input)));
    }
}

void CheckThroughTheCommandLine(const HostileCase& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path input = c.setUp(dir);
    const std::string inputText = input.string();
    std::vector<std::string_view> args = {"--"};
    if (c.toFile) {
        args.insert(args.begin(), "--to-file");
    }
    args.push_back(inputText);
    std::istringstream in;
    cli::StringChannel out;
    cli::StringChannel err;
    const int code = cli::RunCommandLine(args, in, out, err);
    if (c.messagePart.empty()) {
        EXPECT_EQ(code, cli::kSuccess) << err.text;
        EXPECT_EQ(test::ReadBytes(ListingPathFor(input)), kWorkedListing);
    } else {
        EXPECT_EQ(code, cli::kSomeInputFailed);
        EXPECT_NE(err.text.find(c.messagePart), std::string::npos) << err.text;
        EXPECT_EQ(out.text, "");
    }
}

TEST(HostileFiles, ThroughTheRun) {
    auto image = std::make_unique<ByteImage>();
    for (const HostileCase& c : Cases()) {
        if (!c.needsPermissionBits) {
            CheckThroughTheRun(c, *image);
        }
    }
}

TEST(HostileFiles, ThroughTheCommandLine) {
    for (const HostileCase& c : Cases()) {
        if (!c.needsPermissionBits) {
            CheckThroughTheCommandLine(c);
        }
    }
}

// Root reads and writes whatever the permission bits say; started as root,
// ctest runs this test again as the unprivileged user nobody.
TEST(HostileFiles, PermissionBits) {
    if (RunningAsRoot()) {
        GTEST_SKIP() << "root ignores permission bits; the test hostile_files_as_nobody runs "
                        "these cases as nobody";
    }
    auto image = std::make_unique<ByteImage>();
    for (const HostileCase& c : Cases()) {
        if (c.needsPermissionBits) {
            CheckThroughTheRun(c, *image);
            CheckThroughTheCommandLine(c);
        }
    }
}

}  // namespace
}  // namespace tarnwick
