// Inputs and listing paths that go wrong, through a run and through the command line.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <ostream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "command_line.h"
#include "fake_host.h"
#include "job/disassembly_run.h"
#include "test_support.h"
#include "worked_example.h"

namespace tarnwick {
namespace {

using test::TempDir;
using test::WriteText;

using test::kWorkedListing;
constexpr std::string_view kWorked = test::kWorkedBytes;

struct HostileCase {
    const char* name;
    // Makes the input (and whatever else) in dir; returns the input path.
    std::function<std::filesystem::path(const TempDir& dir)> setUp;
    bool toFile;
    RunOutcome outcome;
    std::string messagePart;  // in the error shown; empty when listed
    // Why the case cannot run on this system; empty when it can.
    std::function<std::string()> whyNot = [] { return std::string(); };
    // The outcome and message through the command line where they differ:
    // it reads devices and pipes, which the window refuses.
    std::optional<std::pair<RunOutcome, std::string>> commandLine = std::nullopt;
};

// A file whose owner may not write it: Windows has read-only files, POSIX
// systems permission bits, which root does not heed.
std::string WhyNoReadOnlyFiles() {
#ifdef _WIN32
    return {};
#else
    return test::WhyNoPermissionBits();
#endif
}

// What the system says of a name longer than a folder can hold.
#ifdef _WIN32
constexpr const char* kNameTooLong = "";
#else
constexpr const char* kNameTooLong = "File name too long";
#endif

std::vector<HostileCase> Cases() {
    const auto worked = [](std::string name) {
        return [name](const TempDir& dir) {
            WriteText(dir / name, kWorked);
            return dir / name;
        };
    };
    constexpr std::uintmax_t kHuge = std::uintmax_t{4} << 30;
    return {
        {"4 GiB sparse file",
         [](const TempDir& dir) {
             WriteText(dir / "huge.bin", "");
             std::filesystem::resize_file(dir / "huge.bin", kHuge);
             return dir / "huge.bin";
         },
         true, RunOutcome::TooBig, "File too big", [] { return test::WhyNoSparseFile(kHuge); }},
        {"device that never ends", [](const TempDir&) { return std::filesystem::path("/dev/zero"); },
         false, RunOutcome::InputUnreadable, "Is a character device, not a regular file",
         [] { return test::WhyNoDevice("/dev/zero"); },
         std::pair{RunOutcome::TooBig, std::string("File too big")}},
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
         true, RunOutcome::InputUnreadable, "Permission denied", test::WhyNoPermissionBits},
        {"dangling link",
         [](const TempDir& dir) {
             std::filesystem::create_symlink(dir / "gone.bin", dir / "link.bin");
             return dir / "link.bin";
         },
         true, RunOutcome::InputUnreadable, "No such file or directory", test::WhyNoSymlinks},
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
        {"listing file without write permission",
         [](const TempDir& dir) {
             WriteText(dir / "rom.bin", kWorked);
             WriteText(dir / "rom.bin-disasm.txt", "old");
             std::filesystem::permissions(dir / "rom.bin-disasm.txt",
                                          std::filesystem::perms::owner_read);
             return dir / "rom.bin";
         },
         true, RunOutcome::ListingFileFailed, "Permission denied", WhyNoReadOnlyFiles},
        {"folder without write permission, listing file with it",
         [](const TempDir& dir) {
             std::filesystem::create_directory(dir / "ro");
             WriteText(dir / "ro" / "rom.bin", kWorked);
             WriteText(dir / "ro" / "rom.bin-disasm.txt", "old");
             std::filesystem::permissions(dir / "ro" / "rom.bin-disasm.txt",
                                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
             std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
             return dir / "ro" / "rom.bin";
         },
         true, RunOutcome::ListingFileFailed, "Cannot make a file in \"",
         [] {
#ifdef _WIN32
             return std::string("a read-only folder takes new files on Windows");
#else
             return test::WhyNoPermissionBits();
#endif
         },
         std::pair{RunOutcome::ListingFileFailed,
                   std::string("ro: cannot make a file in this folder: Permission denied (the new listing of ")}},
        {"listing path links to a full disk",
         [](const TempDir& dir) {
             WriteText(dir / "rom.bin", kWorked);
             std::filesystem::create_symlink("/dev/full", dir / "rom.bin-disasm.txt");
             return dir / "rom.bin";
         },
         true, RunOutcome::ListingFileFailed, "No space left on device",
         [] {
             const std::string why = test::WhyNoSymlinks();
             return why.empty() ? test::WhyNoDevice("/dev/full") : why;
         }},
        {"listing name too long", worked(std::string(250, 'n')), true,
         RunOutcome::ListingFileFailed, kNameTooLong},
        {"longer old listing is replaced whole",
         [](const TempDir& dir) {
             WriteText(dir / "rom.bin", kWorked);
             WriteText(dir / "rom.bin-disasm.txt", std::string(100000, 'x'));
             return dir / "rom.bin";
         },
         true, RunOutcome::Listed, ""},
    };
}

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileFile : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        if (const std::string why = GetParam().whyNot(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

TEST_P(HostileFile, ThroughTheRun) {
    const HostileCase& c = GetParam();
    auto image = std::make_unique<ByteImage>();
    TempDir dir;
    const std::filesystem::path input = c.setUp(dir);
    test::FakeHost host;
    host.target = c.toFile ? OutputTarget::ToFile : OutputTarget::ToField;
    const RunResult result = DisassembleFile(input, *image, host);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(host.ended, c.outcome == RunOutcome::TooBig);
    if (c.outcome == RunOutcome::Listed) {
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

TEST_P(HostileFile, ThroughTheCommandLine) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::filesystem::path input = c.setUp(dir);
    const std::string inputText = PathText(input);
    std::vector<std::string_view> args = {"--"};
    if (c.toFile) {
        args.insert(args.begin(), "--to-file");
    }
    args.push_back(inputText);
    std::istringstream in;
    cli::StringChannel out;
    cli::StringChannel err;
    const int code = cli::RunCommandLine(args, in, out, err);
    const auto [outcome, messagePart] = c.commandLine.value_or(std::pair{c.outcome, c.messagePart});
    if (outcome == RunOutcome::Listed) {
        EXPECT_EQ(code, cli::kSuccess) << err.text;
        EXPECT_EQ(test::ReadBytes(ListingPathFor(input)), kWorkedListing);
    } else {
        EXPECT_EQ(code, cli::kSomeInputFailed);
        EXPECT_NE(err.text.find(messagePart), std::string::npos) << err.text;
        EXPECT_EQ(out.text, "");
    }
}

// Each case a test of its own, named after it: "no read permission" runs as
// HostileFile.ThroughTheRun/no_read_permission.
std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFile, ::testing::ValuesIn(Cases()), CaseName);

#ifndef _WIN32
// A named pipe with no writer: the run refuses it at once instead of waiting
// for ever, while the command line reads a pipe as `<(...)` makes one.
TEST(NamedPipe, RunRefusesItCommandLineReadsIt) {
    TempDir dir;
    const std::filesystem::path pipe = dir / "pipe.bin";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto image = std::make_unique<ByteImage>();
    test::FakeHost host;
    const RunResult result = DisassembleFile(pipe, *image, host);
    EXPECT_EQ(result.outcome, RunOutcome::InputUnreadable);
    EXPECT_EQ(result.message, "Cannot read \"" + PathText(pipe) + "\": Is a named pipe, not a regular file");
    EXPECT_FALSE(host.ended);
    EXPECT_EQ(host.statusUpdates, 0);

    std::thread writer([&] { std::ofstream(pipe, std::ios::binary) << kWorked; });
    const std::string pipeText = PathText(pipe);
    const std::vector<std::string_view> args = {"--crlf", "--", pipeText};
    std::istringstream in;
    cli::StringChannel out;
    cli::StringChannel err;
    EXPECT_EQ(cli::RunCommandLine(args, in, out, err), cli::kSuccess) << err.text;
    writer.join();
    EXPECT_EQ(out.text, kWorkedListing);
}
#endif

}  // namespace
}  // namespace tarnwick
