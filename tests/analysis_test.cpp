// The analysis a job settles before writing: the names (who gave each, who
// uses it) and, once written, the address of each line of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "job/job.h"
#include "text/text_format.h"
#include "test_support.h"

namespace tarnwick {
namespace {

// 0000 BNZ 0005; 0002 LBR F000; 0005 BZ 0002; 0007 LBR F100.
constexpr std::string_view kImage{"\x3A\x05\xC0\xF0\x00\x32\x02\xC0\xF1\x00", 10};

struct Analysed {
    Job job;
    std::unique_ptr<ByteImage> image = std::make_unique<ByteImage>();
    LoadedImage loaded;
};

std::unique_ptr<Analysed> Prepare() {
    auto made = std::make_unique<Analysed>();
    made->loaded = LoadImageBytes(kImage, *made->image).image;
    made->job.source = true;
    made->job.knowledge.packs.push_back({"test", "label F000 Print\nlabel F100 Exit\nlabel F200 Unused\n", std::nullopt});
    // The user's names come first: one takes a pack's address, one the
    // name the trace would give 0002.
    made->job.knowledge.info = InfoText{"names.info", "label 0005 Start\nlabel F100 Leave\nlabel F300 L0002\n", std::nullopt};
    return made;
}

TEST(Analysis, SymbolsSayWhoNamedThemAndWhoUsesThem) {
    std::unique_ptr<Analysed> made = Prepare();
    JobRun run(made->job, *made->image, made->loaded);
    ASSERT_EQ(run.Problem(), "");
    const SymbolTable& symbols = run.Analyze().symbols;

    const Symbol* start = symbols.LabelAt(5);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->name, "Start");
    EXPECT_EQ(start->origin, SymbolOrigin::User);
    EXPECT_EQ(start->users, std::vector<std::uint16_t>{0x0000});

    const Symbol* generated = symbols.LabelAt(2);
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->name, "L0002_");  // the user's L0002 names F300
    EXPECT_EQ(generated->origin, SymbolOrigin::Generated);
    EXPECT_EQ(generated->users, std::vector<std::uint16_t>{0x0005});
    EXPECT_EQ(symbols.LabelAt(1), nullptr);

    const Symbol* print = symbols.Outside(0xF000);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->origin, SymbolOrigin::Pack);
    EXPECT_EQ(print->users, std::vector<std::uint16_t>{0x0002});
    EXPECT_TRUE(SymbolTable::Declared(*print));

    const Symbol* leave = symbols.Outside(0xF100);  // the user's name wins over the pack's
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->name, "Leave");
    EXPECT_EQ(leave->users, std::vector<std::uint16_t>{0x0007});

    const Symbol* unused = symbols.Outside(0xF200);
    ASSERT_NE(unused, nullptr);
    EXPECT_FALSE(SymbolTable::Declared(*unused));  // a pack's name nothing uses
    const Symbol* mine = symbols.Outside(0xF300);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(SymbolTable::Declared(*mine));  // the user's, used or not
}

TEST(Analysis, EachSourceLineKnowsItsAddress) {
    std::unique_ptr<Analysed> made = Prepare();
    const JobResult result = RunJob(made->job, *made->image, made->loaded, "\n");
    ASSERT_EQ(result.problem, "");
    const std::vector<std::string> lines = test::SplitLines(result.text, "\n");
    ASSERT_EQ(result.lineAddresses.size(), lines.size());
    const auto addressOf = [&](std::string_view text) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) {
                return result.lineAddresses[i];
            }
        }
        ADD_FAILURE() << "no line holds " << text << " in\n" << result.text;
        return -2;
    };
    EXPECT_EQ(addressOf("ORG 0000H"), 0x0000);
    EXPECT_EQ(addressOf("BNZ Start"), 0x0000);
    EXPECT_EQ(addressOf("L0002_:   LBR Print"), 0x0002);
    EXPECT_EQ(addressOf("Start:    BZ L0002_"), 0x0005);
    EXPECT_EQ(addressOf("LBR Leave"), 0x0007);
    EXPECT_EQ(addressOf("Print:    EQU 0F000H"), -1);
    EXPECT_EQ(addressOf("L0002:    EQU 0F300H"), -1);
    EXPECT_EQ(addressOf("; CDP1802 source"), -1);
    EXPECT_EQ(result.text.find("Unused"), std::string::npos);
}

// The info file's comments stand on lines of their own, which write no
// bytes, before the line that holds their address; its fill is written as
// fill, runs of one byte each.
TEST(Analysis, CommentsAndFillFromTheInfoFile) {
    std::unique_ptr<Analysed> made = Prepare();
    made->job.knowledge.info = InfoText{
        "notes.info", "comment 0005 Two lines; # kept\ncomment 0006 from inside BZ\ncomment 0005 second\n"
                      "fill 0002-0004\n", std::nullopt};
    const JobResult result = RunJob(made->job, *made->image, made->loaded, "\n");
    ASSERT_EQ(result.problem, "");
    const std::vector<std::string> lines = test::SplitLines(result.text, "\n");
    ASSERT_EQ(result.lineAddresses.size(), lines.size());
    const auto at = std::find(lines.begin(), lines.end(), "; Two lines; # kept");
    ASSERT_NE(at, lines.end()) << result.text;
    const auto line = static_cast<std::size_t>(at - lines.begin());
    ASSERT_LT(line + 3, lines.size());
    EXPECT_EQ(lines[line + 1], "; second");
    EXPECT_EQ(lines[line + 2], "; from inside BZ");
    EXPECT_NE(lines[line + 3].find("BZ "), std::string::npos) << lines[line + 3];
    EXPECT_EQ(result.lineAddresses[line], -1);
    EXPECT_EQ(result.lineAddresses[line + 3], 0x0005);
    // The LBR at 0002 declared fill: its bytes C0 F0 00, one run each.
    EXPECT_NE(result.text.find("DB 0C0H, 0F0H, 00H"), std::string::npos) << result.text;
    ASSERT_NE(result.trace, nullptr);
    EXPECT_EQ(result.trace->roles[2], ByteRole::Fill);
}

// A program that copies the eight bytes at 0020 to 9000 and jumps there:
// 0000 R8 = 0020, R9 = 9000, R10.0 = 8; 000F LDA R8 / STR R9 / INC R9 /
// DEC R10 / GLO R10 / BNZ 000F; 0016 LBR 9000. What it copies: 9000 LDI 41H;
// 9002 BNZ 9005; 9004 REQ; 9005 BR 9000; 9007 SEQ, which nothing reaches.
constexpr std::string_view kCopies{
    "\xF8\x00\xB8\xF8\x20\xA8\xF8\x90\xB9\xF8\x00\xA9\xF8\x08\xAA\x48\x59\x19\x2A\x8A\x3A\x0F\xC0\x90\x00"
    "\x00\x00\x00\x00\x00\x00\x00\xF8\x41\x3A\x05\x7A\x30\x00\x7B",
    40};

struct CopiesRun {
    JobResult result;
    std::vector<std::string> lines;
    // The line that holds text, and the address it gives.
    std::int32_t AddressOf(std::string_view text) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) {
                return result.lineAddresses[i];
            }
        }
        ADD_FAILURE() << "no line holds " << text << " in\n" << result.text;
        return -2;
    }
};

// The source of kCopies (with count bytes copied), with info as the info file.
// The source of bytes at 0000, with info as the info file.
CopiesRun SourceOf(const std::string& bytes, std::string info, SourceSyntax syntax = SourceSyntax::Asm80) {
    auto image = std::make_unique<ByteImage>();
    LoadedImage loaded = LoadImageBytes(bytes, *image).image;
    Job job;
    job.source = true;
    job.sourceOptions.syntax = syntax;
    job.knowledge.info = InfoText{"copies.info", std::move(info), std::nullopt};
    CopiesRun run{RunJob(job, *image, loaded, "\n"), {}};
    EXPECT_EQ(run.result.problem, "");
    run.lines = test::SplitLines(run.result.text, "\n");
    EXPECT_EQ(run.lines.size(), run.result.lineAddresses.size());
    EXPECT_NE(run.result.trace, nullptr);
    return run;
}

CopiesRun SourceOfCopies(std::string info, SourceSyntax syntax = SourceSyntax::Asm80, char count = 8) {
    std::string bytes(kCopies);
    bytes[0x0D] = count;
    return SourceOf(bytes, std::move(info), syntax);
}

// Bytes the info file says run elsewhere are traced where they run: their
// labels are those addresses, and the source still puts them where the file
// holds them.
TEST(Analysis, CodeCopiedElsewhereIsTracedWhereItRuns) {
    const CopiesRun moved = SourceOfCopies("runs 0020-0027 at 9000\nentry 9007\n");
    const std::vector<ByteRole>& roles = moved.result.trace->roles;
    ASSERT_GT(roles.size(), 0x9007u);
    for (const std::size_t at : {0x9000u, 0x9002u, 0x9004u, 0x9005u, 0x9007u}) {
        EXPECT_EQ(roles[at], ByteRole::Opcode) << HexWord(static_cast<std::uint32_t>(at));
        EXPECT_EQ(roles[at - 0x9000u + 0x20u], ByteRole::Opcode);  // where the file holds it
    }
    EXPECT_EQ(moved.AddressOf("L0020:    EQU $"), 0x0020);
    EXPECT_EQ(moved.AddressOf(".PHASE 9000H"), 0x9000);
    EXPECT_EQ(moved.AddressOf("L9000:    LDI 41H"), 0x9000);
    EXPECT_EQ(moved.AddressOf("BNZ L9005"), 0x9002);
    EXPECT_EQ(moved.AddressOf("LBR L9000"), 0x0016);
    EXPECT_EQ(moved.AddressOf("L9007:    SEQ"), 0x9007);
    EXPECT_EQ(moved.AddressOf(".DEPHASE"), -1);
    // Each byte counts once, where the file holds it.
    EXPECT_NE(moved.result.text.find("; 33 of 40 bytes are instructions"), std::string::npos) << moved.result.text;

    // Asm/02 has no second origin: the labels are where the code runs, the
    // short branches bytes.
    const CopiesRun asm02 = SourceOfCopies("runs 0020-0027 at 9000\n", SourceSyntax::Asm02);
    EXPECT_EQ(asm02.AddressOf("L9000:    EQU 9000H"), 0x9000);
    EXPECT_EQ(asm02.AddressOf("DB 3AH, 05H"), 0x9002);
    EXPECT_EQ(asm02.AddressOf("LBR L9000"), 0x0016);
    EXPECT_EQ(asm02.result.text.find("PHASE"), std::string::npos);
}

// Without the line, the emulated processor finds the copy: it ran two
// instructions or more where it copied them. One instruction built there
// (a single byte copied) leaves its bytes where the file holds them, and so
// does "rule copies off".
TEST(Analysis, CopiesTheProcessorRanAreCodeWhereTheyRan) {
    const struct {
        const char* name;
        std::string info;
        char count;
        bool moved;
    } cases[] = {
        {"a routine copied and run", "", 8, true},
        {"two instructions of it", "", 3, true},
        {"one instruction", "", 1, false},
        {"the rule off", "rule copies off\n", 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CopiesRun run = SourceOfCopies(c.info, SourceSyntax::Asm80, c.count);
        const std::vector<ByteRole>& roles = run.result.trace->roles;
        EXPECT_EQ(roles.size() > 0x9000u && roles[0x9000] == ByteRole::Opcode, c.moved);
        EXPECT_EQ(roles[0x20] == ByteRole::Opcode, c.moved);
        EXPECT_EQ(run.result.text.find(".PHASE 9000H") != std::string::npos, c.moved) << run.result.text;
        const std::string copied = "0020-00" + HexByte(static_cast<std::uint8_t>(0x1F + c.count)) + " runs at 9000";
        const bool noted = std::any_of(run.result.messages.begin(), run.result.messages.end(),
                                       [&](const JobMessage& message) { return message.text.starts_with(copied); });
        EXPECT_EQ(noted, c.moved);
    }

    // A program that copies all of itself, its copy loop too, and goes on
    // in the copy: the loop runs where the file holds it, so nothing moves.
    // 0000 R8 = 0000, R9 = 8000, R10 = 0023 (the program's length); 0012
    // LDA R8 / STR R9 / INC R9 / DEC R10 / GLO R10 / BNZ 0012; 0019 LBR 8020;
    // 0020 SEQ / REQ / BR 0020.
    const CopiesRun itself = SourceOf(test::FromHex("F800B8F800A8F880B9F800A9F800BAF823AA 48 59 19 2A 8A 3A12 C08020"
                                                    "00000000 7B 7A 3020"),
                                      "");
    EXPECT_EQ(itself.result.trace->roles[0x12], ByteRole::Opcode);
    EXPECT_EQ(itself.result.text.find(".PHASE"), std::string::npos) << itself.result.text;
}

}  // namespace
}  // namespace tarnwick
