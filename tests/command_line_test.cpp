#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace tarnwick::cli {
namespace {

using test::ReadBytes;
using test::TempDir;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome RunCli(std::vector<std::string> args) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    StringChannel out;
    StringChannel err;
    const int code = RunCommandLine(views, out, err);
    return {code, out.text, err.text};
}

TEST(CommandLine, StandardOutputMatchesListingFileOnCorpusImage) {
    const auto image = test::CorpusFile("idiot4.bin");
    if (image.empty()) {
        GTEST_SKIP() << "sample images not found";
    }
    TempDir dir;
    const auto copy = dir / "idiot4.bin";
    std::filesystem::copy_file(image, copy);

    const Outcome listed = RunCli({"--remarks", copy.string()});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    const auto lines = test::SplitLines(listed.out, "\r\n");
    // The monitor starts by disabling interrupts with a DIS and its inline byte.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, 10), "0000 71\t\tD");

    const Outcome toFile = RunCli({copy.string(), "--to-file", "--remarks"});
    EXPECT_EQ(toFile.code, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadBytes(dir / "idiot4.bin-disasm.txt"), listed.out);
}

TEST(CommandLine, UsageAndErrors) {
    TempDir dir;
    const auto big = dir / "big.bin";
    test::WriteBytes(big, std::vector<std::uint8_t>(65536, 0));
    const auto missing = (dir / "missing.bin").string();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string errPart;
    };
    const Case cases[] = {
        {"no file", {}, 2, "no FILE given"},
        {"unknown option", {"--frobnicate", "x"}, 2, "unknown option '--frobnicate'"},
        {"two files", {"a", "b"}, 2, "only one FILE"},
        {"too big", {big.string()}, 1, "tarnwick-cli: File too big\n"},
        {"missing", {missing}, 1,
         "tarnwick-cli: Cannot read \"" + missing + "\": No such file or directory\n"},
        {"folder", {dir.Path().string()}, 1, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunCli(c.args);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(c.errPart), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "big.bin-disasm.txt"));
}

TEST(CommandLine, HelpGoesToStandardOutput) {
    const Outcome help = RunCli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: tarnwick-cli"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace tarnwick::cli
