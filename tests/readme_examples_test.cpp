// The README's examples of what the command line says on standard error,
// run as they stand: every line the README shows must be a line the
// command line writes, so the figures the README gives stay true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "assembler.h"
#include "command_line.h"
#include "test_support.h"

namespace tarnwick {
namespace {

struct Example {
    std::vector<std::string> args;   // as the README gives them, the redirection left out
    std::vector<std::string> lines;  // what it shows on standard error
};

std::vector<Example> ReportExamples(const std::string& readme) {
    std::vector<Example> examples;
    const std::vector<std::string> lines = test::SplitLines(readme, "\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("$ tarnwick-cli ")) {
            continue;
        }
        Example example;
        std::istringstream words(lines[i].substr(15));
        for (std::string word; words >> word && word != ">";) {
            example.args.push_back(word);
        }
        for (std::size_t k = i + 1; k < lines.size() && lines[k].starts_with("tarnwick-cli: "); ++k) {
            example.lines.push_back(lines[k]);
        }
        if (!example.lines.empty()) {
            examples.push_back(std::move(example));
        }
    }
    return examples;
}

// The README's hello.bin: the Elf/OS program of the test data, assembled.
std::filesystem::path HelloProgram(const test::TempDir& dir) {
    const test::Assembled assembled = test::Assemble(
        test::ReadBytes(std::filesystem::path(TARNWICK_TEST_DATA_DIR) / "elfos" / "hello.a80"), dir, "hello");
    if (!assembled.ok) {
        return {};
    }
    const std::filesystem::path path = dir / "hello.bin";
    test::WriteText(path, std::string(assembled.image->begin(), assembled.image->begin() + assembled.runs.back().end));
    return path;
}

TEST(ReadmeExamples, ReportLinesAreWhatTheCommandLineSays) {
    if (test::Asm80Program().empty()) {
        GTEST_SKIP() << "asm80 not configured (scripts/test installs it)";
    }
    const std::vector<Example> examples = ReportExamples(test::ReadBytes(TARNWICK_README));
    ASSERT_GE(examples.size(), 2u) << "the README's examples of --report were not found";
    test::TempDir dir;
    int run = 0;
    for (const Example& example : examples) {
        const std::string file = example.args.back();
        SCOPED_TRACE(file);
        std::filesystem::path path = file == "hello.bin" ? HelloProgram(dir) : test::CorpusFile(file);
        if (path.empty()) {
            std::printf("README example on %s: no such file here, not run\n", file.c_str());
            continue;
        }
        std::vector<std::string> args(example.args.begin(), example.args.end() - 1);
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-o") {
                args[i + 1] = (dir / args[i + 1]).string();
            }
        }
        args.push_back(path.string());
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::istringstream in;
        cli::StringChannel out;
        cli::StringChannel err;
        ASSERT_EQ(cli::RunCommandLine(views, in, out, err), cli::kSuccess) << err.text;
        // The README names the file as typed, without its folder.
        std::string said = err.text;
        for (std::size_t at = said.find(path.string()); at != std::string::npos; at = said.find(path.string())) {
            said.replace(at, path.string().size(), file);
        }
        const std::vector<std::string> saidLines = test::SplitLines(said, "\n");
        auto from = saidLines.begin();
        for (const std::string& line : example.lines) {
            const auto found = std::find(from, saidLines.end(), line);
            EXPECT_NE(found, saidLines.end()) << "the README says\n  " << line << "\nthe command line says\n"
                                              << said;
            from = found == saidLines.end() ? from : found + 1;
        }
        ++run;
    }
    if (run == 0) {
        GTEST_SKIP() << "sample images not found";
    }
}

}  // namespace
}  // namespace tarnwick
