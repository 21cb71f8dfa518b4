// The emulated processor against the datasheets: for each group of
// opcodes, bytes at 0000 and a state before, then the state after the
// steps; then what it knows and does not, and the runs that find code.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulate/cdp1802.h"
#include "emulate/discovery.h"
#include "isa/instruction_decoder.h"
#include "test_support.h"
#include "text/text_format.h"

namespace tarnwick {
namespace {

struct Machine {
    std::unique_ptr<ByteImage> image = std::make_unique<ByteImage>();
    std::vector<ImageRun> runs;
    std::unique_ptr<LoadedMemory> memory;
};

// Bytes at 0000 from hexadecimal text (spaces aside), and more at the
// addresses given: all the memory the run knows, from 0000 up.
std::unique_ptr<Machine> Load(std::string_view hex, const std::map<std::uint16_t, std::uint8_t>& more = {}) {
    auto machine = std::make_unique<Machine>();
    std::int32_t length = 0;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        (*machine->image)[static_cast<std::size_t>(length++)] =
            static_cast<std::uint8_t>(HexDigitValue(hex[i]) * 16 + HexDigitValue(hex[i + 1]));
        i += 2;
    }
    for (const auto& [address, value] : more) {
        (*machine->image)[address] = value;
        length = std::max<std::int32_t>(length, address + 1);
    }
    machine->runs = {{0, length}};
    machine->memory = std::make_unique<LoadedMemory>(*machine->image, machine->runs, 0);
    return machine;
}

struct Before {
    std::uint8_t d = 0;
    std::uint8_t df = 0;
    unsigned x = 0;
    std::map<unsigned, std::uint16_t> registers{};  // R0 is 0000 unless set
    std::map<std::uint16_t, std::uint8_t> memory{};  // besides the bytes at 0000
};

struct After {
    std::uint8_t d;
    std::uint8_t df;
    unsigned x;
    unsigned p;
    std::map<unsigned, std::uint16_t> registers{};
    std::map<std::uint16_t, std::uint8_t> memory{};
    bool q = false;
    bool ie = true;
};

struct InstructionCase {
    const char* what;
    const char* bytes;
    Before before;
    After after;
    int steps = 1;
    CpuVariant cpu = CpuVariant::Cdp1802;
};

TEST(Emulator, EachInstructionAsTheDatasheetSays) {
    const InstructionCase cases[] = {
        {"LDN", "05", {0, 0, 0, {{5, 0x0010}}, {{0x0010, 0x42}}}, {0x42, 0, 0, 0, {{0, 1}, {5, 0x0010}}}},
        {"INC and DEC carry between the halves", "17 28", {0, 0, 0, {{7, 0x00FF}, {8, 0x0100}}},
         {0, 0, 0, 0, {{7, 0x0100}, {8, 0x00FF}}}, 2},
        {"BR", "30 20", {}, {0, 0, 0, 0, {{0, 0x0020}}}},
        {"BZ taken", "32 20", {0x00}, {0, 0, 0, 0, {{0, 0x0020}}}},
        {"BZ not taken", "32 20", {0x01}, {1, 0, 0, 0, {{0, 0x0002}}}},
        {"BDF and BNF", "33 20", {0, 1}, {0, 1, 0, 0, {{0, 0x0020}}}},
        {"SKP", "38", {}, {0, 0, 0, 0, {{0, 0x0002}}}},
        {"B1 with EF1 low (seed 0)", "34 20", {}, {0, 0, 0, 0, {{0, 0x0002}}}},
        {"LDA", "45", {0, 0, 0, {{5, 0x0010}}, {{0x0010, 0x99}}}, {0x99, 0, 0, 0, {{5, 0x0011}}}},
        {"STR", "55", {0x9A, 0, 0, {{5, 0x3000}}}, {0x9A, 0, 0, 0, {}, {{0x3000, 0x9A}}}},
        {"IRX and OUT", "E2 60 61", {0, 0, 0, {{2, 0x3000}}}, {0, 0, 2, 0, {{2, 0x3002}}}, 3},
        {"INP reads the schedule into D and memory", "E2 69", {0x55, 0, 0, {{2, 0x3000}}},
         {0x00, 0, 2, 0, {{2, 0x3000}}, {{0x3000, 0x00}}}, 2},
        {"RET", "E2 70", {0, 0, 0, {{2, 0x3000}}, {{0x3000, 0x23}}}, {0, 0, 2, 3, {{2, 0x3001}}}, 2},
        {"DIS", "E2 71", {0, 0, 0, {{2, 0x3000}}, {{0x3000, 0x23}}}, {0, 0, 2, 3, {{2, 0x3001}}, {}, false, false},
         2},
        {"LDXA and STXD", "E2 72 73", {0, 0, 0, {{2, 0x3000}}, {{0x3000, 0x77}}},
         {0x77, 0, 2, 0, {{2, 0x3000}}, {{0x3001, 0x77}}}, 3},
        {"ADC with a carry", "E2 74", {0xFF, 1, 0, {{2, 0x3000}}, {{0x3000, 0x01}}}, {0x01, 1, 2, 0, {}}, 2},
        {"SDB: memory minus D with a borrow", "E2 75", {0x01, 0, 0, {{2, 0x3000}}, {{0x3000, 0x05}}},
         {0x03, 1, 2, 0, {}}, 2},
        {"SHRC", "76", {0x81, 1}, {0xC0, 1, 0, 0, {}}},
        {"SMB: D minus memory with a borrow", "E2 77", {0x05, 0, 0, {{2, 0x3000}}, {{0x3000, 0x05}}},
         {0xFF, 0, 2, 0, {}}, 2},
        {"MARK", "E5 79", {0, 0, 0, {{2, 0x3000}}}, {0, 0, 0, 0, {{2, 0x2FFF}}, {{0x3000, 0x50}}}, 2},
        {"SAV after MARK", "E5 79 E2 78", {0, 0, 0, {{2, 0x3000}}}, {0, 0, 2, 0, {}, {{0x2FFF, 0x50}}}, 4},
        {"SEQ and REQ", "7B", {}, {0, 0, 0, 0, {}, {}, true}},
        {"ADCI, SDBI, SHLC, SMBI", "7C 10 7D 30 7E 7F 01", {0x05, 1}, {0x31, 1, 0, 0, {}}, 4},
        {"GLO, GHI, PLO, PHI", "87 B8 97 A8", {0, 0, 0, {{7, 0x1234}}}, {0x12, 0, 0, 0, {{8, 0x3412}}}, 4},
        {"LBR", "C0 12 34", {}, {0, 0, 0, 0, {{0, 0x1234}}}},
        {"LBZ not taken", "C2 12 34", {0x01}, {1, 0, 0, 0, {{0, 0x0003}}}},
        {"LSKP", "C8", {}, {0, 0, 0, 0, {{0, 0x0003}}}},
        {"LSZ taken", "CE", {0x00}, {0, 0, 0, 0, {{0, 0x0003}}}},
        {"LSNZ not taken", "C6", {0x00}, {0, 0, 0, 0, {{0, 0x0001}}}},
        {"NOP", "C4", {}, {0, 0, 0, 0, {{0, 0x0001}}}},
        {"SEP and SEX", "E5 D3", {0, 0, 0, {{3, 0x0040}}}, {0, 0, 5, 3, {{3, 0x0040}}}, 2},
        {"LDX, OR, AND, XOR", "E2 F0 F1 F2 F3", {0, 0, 0, {{2, 0x0010}}, {{0x0010, 0x3C}}},
         {0x00, 0, 2, 0, {}}, 5},
        {"ADD carries", "E2 F4", {0x80, 0, 0, {{2, 0x3000}}, {{0x3000, 0x80}}}, {0x00, 1, 2, 0, {}}, 2},
        {"SD: memory minus D", "E2 F5", {0x20, 0, 0, {{2, 0x3000}}, {{0x3000, 0x10}}}, {0xF0, 0, 2, 0, {}}, 2},
        {"SHR", "F6", {0x03}, {0x01, 1, 0, 0, {}}},
        {"SM: D minus memory", "E2 F7", {0x20, 0, 0, {{2, 0x3000}}, {{0x3000, 0x10}}}, {0x10, 1, 2, 0, {}}, 2},
        {"LDI, ORI, ANI, XRI", "F8 0F F9 30 FA 3C FB FF", {}, {0xC3, 0, 0, 0, {}}, 4},
        {"ADI, SDI", "F8 10 FC F0 FD 05", {}, {0x05, 1, 0, 0, {}}, 3},
        {"SHL, SMI", "F8 81 FE FF 03", {}, {0xFF, 0, 0, 0, {}}, 3},
        {"DBNZ", "68 27 00 20", {0, 0, 0, {{7, 0x0002}}}, {0, 0, 0, 0, {{0, 0x0020}, {7, 0x0001}}}, 1,
         CpuVariant::Cdp1804A},
        {"RLDI, RSXD, RLXA, RNX", "68 C7 12 34 E2 68 A7 60 68 68 68 B8", {0, 0, 0, {{2, 0x3000}}},
         {0, 0, 2, 0, {{7, 0x1234}, {8, 0x1234}, {2, 0x1234}}, {{0x3000, 0x34}, {0x2FFF, 0x12}}}, 6,
         CpuVariant::Cdp1804},
        {"SCAL and SRET", "E2 68 86 00 10", {0, 0, 0, {{2, 0x3000}, {6, 0xABCD}}, {{0x0010, 0x68}, {0x0011, 0x96}}},
         {0, 0, 2, 0, {{0, 0x0005}, {6, 0xABCD}, {2, 0x3000}}}, 3, CpuVariant::Cdp1804},
        {"DADD, DSM, DADI", "E2 68 F4 68 F7 68 FC 19", {0x19, 0, 0, {{2, 0x0020}}, {{0x0020, 0x28}}},
         {0x38, 0, 2, 0, {}}, 4, CpuVariant::Cdp1804A},
    };
    for (const InstructionCase& test : cases) {
        SCOPED_TRACE(test.what);
        std::unique_ptr<Machine> machine = Load(test.bytes, test.before.memory);
        Cdp1802 run(*machine->memory, test.cpu);
        CpuState& state = run.State();
        state.Set(0, 0);
        state.d = Known8::Of(test.before.d);
        state.df = Known8::Of(test.before.df);
        state.x = test.before.x;
        for (const auto& [n, value] : test.before.registers) {
            state.Set(n, value);
        }
        Schedule schedule(0);
        StepRecord record;
        for (int step = 0; step < test.steps; ++step) {
            ASSERT_EQ(run.Step(schedule, record, static_cast<std::uint64_t>(step) + 1), StepEnd::Ran) << "step " << step;
        }
        const CpuState& after = run.State();
        EXPECT_EQ(after.d, Known8::Of(test.after.d));
        EXPECT_EQ(after.df, Known8::Of(test.after.df));
        EXPECT_EQ(after.x, test.after.x);
        EXPECT_EQ(after.p, test.after.p);
        EXPECT_EQ(after.q, test.after.q);
        EXPECT_EQ(after.ie, test.after.ie);
        for (const auto& [n, value] : test.after.registers) {
            EXPECT_TRUE(after.Known(n)) << "R" << n;
            EXPECT_EQ(HexWord(after.Value(n)), HexWord(value)) << "R" << n;
        }
        for (const auto& [address, value] : test.after.memory) {
            EXPECT_EQ(run.Read(address), Known8::Of(value)) << HexWord(address);
        }
    }
}

// Runs a program from 0000 (P = X = R0) until it idles.
Cdp1802 RunToIdle(const Machine& machine) {
    Cdp1802 cpu(*machine.memory, CpuVariant::Cdp1802);
    cpu.State().Set(0, 0);
    cpu.State().ie = false;
    Schedule schedule(0);
    StepRecord record;
    for (std::uint64_t step = 1; step < 1000; ++step) {
        const StepEnd end = cpu.Step(schedule, record, step);
        if (end != StepEnd::Ran) {
            EXPECT_EQ(end, StepEnd::Idle) << "at " << HexWord(record.address);
            break;
        }
    }
    return cpu;
}

// DBNZ on a counter the run does not know asks for both ways, and goes
// the way it is told when the step is taken again from the state before it,
// as the runs that find code take it.
TEST(Emulator, DbnzOnAnUnknownCounterGoesBothWays) {
    const std::unique_ptr<Machine> machine = Load("68 27 00 10 7A");  // DBNZ R7, 0010; REQ
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "not taken");
        Cdp1802 cpu(*machine->memory, CpuVariant::Cdp1804A);
        cpu.State().Set(0, 0);
        const CpuState before = cpu.State();
        Schedule schedule(0);
        StepRecord record;
        ASSERT_EQ(cpu.Step(schedule, record, 1), StepEnd::Choose);
        EXPECT_EQ(record.choose, kAnyCondition);
        cpu.State() = before;
        cpu.ForceCondition(taken);
        ASSERT_EQ(cpu.Step(schedule, record, 1), StepEnd::Ran);
        EXPECT_EQ(cpu.State().Value(0), taken ? 0x0010 : 0x0004);
        EXPECT_FALSE(cpu.State().Known(7));
    }
    // A known counter decides by itself: 0001 counts down to 0 and falls through.
    Cdp1802 cpu(*machine->memory, CpuVariant::Cdp1804A);
    cpu.State().Set(0, 0);
    cpu.State().Set(7, 1);
    Schedule schedule(0);
    StepRecord record;
    ASSERT_EQ(cpu.Step(schedule, record, 1), StepEnd::Ran);
    EXPECT_EQ(cpu.State().Value(0), 0x0004);
    EXPECT_EQ(cpu.State().Value(7), 0x0000);
}

// Small programs whose results are known: a loop that sums a table, and a
// routine called by SEP that comes back by SEP.
TEST(Emulator, ProgramsComputeWhatTheyShould) {
    // 0000: R5 = 0020, R6 = 3000, R7.0 = 4, R8.0 = 0; X = 5; loop: R8.0 +=
    // M(R5), R5 += 1, until R7.0 counts down to 0; M(R6) = R8.0; IDL.
    const std::unique_ptr<Machine> sum = Load("F800 B5 A8 F820 A5 F830 B6 F800 A6 F804 A7 E5 88 F4 A8 60 27 87 3A11 88 56 00",
                                              {{0x20, 0x01}, {0x21, 0x02}, {0x22, 0x03}, {0x23, 0x04}});
    const Cdp1802 summed = RunToIdle(*sum);
    EXPECT_EQ(summed.Read(0x3000), Known8::Of(0x0A));
    EXPECT_EQ(summed.State().Value(7), 0x0000);

    // R3 = 0010; SEP R3; the routine loads 42 and returns by SEP R0.
    const std::unique_ptr<Machine> call = Load("F800 B3 F810 A3 D3 00", {{0x10, 0xF8}, {0x11, 0x42}, {0x12, 0xD0}});
    const Cdp1802 called = RunToIdle(*call);
    EXPECT_EQ(called.State().d, Known8::Of(0x42));
    EXPECT_EQ(called.State().p, 0u);
    EXPECT_EQ(called.State().Value(3), 0x0013);
}

// A processor at 0000 with P = X = R0, interrupts off, and R5 = 2000 (where
// nothing is loaded).
Cdp1802 AtZero(const Machine& machine) {
    Cdp1802 cpu(*machine.memory, CpuVariant::Cdp1802);
    cpu.State().Set(0, 0);
    cpu.State().Set(5, 0x2000);
    cpu.State().ie = false;
    return cpu;
}

// What a run does not know it says so, bit by bit, and where a step depends
// on it the run must choose, or cannot go on.
TEST(Emulator, KnowsWhatItDoesNotKnow) {
    struct Case {
        const char* what;
        const char* bytes;  // at 0000; R5 = 2000 (not loaded), R6 = 0040 with its low nibble unknown
        StepEnd end;        // of the last step
        int steps;
        unsigned choose = kAnyCondition;
    };
    const Case cases[] = {
        {"a byte from memory nothing loaded is unknown, and so is D = 0", "45 32 00", StepEnd::Choose, 2},
        {"a known 1 bit says D is not 0", "45 F9 01 32 00", StepEnd::Ran, 3},
        {"a read through a register with four unknown bits chooses among its values", "06", StepEnd::Choose, 1, 6},
        {"code outside the loaded bytes cannot be fetched", "D5", StepEnd::Unknown, 2},
        {"IDL with interrupts off waits for ever", "00", StepEnd::Idle, 1},
        {"68 is no instruction of the CDP1802", "68 C7 12 34", StepEnd::Undefined, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::unique_ptr<Machine> machine = Load(test.bytes);
        Cdp1802 cpu = AtZero(*machine);
        CpuState& state = cpu.State();
        state.Set(6, 0x0040);
        state.low[6].mask = 0xF0;
        Schedule schedule(0);
        StepRecord record;
        StepEnd end = StepEnd::Ran;
        for (int step = 1; step <= test.steps; ++step) {
            end = cpu.Step(schedule, record, static_cast<std::uint64_t>(step));
        }
        EXPECT_EQ(end, test.end);
        if (end == StepEnd::Choose) {
            EXPECT_EQ(record.choose, test.choose);
        }
        EXPECT_FALSE(cpu.CanWake());
    }

    // A store the run cannot place may have changed any byte it wrote: it
    // knows none of them any more, and goes on.
    const std::unique_ptr<Machine> stores = Load("F8 11 55 45 A7 57 7B");
    Cdp1802 storing = AtZero(*stores);
    Schedule plain(0);
    StepRecord stored;
    for (std::uint64_t step = 1; step <= 6; ++step) {
        ASSERT_EQ(storing.Step(plain, stored, step), StepEnd::Ran) << "step " << step;
        if (step == 4) {
            EXPECT_EQ(storing.State().d, Known8::Of(0x11));  // read back what STR wrote
        }
    }
    EXPECT_FALSE(storing.Read(0x2000).Known());
    EXPECT_TRUE(storing.State().q);

    // ANI keeps what it clears known: the high nibble of an unknown byte.
    const std::unique_ptr<Machine> masked = Load("45 FA 0F F9 C0");
    Cdp1802 cpu = AtZero(*masked);
    Schedule schedule(0);
    StepRecord record;
    for (std::uint64_t step = 1; step <= 3; ++step) {
        ASSERT_EQ(cpu.Step(schedule, record, step), StepEnd::Ran);
    }
    EXPECT_EQ(cpu.State().d.mask, 0xF0);
    EXPECT_EQ(cpu.State().d.value, 0xC0);
}

// Runs end within their bounds on a program that never stops, and find the
// code a choice reaches: here both ways of a branch on a byte nothing loaded.
TEST(Emulator, DiscoveryEndsAndFollowsEveryChoice) {
    const std::unique_ptr<Machine> forever = Load("30 00");
    const InstructionSet& set = InstructionSetFor(CpuVariant::Cdp1802);
    DiscoveryLimits limits;
    limits.steps = 5000;
    const Discovered looped = Discover(*forever->image, forever->runs, 0, set, {{0, 0, 0, true}}, {}, limits);
    EXPECT_LE(looped.steps, 5000u);
    EXPECT_TRUE(looped.executed[0]);

    // 0000: R5 = 2000; LDA R5; BZ 0010; SEQ; IDL ... 0010: REQ; IDL.
    const std::unique_ptr<Machine> branch = Load("F820 B5 F800 A5 45 32 10 7B 00", {{0x10, 0x7A}, {0x11, 0x00}});
    const Discovered both = Discover(*branch->image, branch->runs, 0, set, {{0, 0, 0, true}}, {});
    EXPECT_TRUE(both.executed[0x09]);  // SEQ, the branch not taken
    EXPECT_TRUE(both.executed[0x10]);  // REQ, the branch taken
    EXPECT_FALSE(both.executed[0x0B]);
}

}  // namespace
}  // namespace tarnwick
