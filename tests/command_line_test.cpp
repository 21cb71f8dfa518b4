#include "command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "test_support.h"
#include "text_format.h"

namespace tarnwick::cli {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome RunCli(const std::vector<std::string>& args, const std::string& input = {}) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::istringstream in(input);
    StringChannel out;
    StringChannel err;
    const int code = RunCommandLine(views, in, out, err);
    return {code, out.text, err.text};
}

// Intel HEX text for bytes placed at origin, 16 bytes a record.
std::string ToIntelHex(const std::string& bytes, unsigned origin) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::string chunk = bytes.substr(at, 16);
        const unsigned address = origin + static_cast<unsigned>(at);
        std::vector<unsigned> record = {static_cast<unsigned>(chunk.size()), address >> 8,
                                        address & 0xFF, 0};
        for (const char c : chunk) {
            record.push_back(static_cast<unsigned char>(c));
        }
        unsigned sum = 0;
        text += ':';
        for (const unsigned b : record) {
            text += HexByte(b);
            sum += b;
        }
        text += HexByte(0x100 - (sum & 0xFF)) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

const std::string kWorked = test::FromHex("F8 12 7A C0 00 00");
const std::string kWorkedListing =
    "0000 F8 12\tLDI #12\r\n0002 7A\t\tREQ\r\n0003 C0 00 00 LBR #0000\r\n";
// Two data records with a gap of two bytes between them, at 8000.
const std::string kGapHex = ":02800000F81274\n:018004007A01\n:00000001FF\n";
const std::string kGapListing =
    "8000 F8 12\tLDI #12\r\n8002 00\t\tIDL\r\n8003 00\t\tIDL\r\n8004 7A\t\tREQ\r\n";

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(dir / "worked.bin", kWorked);
        WriteText(dir / "page.bin", test::FromHex("7A 30 12"));
        WriteText(dir / "gap.hex", kGapHex);
        WriteText(dir / "bad.hex", ":02800000F81274\n:02800200F81200\n");
        WriteText(dir / "-dash.bin", kWorked);
        WriteBytes(dir / "big.bin", std::vector<std::uint8_t>(65536, 0));
    }
    std::string At(std::string_view name) const { return (dir / name).string(); }

    TempDir dir;
};

struct Case {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for the fixture file x
    std::string stdinText;
    int code;
    std::string out;      // exact
    std::string errPart;  // found in standard error; "" means it stays empty
};

TEST_F(CommandLine, OptionTable) {
    const Case cases[] = {
        {"worked example", {"@worked.bin"}, "", 0, kWorkedListing, ""},
        {"origin and short branch on page edge", {"--origin", "80FE", "@page.bin"}, "", 0,
         "80FE 7A\t\tREQ\r\n80FF 30 12\tBR 8112\r\n", ""},
        {"origin written 0x", {"--origin=0x80fe", "@page.bin"}, "", 0,
         "80FE 7A\t\tREQ\r\n80FF 30 12\tBR 8112\r\n", ""},
        {"origin written $", {"--origin", "$80FE", "@page.bin"}, "", 0,
         "80FE 7A\t\tREQ\r\n80FF 30 12\tBR 8112\r\n", ""},
        {"image ending at FFFF", {"--origin", "FFFA", "@worked.bin"}, "", 0,
         "FFFA F8 12\tLDI #12\r\nFFFC 7A\t\tREQ\r\nFFFD C0 00 00 LBR #0000\r\n", ""},
        {"image past FFFF", {"--origin", "FFFB", "@worked.bin"}, "", 1, "",
         "worked.bin: the image runs past address FFFF (6 bytes from FFFB)"},
        {"line feeds only", {"--lf", "-r", "@page.bin"}, "", 0,
         "0000 7A\t\tREQ\t\t..Q=0\n0001 30 12\tBR 0012\t\t..Branch unconditionally\n", ""},
        {"standard input", {"-"}, kWorked, 0, kWorkedListing, ""},
        {"Intel HEX on standard input", {"-"}, kGapHex, 0, kGapListing, ""},
        {"Intel HEX with a gap", {"@gap.hex"}, "", 0, kGapListing, ""},
        {"Intel HEX with its origin replaced", {"--origin", "0", "--format", "ihex", "@gap.hex"},
         "", 0, "0000 F8 12\tLDI #12\r\n0002 00\t\tIDL\r\n0003 00\t\tIDL\r\n0004 7A\t\tREQ\r\n", ""},
        {"Intel HEX text read as binary", {"--format=bin", "@bad.hex"}, "", 0, "", ""},
        {"bad checksum", {"@bad.hex"}, "", 1, "", "bad.hex: line 2 has checksum 00, should be 72"},
        {"binary read as Intel HEX", {"--format", "ihex", "@worked.bin"}, "", 1, "",
         "worked.bin: line 1 does not start with ':'"},
        {"raw input too big", {"@big.bin"}, "", 1, "", "big.bin: File too big\n"},
        {"missing file", {"@missing.bin"}, "", 1, "",
         "missing.bin: cannot open: No such file or directory"},
        {"file name starting with a dash", {"--", "@-dash.bin"}, "", 0, kWorkedListing, ""},
        {"version", {"--version"}, "", 0, "tarnwick-cli 0.9\n", ""},
        {"no file", {}, "", 2, "", "no FILE given"},
        {"unknown option", {"--frobnicate", "@worked.bin"}, "", 2, "", "unknown option '--frobnicate'"},
        {"unknown short option", {"-rx", "@worked.bin"}, "", 2, "", "unknown option '-x'"},
        {"two files to standard output", {"@worked.bin", "@page.bin"}, "", 2, "",
         "several FILEs need --to-file"},
        {"to-file with output", {"--to-file", "-o", "x.txt", "@worked.bin"}, "", 2, "",
         "do not go together"},
        {"to-file from standard input", {"--to-file", "-"}, "", 2, "", "use --output"},
        {"origin too large", {"--origin", "12345", "@worked.bin"}, "", 2, "",
         "--origin takes a hexadecimal address"},
        {"origin not hexadecimal", {"--origin", "0xG0", "@worked.bin"}, "", 2, "",
         "not '0xG0'"},
        {"unknown format", {"--format", "elf", "@worked.bin"}, "", 2, "", "bin, ihex or auto"},
        {"output without path", {"@worked.bin", "-o"}, "", 2, "", "'-o' needs a value"},
        {"flag given a value", {"--remarks=yes", "@worked.bin"}, "", 2, "", "takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(arg.starts_with("@") ? At(arg.substr(1)) : arg);
        }
        const Outcome outcome = RunCli(args, c.stdinText);
        EXPECT_EQ(outcome.code, c.code);
        if (std::string_view(c.name) == "Intel HEX text read as binary") {
            EXPECT_TRUE(outcome.out.starts_with("0000 3A 30\tBNZ 0030\r\n")) << outcome.out;
        } else {
            EXPECT_EQ(outcome.out, c.out);
        }
        if (c.errPart.empty()) {
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_NE(outcome.err.find(c.errPart), std::string::npos) << outcome.err;
            EXPECT_TRUE(outcome.err.starts_with("tarnwick-cli: ")) << outcome.err;
        }
    }
}

TEST_F(CommandLine, SeveralFilesToFileEachOnItsOwn) {
    WriteText(dir / "long.bin", test::FromHex("C0 12 34"));
    WriteText(dir / "short.bin", test::FromHex("C0"));
    const Outcome outcome = RunCli(
        {"--to-file", At("long.bin"), At("missing.bin"), At("short.bin"), At("worked.bin")});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "tarnwick-cli: " + At("missing.bin") +
                               ": cannot open: No such file or directory\n");
    EXPECT_EQ(ReadBytes(dir / "long.bin-disasm.txt"), "0000 C0 12 34 LBR #1234\r\n");
    // No byte of the longer file shows through.
    EXPECT_EQ(ReadBytes(dir / "short.bin-disasm.txt"), "0000 C0 00 00 LBR #0000\r\n");
    EXPECT_EQ(ReadBytes(dir / "worked.bin-disasm.txt"), kWorkedListing);
}

TEST_F(CommandLine, OutputPath) {
    const Outcome written = RunCli({"-o", At("listing.txt"), At("worked.bin")});
    EXPECT_EQ(written.code, 0);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(ReadBytes(dir / "listing.txt"), kWorkedListing);

    const Outcome dash = RunCli({"--output", "-", At("worked.bin")});
    EXPECT_EQ(dash.out, kWorkedListing);

    const Outcome self = RunCli({"-o" + At("worked.bin"), At("worked.bin")});
    EXPECT_EQ(self.code, 1);
    EXPECT_NE(self.err.find("would replace its own input"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "worked.bin"), kWorked);

    const Outcome folder = RunCli({"-o", dir.Path().string(), At("worked.bin")});
    EXPECT_EQ(folder.code, 1);
    EXPECT_NE(folder.err.find("cannot create: Is a directory"), std::string::npos);
}

TEST_F(CommandLine, CorpusImageSameThroughIntelHexAndBinary) {
    const auto image = test::CorpusFile("elf2kmon.bin");
    if (image.empty()) {
        GTEST_SKIP() << "sample images not found";
    }
    WriteText(dir / "elf2kmon.hex", ToIntelHex(ReadBytes(image), 0x8000));
    const Outcome binary = RunCli({"-r", "--origin", "8000", image.string()});
    const Outcome hex = RunCli({"-r", At("elf2kmon.hex")});
    ASSERT_EQ(binary.code, 0) << binary.err;
    ASSERT_EQ(hex.code, 0) << hex.err;
    EXPECT_EQ(hex.out, binary.out);
    // The image starts with its long-branch vectors.
    EXPECT_TRUE(binary.out.starts_with("8000 C0 ")) << binary.out.substr(0, 80);

    // --to-file writes the same bytes as standard output.
    std::filesystem::copy_file(image, dir / "copy.bin");
    EXPECT_EQ(RunCli({"--to-file", "-r", "--origin", "8000", At("copy.bin")}).code, 0);
    EXPECT_EQ(ReadBytes(dir / "copy.bin-disasm.txt"), binary.out);
}

TEST(CommandLineHelp, DocumentsEveryOption) {
    const Outcome help = RunCli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--remarks", "--to-file", "--output", "--origin", "--format",
                               "--lf", "--help", "--version", "--"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(RunCli({"-h"}).out, help.out);
}

}  // namespace
}  // namespace tarnwick::cli
