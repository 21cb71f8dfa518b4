// The info file's lines, and the trace against small programs with known
// answers: for each fixture in tests/data/trace, asm80's listing says which
// bytes are instructions and which data (kept beside it as a map), and the
// trace of the bytes must say the same of every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <optional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assembler.h"
#include "load/image_input.h"
#include "knowledge/info_file.h"
#include "knowledge/trace_knowledge.h"
#include "test_support.h"
#include "text/text_format.h"
#include "trace/code_trace.h"
#include "trace_listing.h"
#include "tuning_moves.h"

namespace tarnwick {
namespace {

TEST(InfoFile, ReadsEveryDirective) {
    const InfoFileResult result = ParseInfoFile(
        "# a comment line\n"
        "entry 8000 Reset   ; and a comment after\n"
        "label $8006 SignOn\r\n"
        "code 0x8100-81FF\n"
        "code 9000\n"
        "data 8200-820F\n"
        "text 8210-821F\n"
        "table 8220-8227\n"
        "call FF66 string\n"
        "call FF03 bytes 2\n"
        "callreg R6\n"
        "retreg none\n"
        "entry 8100 Main P=3 X=R2\n"
        "noreturn 8200\n"
        "reset off\n"
        "gaps off\n"
        "rule commands on\n"
        "rule Interrupts OFF\n"
        "fill 8300-83FF\n"
        "comment 8100 Main loop; waits # for a key  \n"
        "Comment 8000 first\n");
    ASSERT_EQ(result.errorLine, 0u) << result.error;
    const InfoFile& info = result.info;
    EXPECT_EQ(info.entries, (std::vector<std::uint16_t>{0x8000, 0x8100}));
    ASSERT_EQ(info.entryRegisters.size(), 1u);
    EXPECT_EQ(info.entryRegisters[0].p, 3);
    EXPECT_EQ(info.entryRegisters[0].x, 2);
    EXPECT_EQ(info.noReturn, std::vector<std::uint16_t>{0x8200});
    EXPECT_FALSE(info.resetState);
    // gaps off switches the gap rules off, and a rule line one back on.
    EXPECT_FALSE(info.rules.On(TraceRule::GapRoutines));
    EXPECT_FALSE(info.rules.On(TraceRule::AddressTables));
    EXPECT_TRUE(info.rules.On(TraceRule::CommandTables));
    EXPECT_FALSE(info.rules.On(TraceRule::InterruptRoutines));
    EXPECT_TRUE(info.rules.On(TraceRule::VectorTables));
    ASSERT_EQ(info.labels.size(), 3u);
    EXPECT_EQ(info.labels[1].address, 0x8006);
    EXPECT_EQ(info.labels[1].name, "SignOn");
    ASSERT_EQ(info.code.size(), 2u);
    EXPECT_EQ(info.code[1].last, 0xFFFF);  // an open range runs on
    EXPECT_EQ(info.data[0].last, 0x820F);
    EXPECT_EQ(info.tables[0].first, 0x8220);
    ASSERT_EQ(info.calls.size(), 2u);
    EXPECT_EQ(info.calls[0].kind, InlineArguments::Kind::String);
    EXPECT_EQ(info.calls[1].count, 2);
    EXPECT_EQ(info.callRegister, 6);
    EXPECT_FALSE(info.returnRegister);
    ASSERT_EQ(info.fill.size(), 1u);
    EXPECT_EQ(info.fill[0].last, 0x83FF);
    // A comment keeps # and ; and loses the spaces at its ends.
    ASSERT_EQ(info.comments.size(), 2u);
    EXPECT_EQ(info.comments[0].address, 0x8100);
    EXPECT_EQ(info.comments[0].text, "Main loop; waits # for a key");
    EXPECT_EQ(info.comments[1].text, "first");
}

TEST(InfoFile, NamesTheLineAndTheFault) {
    const std::pair<const char*, const char*> cases[] = {
        {"frobnicate 8000", "unknown directive 'frobnicate'"},
        {"entry", "should read 'entry ADDR [NAME] [P=N] [X=N]'"},
        {"entry 0100 Go P=16", "'P=16' where P= or X= and a register 0 to 15 belongs"},
        {"entry 0100 P=3 Go", "should read 'entry ADDR [NAME] [P=N] [X=N]'"},
        {"reset maybe", "should read 'reset off' or 'reset on'"},
        {"gaps", "should read 'gaps off' or 'gaps on'"},
        {"rule gaps off", "should read 'rule NAME off', NAME one of vectors, registers, interrupts, tables"},
        {"rule tables", "should read 'rule NAME off'"},
        {"noreturn", "should read 'noreturn ADDR'"},
        {"entry 12345", "'12345' where a hexadecimal address"},
        {"entry 8000 1st", "the name '1st', which cannot be a label"},
        {"label 8000 LDI", "the name 'LDI', which cannot be a label"},
        {"label 8000 r15", "the name 'r15', which cannot be a label"},
        {"label 8000 lsb", "the name 'lsb', which cannot be a label"},
        {"data 8000", "where a range FIRST-LAST belongs"},
        {"data 8010-8000", "ends before it starts"},
        {"table 8000-8002", "odd number of bytes"},
        {"call 8000 bytes 256", "count of bytes from 0 to 255"},
        {"call 8000 words", "should read 'call ADDR bytes N' or 'call ADDR string'"},
        {"callreg R16", "a register R0 to R15, or none"},
        {"call R16 bytes 2", "'R16' where a register R0 to R15 belongs"},
        {"expect 013E", "should read 'expect ADDR XX [XX ...]'"},
        {"expect 013E 83 C", "'C' where a byte of two hexadecimal digits belongs"},
        {"expect FFFF 01 02", "expects bytes past FFFF"},
        {"vector 0400 P=3 X=2 Y", "should read 'vector ADDR [P=N] [X=N]'"},
        {"vector 0400 go", "should read 'vector ADDR [P=N] [X=N]'"},
        {"vector 0400 X=16", "'X=16' where P= or X= and a register 0 to 15 belongs"},
        {"fill 8000", "where a range FIRST-LAST belongs"},
        {"comment 8000", "should read 'comment ADDR TEXT'"},
        {"comment 8000#x", "should read 'comment ADDR TEXT'"},
        {"comment 8000 caf\xC3\xA9", "a character outside printable ASCII"},
        {"comment 8000 x123456789x123456789x123456789x123456789x123456789x123456789x123456789x123456789"
         "x123456789x123456789x123456789x123456789!", "a comment of 121 characters; at most 120"},
        // A binary file given as the info file.
        {"\x71\x12\xF8\xFF", "holds the byte 12, which no info file does: is this a binary file?"},
        // The first line names 0000 Start; the assembler reads names without regard to case.
        {"label 0100 START", "gives the name 'START' to 0100, but line 1 gave it to 0000"},
    };
    for (const auto& [line, fault] : cases) {
        SCOPED_TRACE(line);
        const InfoFileResult result = ParseInfoFile(std::string("entry 0 Start\n\n") + line + "\n");
        EXPECT_EQ(result.errorLine, 3u);
        EXPECT_NE(result.error.find(fault), std::string::npos) << result.error;
    }
}

// No mnemonic of any member of the family can be a label: every name the
// decoder gives, and the listing's other name of LSKP.
TEST(InfoFile, NoMnemonicIsALabel) {
    const InstructionSet& set = InstructionSetFor(CpuVariant::Cdp1804A);
    auto image = std::make_unique<ByteImage>();
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < (first == 0x68 ? 256u : 1u); ++second) {
            image->fill(0);
            (*image)[0] = static_cast<std::uint8_t>(first);
            (*image)[1] = static_cast<std::uint8_t>(second);
            const InstructionFacts facts = DecodeInstruction(*image, 0, 0, set).facts;
            const std::string_view name = facts.name.View();
            if (!name.empty()) {
                EXPECT_FALSE(IsUsableLabel(name)) << name;
            }
        }
    }
    EXPECT_FALSE(IsUsableLabel("nlbr"));
    EXPECT_TRUE(IsUsableLabel("Invalid"));
}

TEST(InfoFile, ExpectedBytesAndStartVectors) {
    const InfoFileResult result = ParseInfoFile("expect 013E 83 c8\nvector 0400 P=3\nvector 0800\n");
    ASSERT_EQ(result.errorLine, 0u) << result.error;
    ASSERT_EQ(result.info.expected.size(), 1u);
    EXPECT_EQ(result.info.expected[0].address, 0x013E);
    EXPECT_EQ(result.info.expected[0].bytes, (std::vector<std::uint8_t>{0x83, 0xC8}));
    EXPECT_EQ(result.info.expected[0].line, 1u);
    ASSERT_EQ(result.info.vectors.size(), 2u);
    EXPECT_EQ(result.info.vectors[0].address, 0x0400);
    EXPECT_EQ(result.info.vectors[0].p, 3);
    EXPECT_FALSE(result.info.vectors[0].x);
    EXPECT_FALSE(result.info.vectors[1].p);
}

// Windows editors put a byte-order mark in front; the same name may be given
// twice to the same address.
TEST(InfoFile, ByteOrderMarkAndRepeatedNameForOneAddress) {
    const InfoFileResult result =
        ParseInfoFile("\xEF\xBB\xBFlabel 0100 PRINT\r\nentry 0100 Print\r\ncallreg 6\r\n");
    ASSERT_EQ(result.errorLine, 0u) << result.error;
    EXPECT_EQ(result.info.labels.size(), 2u);
    EXPECT_EQ(result.info.entries, std::vector<std::uint16_t>{0x0100});
    EXPECT_EQ(result.info.callRegister, 6);
}

using Expected = test::ListedRole;

Expected Seen(ByteRole role) {
    switch (role) {
        case ByteRole::Opcode:
            return Expected::Opcode;
        case ByteRole::Operand:
            return Expected::Operand;
        case ByteRole::AddressHigh:
        case ByteRole::AddressLow:
            return Expected::Address;
        default:
            return Expected::Data;
    }
}

const char* Name(Expected role) {
    switch (role) {
        case Expected::Opcode:
            return "opcode";
        case Expected::Operand:
            return "operand";
        case Expected::Address:
            return "code address";
        default:
            return "data";
    }
}

// A fixture's bytes and what each is, as asm80 assembles tests/data/trace/
// NAME.a80, checked in beside it as NAME.map: the trace is tested wherever
// the tests run, and asm80, where it is, confirms the map.
struct FixtureMap {
    std::unique_ptr<ByteImage> image = std::make_unique<ByteImage>();
    std::uint16_t origin = 0;
    std::vector<ImageRun> runs;
    std::map<std::uint16_t, Expected> roles;
};

const std::filesystem::path kFixtures = TARNWICK_TRACE_DATA_DIR;

FixtureMap ReadMap(const std::string& text) {
    FixtureMap map;
    std::optional<std::uint16_t> previous;
    for (const std::string& line : test::SplitLines(text, "\n")) {
        if (line.empty() || line[0] == ';') {
            continue;
        }
        std::istringstream words(line);
        std::string address;
        std::string byte;
        std::string role;
        words >> address >> byte;
        std::getline(words >> std::ws, role);  // "code address" is two words
        const std::uint16_t at = *ParseHexAddress(address);
        if (!previous) {
            map.origin = at;
        }
        const std::int32_t position = at - map.origin;
        (*map.image)[static_cast<std::size_t>(position)] = static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16));
        if (!previous || at != *previous + 1) {
            map.runs.push_back({position, position});
        }
        map.runs.back().end = position + 1;
        const Expected roles[] = {Expected::Opcode, Expected::Operand, Expected::Address, Expected::Data};
        for (const Expected expected : roles) {
            if (role == Name(expected)) {
                map.roles[at] = expected;
            }
        }
        previous = at;
    }
    return map;
}

// The map asm80's output makes: a line a byte.
std::string MapText(const std::string& name, const test::Assembled& assembled) {
    const std::map<std::uint16_t, Expected> roles =
        test::ListedRoles(assembled.listing, assembled.origin + static_cast<std::uint32_t>(assembled.runs.back().end));
    std::string text = "; What asm80 makes of " + name + ".a80: each byte's address, value, and what it is.\n";
    for (const auto& [address, role] : roles) {
        text += HexWord(address) + " " + HexByte((*assembled.image)[static_cast<std::size_t>(address - assembled.origin)]) +
                " " + Name(role) + "\n";
    }
    return text;
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
        if (entry.path().extension() == ".a80") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

InfoFile FixtureInfo(const std::string& name) {
    const auto path = kFixtures / (name + ".info");
    if (!std::filesystem::exists(path)) {
        return {};
    }
    const InfoFileResult parsed = ParseInfoFile(test::ReadBytes(path));
    EXPECT_EQ(parsed.errorLine, 0u) << parsed.error;
    return parsed.info;
}

class TraceFixture : public ::testing::TestWithParam<std::string> {};

// Each fixture shows one rule the trace follows (its comment says which):
// the trace must say of every byte what the fixture's source says.
TEST_P(TraceFixture, EveryByteIsWhatTheSourceSays) {
    const std::string name = GetParam();
    const std::filesystem::path mapPath = kFixtures / (name + ".map");
    if (!test::Asm80Program().empty()) {
        test::TempDir dir;
        const test::Assembled assembled = test::Assemble(test::ReadBytes(kFixtures / (name + ".a80")), dir, name);
        ASSERT_TRUE(assembled.ok) << assembled.log;
        const std::string made = MapText(name, assembled);
        if (std::getenv("TARNWICK_WRITE_MAPS") != nullptr) {
            test::WriteText(mapPath, made);
        }
        EXPECT_EQ(test::ReadBytes(mapPath), made)
            << name << ".map is not what asm80 makes of " << name << ".a80; TARNWICK_WRITE_MAPS=1 writes it anew";
    }
    ASSERT_TRUE(std::filesystem::exists(mapPath)) << mapPath;
    const FixtureMap map = ReadMap(test::ReadBytes(mapPath));
    ASSERT_FALSE(map.runs.empty());
    const TraceResult trace =
        TraceCode({*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(FixtureInfo(name)), {}});
    for (const auto& [address, role] : map.roles) {
        const Expected seen = Seen(trace.roles[static_cast<std::size_t>(address - map.origin)]);
        EXPECT_EQ(Name(seen), std::string(Name(role))) << "at " << HexWord(address);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TraceFixture, ::testing::ValuesIn(FixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

// Entries given in any order trace the same, even where two of them start
// inside each other's instructions: every third byte of each fixture and of
// random bytes, forwards and backwards.
TEST(Trace, ResultDoesNotDependOnTheOrderOfEntries) {
    std::vector<FixtureMap> maps;
    for (const std::string& name : FixtureNames()) {
        maps.push_back(ReadMap(test::ReadBytes(kFixtures / (name + ".map"))));
    }
    FixtureMap random;
    std::mt19937 generator(1802);
    for (std::size_t i = 0; i < 512; ++i) {
        (*random.image)[i] = static_cast<std::uint8_t>(generator());
    }
    random.runs = {{0, 512}};
    maps.push_back(std::move(random));
    for (const FixtureMap& map : maps) {
        std::vector<std::uint16_t> entries;
        for (std::int32_t position = map.runs.front().start; position < map.runs.back().end; position += 3) {
            entries.push_back(static_cast<std::uint16_t>(map.origin + position));
        }
        const auto trace = [&](std::vector<std::uint16_t> given) {
            return TraceCode({*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), {},
                              std::move(given)});
        };
        const TraceResult forwards = trace(entries);
        const TraceResult backwards = trace({entries.rbegin(), entries.rend()});
        EXPECT_EQ(forwards.roles, backwards.roles) << "origin " << HexWord(map.origin);
        EXPECT_EQ(forwards.targets, backwards.targets) << "origin " << HexWord(map.origin);
    }
}

// "gaps off" keeps what no path reaches as data: the table of routine
// addresses, the routines only it points at and the routine nothing reaches
// in the fixture "found", which the trace takes as code otherwise.
TEST(Trace, GapsOffLeavesUnreachedBytesAsData) {
    const FixtureMap map = ReadMap(test::ReadBytes(kFixtures / "found.map"));
    const auto roleAt = [&](bool gaps, std::uint16_t address) {
        InfoFile info;
        info.rules.Set(TraceRule::AddressTables, gaps);
        info.rules.Set(TraceRule::CommandTables, gaps);
        info.rules.Set(TraceRule::GapRoutines, gaps);
        const TraceResult trace =
            TraceCode({*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info), {}});
        return trace.roles[static_cast<std::size_t>(address - map.origin)];
    };
    // 001B: the table; 002B and 0030: routines only it points at; 0035: the
    // routine after a jump.
    for (const std::uint16_t address : {std::uint16_t{0x001B}, std::uint16_t{0x002B}, std::uint16_t{0x0030}, std::uint16_t{0x0035}}) {
        SCOPED_TRACE(HexWord(address));
        EXPECT_EQ(roleAt(false, address), ByteRole::Unknown);
        EXPECT_NE(roleAt(true, address), ByteRole::Unknown);
    }
}

// The fixture "interpreter" reads an opcode it does not know and keeps its
// low two bits: the walk takes them as each of their four values and
// follows every entry of the split tables of high and low bytes, with the
// emulated processor off as with it on; the bytes after each handler's
// SEP R4 are never a routine's address.
TEST(Trace, SplitTablesIndexedByAMaskedOpcodeAreFollowedEntryByEntry) {
    const FixtureMap map = ReadMap(test::ReadBytes(kFixtures / "interpreter.map"));
    const auto roleAt = [&](bool emulation, std::uint16_t address) {
        InfoFile info;
        info.rules.Set(TraceRule::Emulation, emulation);
        const TraceResult trace =
            TraceCode({*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info), {}});
        return trace.roles[static_cast<std::size_t>(address - map.origin)];
    };
    for (const std::uint16_t handler : {std::uint16_t{0x0024}, std::uint16_t{0x0027}, std::uint16_t{0x002A},
                                        std::uint16_t{0x002D}}) {
        SCOPED_TRACE(HexWord(handler));
        for (const bool emulation : {false, true}) {
            EXPECT_EQ(roleAt(emulation, handler), ByteRole::Opcode);
            EXPECT_NE(roleAt(emulation, static_cast<std::uint16_t>(handler + 2)), ByteRole::AddressHigh);
        }
    }
}

// Runs lines that cannot hold (the front ends refuse them with a message)
// are passed over by the trace itself: bytes the file does not load, code
// that would run on loaded bytes or past FFFF, bytes moved twice.
TEST(Trace, RunsLinesThatCannotHoldArePassedOver) {
    const std::string bytes = test::FromHex("F8 41 3A 05 7A 30 00 7B");
    auto image = std::make_unique<ByteImage>();
    std::copy(bytes.begin(), bytes.end(), image->begin());
    const std::vector<ImageRun> runs = {{0, static_cast<std::int32_t>(bytes.size())}};
    const struct {
        const char* name;
        const char* info;
        bool moved;
    } cases[] = {
        {"a run that holds", "runs 0000-0007 at 9000\nentry 9000\n", true},
        {"bytes the file does not load", "runs 0004-0010 at 9000\n", false},
        {"code run on loaded bytes", "runs 0000-0003 at 0002\n", false},
        {"past FFFF", "runs 0000-0007 at FFFC\n", false},
        {"bytes moved twice: the first line holds", "runs 0000-0003 at 9000\nruns 0002-0005 at A000\nentry 9000\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoFileResult info = ParseInfoFile(c.info);
        if (info.errorLine != 0) {
            // A range past FFFF is refused as the line is read; the trace is given it anyway.
            info.info.moved.push_back({{0x0000, 0x0007}, 0xFFFC, 1});
        }
        const TraceResult trace =
            TraceCode({*image, runs, 0, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info.info), {}});
        EXPECT_EQ(trace.running != nullptr, c.moved);
        EXPECT_EQ(trace.roles.size() > bytes.size(), c.moved);
        if (c.moved) {
            EXPECT_EQ(trace.roles[0x9000], ByteRole::Opcode);
            EXPECT_EQ(trace.running->moved.size(), 1u);
        }
    }
}

// A loop counts R7 up to the routine's address, then SEP R7: the walk,
// which follows a loop once, does not know R7 after it; the emulated
// processor runs the loop and reaches the routine (with "rule emulation
// off" and "gaps off" it stays data).
TEST(Trace, EmulationReachesWhatNoPathDoes) {
    const std::string bytes = test::FromHex("71 00 F8 00 B7 F8 10 A7 17 87 FB 14 3A 08 D7 00 55 55 55 55 7B 30 15");
    auto image = std::make_unique<ByteImage>();
    std::copy(bytes.begin(), bytes.end(), image->begin());
    const std::vector<ImageRun> runs = {{0, static_cast<std::int32_t>(bytes.size())}};
    const auto routine = [&](bool emulation) {
        InfoFile info;
        info.rules.Set(TraceRule::Emulation, emulation);
        for (const TraceRuleName& rule : kTraceRules) {
            if (rule.gap) {
                info.rules.Set(rule.rule, false);
            }
        }
        return TraceCode({*image, runs, 0, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info), {}}).roles[0x14];
    };
    EXPECT_EQ(routine(true), ByteRole::Opcode);
    EXPECT_EQ(routine(false), ByteRole::Unknown);
}

// The VTL-2 interpreter of the sample images, traced with an info file that
// says how it calls its routines, against its author's assembler listing of
// the same build: instructions start at these addresses below 0090, and 0001
// is the byte that DIS reads when X and P are both R0 after a reset.
TEST(Trace, RealRomStartsWhereItsSourceDoes) {
    const auto image = test::CorpusFile("vtl2robson.bin");
    if (image.empty()) {
        GTEST_SKIP() << "sample images not found";
    }
    const std::string bytes = test::ReadBytes(image);
    auto memory = std::make_unique<ByteImage>();
    ASSERT_EQ(LoadImageBytes(bytes, *memory).outcome, LoadOutcome::Loaded);
    const InfoFileResult info =
        ParseInfoFile(test::ReadBytes(std::filesystem::path(TARNWICK_TEST_DATA_DIR) / "vtl2robson.info"));
    ASSERT_EQ(info.errorLine, 0u) << info.error;
    const std::vector<ImageRun> runs = {{0, static_cast<std::int32_t>(bytes.size())}};
    const TraceResult trace =
        TraceCode({*memory, runs, 0, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info.info), {}});

    const std::set<std::int32_t> opcodes = {
        0x00, 0x02, 0x04, 0x05, 0x07, 0x08, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x12, 0x13, 0x14,
        0x16, 0x18, 0x19, 0x1B, 0x1C, 0x1E, 0x20, 0x21, 0x22, 0x23, 0x25, 0x26, 0x27, 0x28, 0x2A,
        0x2B, 0x2D, 0x2E, 0x30, 0x31, 0x32, 0x34, 0x35, 0x37, 0x38, 0x39, 0x3B, 0x3C, 0x3E, 0x3F,
        0x41, 0x42, 0x44, 0x45, 0x46, 0x48, 0x49, 0x4B, 0x4C, 0x4D, 0x4E, 0x50, 0x51, 0x53, 0x54,
        0x56, 0x57, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5F, 0x60, 0x62, 0x63, 0x64, 0x65, 0x66, 0x68,
        0x69, 0x6B, 0x6C, 0x6E, 0x70, 0x71, 0x73, 0x74, 0x75, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C,
        0x7D, 0x7F, 0x80, 0x82, 0x83, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8B, 0x8C, 0x8E, 0x8F,
    };
    for (std::int32_t position = 0; position < 0x90; ++position) {
        const ByteRole role = trace.roles[static_cast<std::size_t>(position)];
        const ByteRole expected = opcodes.contains(position) ? ByteRole::Opcode
                                  : position == 0x01         ? ByteRole::Argument
                                                             : ByteRole::Operand;
        EXPECT_EQ(static_cast<int>(role), static_cast<int>(expected)) << "at " << HexWord(static_cast<std::uint32_t>(position));
    }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The roles the trace gives a fixture's bytes with tuning.
std::vector<ByteRole> FixtureRoles(const FixtureMap& map, const std::string& name, const TraceTuning& tuning) {
    InfoFile info = FixtureInfo(name);
    info.tuning = tuning;
    return TraceCode({*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info), {}}).roles;
}

// Each rule of the trace, switched off, changes what the trace makes of a
// fixture that shows it, and every rule has such a fixture.
TEST(TraceRules, EachRuleOffMovesItsFixture) {
    const struct {
        std::string_view rule;
        std::string_view fixture;
    } rows[] = {
        {"vectors", "vectors3"},     {"registers", "setonce"},  {"interrupts", "interrupt"},
        {"tables", "nulltable"},     {"commands", "commands"},  {"routines", "handlers"},
        {"emulation", "emulated"},   {"codefields", "codefields"}, {"copies", "copied"},
        {"calls", "setupcall"},      {"strings", "movedlink"},  {"jumpsout", "jumpout"},
        {"tokens", "tokens"},
    };
    for (const TraceRuleName& rule : kTraceRules) {
        const auto row = std::find_if(std::begin(rows), std::end(rows), [&](const auto& r) { return r.rule == rule.name; });
        ASSERT_NE(row, std::end(rows)) << rule.name << " has no fixture";
        SCOPED_TRACE(std::string(rule.name) + " off, " + std::string(row->fixture));
        const std::string name(row->fixture);
        const FixtureMap map = ReadMap(test::ReadBytes(kFixtures / (name + ".map")));
        InfoFile info = FixtureInfo(name);
        const std::vector<ByteRole> on =
            TraceCode({*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info), {}}).roles;
        info.rules.Set(rule.rule, false);
        const std::vector<ByteRole> off =
            TraceCode({*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info), {}}).roles;
        EXPECT_NE(on, off);
    }
}

// The token rule runs only what reads tokens: a standard call routine,
// which reads a routine's address after the call through the link, and a
// byte after a call that selects a handler, read through the caller's own
// program counter, are none, and no other fixture changes without it.
TEST(TraceRules, TokensTakeNothingElseForAStream) {
    for (const std::string& name : FixtureNames()) {
        if (name == "tokens") {
            continue;
        }
        SCOPED_TRACE(name);
        const FixtureMap map = ReadMap(test::ReadBytes(kFixtures / (name + ".map")));
        InfoFile info = FixtureInfo(name);
        const std::vector<ByteRole> on =
            TraceCode({*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info), {}}).roles;
        info.rules.Set(TraceRule::Tokens, false);
        const std::vector<ByteRole> off =
            TraceCode({*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), TraceKnowledgeOf(info), {}}).roles;
        EXPECT_EQ(on, off);
    }
}

// The walk's result does not depend on the order it takes its work in:
// every fixture traces alike whether the work is taken last in first out
// or in any of several shuffled orders.
TEST(Trace, TheOrderOfTheWorkChangesNothing) {
    for (const std::string& name : FixtureNames()) {
        SCOPED_TRACE(name);
        const FixtureMap map = ReadMap(test::ReadBytes(kFixtures / (name + ".map")));
        const TraceKnowledge knowledge = TraceKnowledgeOf(FixtureInfo(name));
        TraceInput input{*map.image, map.runs, map.origin, InstructionSetFor(CpuVariant::Cdp1802), knowledge, {}};
        const std::vector<ByteRole> own = TraceCode(input).roles;
        for (std::uint32_t seed = 1; seed <= 16; ++seed) {
            input.workOrder = seed * 2654435761u;
            EXPECT_EQ(TraceCode(input).roles, own) << "seed " << seed;
        }
    }
}

// Each parameter of the trace moves a fixture or a truth map (the maps in
// trace_score_test.cpp), and every parameter has such a move.
TEST(TraceTuning, EachParameterMovesAFixture) {
    for (const TraceParameter& parameter : kTraceParameters) {
        const auto move = std::find_if(std::begin(test::kTuningMoves), std::end(test::kTuningMoves),
                                       [&](const test::TuningMove& row) { return row.parameter == parameter.name; });
        EXPECT_NE(move, std::end(test::kTuningMoves)) << parameter.name << " moves nothing the tests name";
    }
    for (const test::TuningMove& move : test::kTuningMoves) {
        if (move.fixture.empty()) {
            continue;
        }
        SCOPED_TRACE(std::string(move.parameter) + " " + std::to_string(move.value));
        const auto parameter = std::find_if(std::begin(kTraceParameters), std::end(kTraceParameters),
                                            [&](const TraceParameter& row) { return row.name == move.parameter; });
        ASSERT_NE(parameter, std::end(kTraceParameters));
        const std::string name(move.fixture);
        const FixtureMap map = ReadMap(test::ReadBytes(kFixtures / (name + ".map")));
        TraceTuning tuning;
        tuning.*(parameter->value) = move.value;
        EXPECT_NE(FixtureRoles(map, name, {}), FixtureRoles(map, name, tuning)) << name;
    }
}

}  // namespace
}  // namespace tarnwick

