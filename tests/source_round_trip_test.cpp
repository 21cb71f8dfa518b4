// --asm output assembled by asm80, and with --syntax asm02 by Asm/02, gives
// back exactly the bytes it came from: every sample image at its origin,
// random images up to the largest, Intel HEX with gaps, Elf/OS programs
// with their header (one with storage past its file), and the 1804A's 68
// page.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "assembler.h"
#include "command_line.h"
#include "isa/instruction_decoder.h"
#include "test_support.h"
#include "text/text_format.h"

namespace tarnwick {
namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

struct RoundTrip {
    const char* name;
    std::string corpusFile;        // or
    std::string bytes;             // the input itself
    std::uint16_t origin;          // where the input's bytes belong
    std::vector<std::string> options;
    std::string info{};            // an info file's text, if any
};

// Every instruction of the 1804A's 68 page once, one after the other, its
// operand bytes 12 34 (a short branch stays on its page).
std::string EveryPage68Instruction() {
    const InstructionSet& set = InstructionSetFor(CpuVariant::Cdp1804A);
    auto image = std::make_unique<ByteImage>();
    image->fill(0);
    std::string bytes;
    for (unsigned code = 0; code < 256; ++code) {
        const std::uint8_t instruction[] = {0x68, static_cast<std::uint8_t>(code), 0x12, 0x34};
        std::copy(std::begin(instruction), std::end(instruction), image->begin());
        const InstructionFacts facts = DecodeInstruction(*image, 0, 0, set).facts;
        if (facts.page68 && !facts.name.empty()) {
            bytes.append(reinterpret_cast<const char*>(instruction), facts.length);
        }
    }
    return bytes;
}

std::vector<RoundTrip> Cases() {
    return {
        {"idiot4", "idiot4.bin", {}, 0x0000, {"--remarks", "--xref"}},
        {"idiotuart", "idiotuart.bin", {}, 0x0000, {}},
        {"vtl2riley", "vtl2riley.bin", {}, 0x7800, {"--origin", "7800"}},
        {"fpmtest", "fpmtest.bin", {}, 0x0000, {"--remarks"}},
        {"vtl2robson", "vtl2robson.bin", {}, 0x0000, {}},
        {"elf2kmon", "elf2kmon.bin", {}, 0x8000, {"--origin", "8000", "--xref"}},
        {"vis1802", "vis1802.bin", {}, 0x0000, {}},
        {"picodiskless", "picodiskless.bin", {}, 0x8000, {"--origin", "8000", "--remarks"}},
        {"picodiskless with the Elf/OS pack", "picodiskless.bin", {}, 0x8000,
         {"--origin", "8000", "--system", "elfos", "--xref"}},
        {"idiot4 with its pack", "idiot4.bin", {}, 0x0000, {"--system", "idiot4"}},
        {"random 4 KiB", {}, RandomBytes(4096, 1), 0x0000, {"--remarks"}},
        {"random 4 KiB on a page's last byte", {}, RandomBytes(4096, 2), 0x12FF, {"--origin", "12FF"}},
        {"random 4 KiB for the 1805A", {}, RandomBytes(4096, 3), 0x0000, {"--cpu", "1805A"}},
        {"random bytes ending at FFFF", {}, RandomBytes(300, 4), 0xFED4, {"--origin", "FED4"}},
        {"random 65,535 bytes", {}, RandomBytes(65535, 5), 0x0000, {"--xref"}},
        {"code everywhere", {}, RandomBytes(2048, 6), 0x0000,
         {"--entry", "0100", "--entry", "0200", "--entry", "0300", "--entry", "0400"}},
        {"random 4 KiB with comments and fill", {}, RandomBytes(4096, 7), 0x0000, {},
         "comment 0000 At the reset; X = P = R0 # here\ncomment 0001 inside the first line\n"
         "fill 0100-01FF\ncomment 0150 in the fill\ncomment 0FFF the last byte\ncomment 2000 not loaded\n"},
        // Copied below the origin and above it, across a page, each run
        // with its labels where it runs.
        {"random 4 KiB with code that runs elsewhere", {}, RandomBytes(4096, 8), 0x8000, {"--origin", "8000"},
         "runs 8100-81FF at 0040\nruns 8400-8523 at 9F80\nentry 0040\nentry 9F80\n"},
        {"every 68-page instruction as code", {}, EveryPage68Instruction(), 0x0000, {"--cpu", "1805A"},
         "code 0000-" + HexWord(static_cast<std::uint32_t>(EveryPage68Instruction().size() - 1)) +
             "\nrule routines off\n"},
    };
}

// Each test once for each assembler: asm80 (the default syntax) and Asm/02.
class SourceRoundTrip : public ::testing::TestWithParam<test::Assembler> {
protected:
    void SetUp() override {
        if (GetParam() == test::Assembler::Asm80 && test::Asm80Program().empty()) {
            GTEST_SKIP() << "asm80 not configured (scripts/test installs it)";
        }
        std::string reason;
        if (GetParam() == test::Assembler::Asm02 && test::Asm02Program(&reason).empty()) {
            GTEST_SKIP() << reason;
        }
    }

    // The command line's arguments for source in this test's syntax.
    std::vector<std::string> Asm(std::vector<std::string> args) const {
        args.insert(args.begin(), "--asm");
        if (GetParam() == test::Assembler::Asm02) {
            args.insert(args.begin() + 1, {"--syntax", "asm02"});
        }
        return args;
    }

    test::Assembled Assemble(const std::string& source, const test::TempDir& dir) const {
        return test::Assemble(source, dir, "source", GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Assemblers, SourceRoundTrip,
                         ::testing::Values(test::Assembler::Asm80, test::Assembler::Asm02),
                         [](const ::testing::TestParamInfo<test::Assembler>& param) {
                             return param.param == test::Assembler::Asm80 ? "asm80" : "asm02";
                         });

TEST_P(SourceRoundTrip, AssemblesToTheSameBytes) {
    for (const RoundTrip& c : Cases()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string bytes = c.bytes;
        if (!c.corpusFile.empty()) {
            const auto path = test::CorpusFile(c.corpusFile);
            if (path.empty()) {
                continue;  // the sample images are not beside this checkout
            }
            bytes = test::ReadBytes(path);
        }
        test::WriteText(dir / "input.bin", bytes);
        std::vector<std::string> args = Asm(c.options);
        if (!c.info.empty()) {
            test::WriteText(dir / "input.info", c.info);
            args.insert(args.end(), {"--info", (dir / "input.info").string()});
        }
        args.push_back((dir / "input.bin").string());
        int code = 0;
        const std::string source = test::RunToText(args, code);
        ASSERT_EQ(code, cli::kSuccess) << source;

        const test::Assembled assembled = Assemble(source, dir);
        ASSERT_TRUE(assembled.ok) << assembled.log;
        EXPECT_EQ(assembled.origin, c.origin);
        ASSERT_EQ(assembled.runs.size(), 1u);
        ASSERT_EQ(assembled.runs[0].end, static_cast<std::int32_t>(bytes.size()));
        const std::string back(assembled.image->begin(), assembled.image->begin() + assembled.runs[0].end);
        EXPECT_TRUE(back == bytes) << "the assembled bytes differ";
    }
}

// The Elf/OS program file asm80 builds from a fixture of tests/data/elfos:
// its bytes, written to dir as name; empty where the build failed.
std::string BuiltElfOsFile(const test::TempDir& dir, const std::string& fixture, const std::string& name) {
    const test::Assembled built =
        test::Assemble(test::ReadBytes(std::filesystem::path(TARNWICK_TEST_DATA_DIR) / "elfos" / (fixture + ".a80")), dir,
                       fixture);
    EXPECT_TRUE(built.ok) << built.log;
    EXPECT_EQ(built.origin, 0x1FFA);
    if (!built.ok) {
        return {};
    }
    const std::string file(built.image->begin(), built.image->begin() + built.runs.back().end);
    test::WriteText(dir / name, file);
    return file;
}

// The source, assembled, gives back the whole file, header and all.
void ExpectWholeFile(const test::Assembled& back, const std::string& file) {
    ASSERT_TRUE(back.ok) << back.log;
    EXPECT_EQ(back.origin, 0x1FFA);
    ASSERT_EQ(back.runs.size(), 1u);
    const std::string again(back.image->begin(), back.image->begin() + back.runs[0].end);
    EXPECT_TRUE(again == file) << "the assembled file differs";
}

// An Elf/OS program file, header and all, built by asm80 from our own
// source: it lists from its load address, its BIOS and kernel calls are
// named by the Elf/OS pack with their inline text as data, and its source
// assembles back to the whole file.
TEST_P(SourceRoundTrip, ElfOsProgramWholeFile) {
    if (test::Asm80Program().empty()) {
        GTEST_SKIP() << "asm80 builds the Elf/OS program (scripts/test installs it)";
    }
    test::TempDir dir;
    const std::string file = BuiltElfOsFile(dir, "hello", "hello.bin");
    ASSERT_FALSE(file.empty());
    const std::string path = (dir / "hello.bin").string();

    int code = 0;
    const std::string listing = test::RunToText({"--lf", path}, code);
    ASSERT_EQ(code, cli::kSuccess) << listing;
    EXPECT_TRUE(listing.starts_with("2000 76\t\tSHRC\n")) << listing;

    const std::string source = test::RunToText(Asm({"--system", "elfos", path}), code);
    ASSERT_EQ(code, cli::kSuccess) << source;
    for (const char* expected :
         {"f_inmsg:  EQU 0FF66H", "o_inmsg:  EQU 034BH", "ORG 1FFAH", "ElfosLoad: DW $+6",
          "ElfosLength: DW ElfosEnd-(ElfosLoad+6)", "ElfosStart: DW L2003", "ElfosEnd: EQU $",
          "L2003:    SEP R4", "DW f_inmsg", "DB \"Hello, \", 00H", "DW o_inmsg",
          "DB \"world\", 0DH, 0AH, 00H", "LBR o_wrmboot"}) {
        EXPECT_NE(source.find(expected), std::string::npos) << expected << "\n" << source;
    }
    // The pack's names no call uses are left out.
    EXPECT_EQ(source.find("f_boot"), std::string::npos);
    // The three bytes at the load address are data: the program starts at 2003.
    EXPECT_NE(source.find("DB 76H, 31H, 00H"), std::string::npos) << source;

    ExpectWholeFile(Assemble(source, dir), file);
}

// An Elf/OS program whose header counts storage past the end of its file
// (the fixture's DS reserves it without bytes): it is read, its header's
// length stays as the file has it, and the source assembles back to the
// file alone.
TEST_P(SourceRoundTrip, ElfOsProgramWithStoragePastItsFile) {
    if (test::Asm80Program().empty()) {
        GTEST_SKIP() << "asm80 builds the Elf/OS program (scripts/test installs it)";
    }
    test::TempDir dir;
    const std::string file = BuiltElfOsFile(dir, "storage", "storage.elfos");
    ASSERT_EQ(file.substr(0, 6), test::FromHex("20 00 00 4C 20 00"));
    ASSERT_EQ(file.size(), 6u + 12u);  // the 64 bytes of the buffer are not in it
    const std::string path = (dir / "storage.elfos").string();

    int code = 0;
    const std::string source = test::RunToText(Asm({path}), code);
    ASSERT_EQ(code, cli::kSuccess) << source;
    EXPECT_NE(source.find("ElfosLength: DW 004CH"), std::string::npos) << source;
    EXPECT_NE(source.find("LBR o_wrmboot"), std::string::npos) << source;

    ExpectWholeFile(Assemble(source, dir), file);
}

TEST_P(SourceRoundTrip, IntelHexRunsKeepTheirGaps) {
    test::TempDir dir;
    // Code at 8000, a gap, more code at 8100 and a lone byte at FFFF.
    test::WriteText(dir / "input.hex",
                    ":04800000300130001B\n"
                    ":03810000C080003C\n"
                    ":01FFFF00D42D\n"
                    ":00000001FF\n");
    int code = 0;
    const std::string source = test::RunToText(Asm({(dir / "input.hex").string()}), code);
    ASSERT_EQ(code, cli::kSuccess) << source;
    const test::Assembled assembled = Assemble(source, dir);
    ASSERT_TRUE(assembled.ok) << assembled.log;
    EXPECT_EQ(assembled.origin, 0x8000);
    const std::vector<ImageRun> expected = {{0x0000, 0x0004}, {0x0100, 0x0103}, {0x7FFF, 0x8000}};
    EXPECT_EQ(assembled.runs, expected);
    const std::string back(assembled.image->begin(), assembled.image->begin() + 4);
    EXPECT_EQ(back, test::FromHex("30 01 30 00"));
    EXPECT_EQ((*assembled.image)[0x100], 0xC0);
    EXPECT_EQ((*assembled.image)[0x7FFF], 0xD4);
}

}  // namespace
}  // namespace tarnwick
