#include "trace/machine_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "isa/instruction_decoder.h"
#include "trace/byte_map.h"

namespace tarnwick {
namespace {

using Registers = std::vector<std::pair<unsigned, std::optional<std::uint16_t>>>;

struct StateCase {
    const char* name;
    std::vector<std::uint8_t> bytes;  // at 0000, run straight through
    std::optional<unsigned> p;        // at the start
    std::optional<unsigned> x;
    std::optional<std::uint8_t> d;    // after the last instruction
    Registers registers;              // after it: known values, or not known
    std::optional<unsigned> xAfter;
    std::optional<unsigned> pAfter;
};

// Runs the bytes as the walk does: the program counter's register holds the
// address of the next instruction before each one runs.
MachineState RunBytes(const StateCase& test, CpuVariant cpu) {
    auto image = std::make_unique<ByteImage>();
    image->fill(0);
    std::copy(test.bytes.begin(), test.bytes.end(), image->begin());
    const std::vector<ImageRun> runs = {{0, static_cast<std::int32_t>(test.bytes.size())}};
    ByteMap memory(*image, runs, 0, InstructionSetFor(cpu));
    MachineState state;
    if (test.p) {
        state.SetProgramCounter(*test.p);
    }
    state.SetX(test.x);
    for (std::int32_t position = 0; position < runs[0].end;) {
        const InstructionFacts facts = memory.FactsAt(position);
        const auto address = static_cast<std::uint16_t>(position);
        position += facts.length;
        state.SetProgramCounterValue(static_cast<std::uint16_t>(position));
        state.Apply(facts, address, memory.Memory(), cpu);
    }
    return state;
}

TEST(MachineState, FollowsDRegistersXAndP) {
    const StateCase cases[] = {
        {"address load", {0xF8, 0x12, 0xB5, 0xF8, 0x34, 0xA5}, 0, 0, 0x34, {{5, 0x1234}}, 0, 0},
        {"arithmetic on D", {0xF8, 0x10, 0xF9, 0x03, 0xFA, 0x0F, 0xFB, 0x01, 0xFC, 0x20, 0xFF, 0x02, 0xF6},
         3, 2, 0x10, {}, 2, 3},
        {"input makes D unknown", {0xF8, 0x10, 0x6C}, 3, 2, std::nullopt, {}, 2, 3},
        {"GLO and GHI", {0xF8, 0xAB, 0xB7, 0xF8, 0xCD, 0xA7, 0x97}, 3, 2, 0xAB, {{7, 0xABCD}}, 2, 3},
        // LDN R5 with R5 at the image's own byte 07: D is that byte.
        {"load through a known pointer", {0xF8, 0x00, 0xB5, 0xF8, 0x07, 0xA5, 0x05, 0x5A}, 0, 0, 0x5A,
         {{5, 0x0007}}, 0, 0},
        // A counting register is not known after one pass; the program
        // counter is known at every step (INC R3 here steps past the byte
        // after it: R3 is 0007).
        {"INC of a register, and of P", {0xF8, 0x00, 0xB5, 0xA5, 0x15, 0x13}, 3, 2, 0x00,
         {{5, std::nullopt}, {3, 0x0007}}, 2, 3},
        {"SEX", {0xE7}, 3, 2, std::nullopt, {}, 7, 3},
        // MARK: X becomes P and the stack pointer moves.
        {"MARK", {0xF8, 0x00, 0xB2, 0xA2, 0x79}, 3, 2, 0x00, {{2, std::nullopt}}, 3, 3},
        // IRX with X unknown: any register may have moved.
        {"IRX with X unknown", {0xF8, 0x00, 0xB5, 0xA5, 0x60}, 3, std::nullopt, 0x00, {{5, std::nullopt}},
         std::nullopt, 3},
        {"IRX moves R(X) only", {0xF8, 0x00, 0xB5, 0xA5, 0xE2, 0x60}, 3, 2, 0x00, {{5, 0x0000}, {2, std::nullopt}},
         2, 3},
    };
    for (const StateCase& test : cases) {
        SCOPED_TRACE(test.name);
        const MachineState state = RunBytes(test, CpuVariant::Cdp1802);
        EXPECT_EQ(state.D(), test.d);
        for (const auto& [n, value] : test.registers) {
            EXPECT_EQ(state.Value(n), value) << "R" << n;
        }
        EXPECT_EQ(state.X(), test.xAfter);
        EXPECT_EQ(state.ProgramCounter(), test.pAfter);
    }
}

// A byte stored through a register is read back through it while the
// register points there, whether or not the path knows where that is (R2
// is not known here): pushed and added back, pushed by STXD and read after
// IRX. A store through another register, a register set anew or stepped
// away, or another byte put there forgets it; a step away and back does not.
TEST(MachineState, ReadsBackWhatItStoredThroughARegister) {
    const StateCase cases[] = {
        {"STR then ADD", {0xF8, 0x08, 0x52, 0xF8, 0x05, 0xF4}, 3, 2, 0x0D, {}, 2, 3},
        {"STXD, IRX, LDX", {0xF8, 0x21, 0x73, 0xF8, 0x00, 0x60, 0xF0}, 3, 2, 0x21, {}, 2, 3},
        {"a step away and back", {0xF8, 0x08, 0x52, 0x12, 0x22, 0xF0}, 3, 2, 0x08, {}, 2, 3},
        {"LDN through it", {0xF8, 0x08, 0x52, 0xF8, 0x00, 0x02}, 3, 2, 0x08, {}, 2, 3},
        {"a store through another register", {0xF8, 0x08, 0x52, 0x55, 0xF8, 0x05, 0xF4}, 3, 2, std::nullopt, {},
         2, 3},
        {"the register set anew", {0xF8, 0x08, 0x52, 0xA2, 0xF0}, 3, 2, std::nullopt, {}, 2, 3},
        {"a step away", {0xF8, 0x08, 0x52, 0x12, 0xF0}, 3, 2, std::nullopt, {}, 2, 3},
        // SAV puts T there, INP the input byte: neither is the byte stored.
        {"SAV over it", {0xF8, 0x08, 0x52, 0x78, 0xF0}, 3, 2, std::nullopt, {}, 2, 3},
        {"INP over it", {0xF8, 0x08, 0x52, 0x6A, 0xF0}, 3, 2, std::nullopt, {}, 2, 3},
    };
    for (const StateCase& test : cases) {
        SCOPED_TRACE(test.name);
        const MachineState state = RunBytes(test, CpuVariant::Cdp1802);
        EXPECT_EQ(state.D(), test.d);
    }
}

// The 68 page as the processor runs it: RLDI loads a register; RLXA loads
// one from the two bytes R(X) points to, and R(X), which counts, is not
// known after it; DBNZ counts down, so its register is not known either.
TEST(MachineState, FollowsThe68Page) {
    const StateCase rldi{"RLDI", {0x68, 0xC5, 0x12, 0x34}, 3, 2, std::nullopt, {{5, 0x1234}}, 2, 3};
    const MachineState loaded = RunBytes(rldi, CpuVariant::Cdp1804A);
    EXPECT_EQ(loaded.Value(5), 0x1234);
    // R7 = 0009, SEX R7, RLXA R5: R5 takes the image's E2 E2 at 0009
    // (two SEX R2, run next).
    const StateCase rlxa{
        "RLXA", {0xF8, 0x00, 0xB7, 0xF8, 0x09, 0xA7, 0xE7, 0x68, 0x65, 0xE2, 0xE2}, 3, 2, 0x09, {}, 2, 3};
    const MachineState read = RunBytes(rlxa, CpuVariant::Cdp1804A);
    EXPECT_FALSE(read.Value(7));
    EXPECT_EQ(read.Value(5), 0xE2E2);
    const StateCase dbnz{"DBNZ", {0x68, 0xC7, 0x00, 0x05, 0x68, 0x27, 0x00, 0x00}, 3, 2, std::nullopt, {}, 2, 3};
    const MachineState counted = RunBytes(dbnz, CpuVariant::Cdp1804A);
    EXPECT_FALSE(counted.Value(7));
    EXPECT_EQ(counted.X(), 2u);
    EXPECT_EQ(counted.ProgramCounter(), 3u);
}

// Where two paths meet, what both know stays known.
TEST(MachineState, MeetKeepsWhatBothKnow) {
    MachineState a;
    MachineState b;
    a.Set(4, 0x1234);
    b.Set(4, 0x1234);
    a.Set(5, 0x2000);
    b.Set(5, 0x2001);
    a.SetX(2);
    b.SetX(2);
    a.Meet(b);
    EXPECT_EQ(a.Value(4), 0x1234);
    EXPECT_FALSE(a.Value(5));  // the high bytes agree, the low ones not
    EXPECT_EQ(a.X(), 2u);
    b.SetX(3);
    a.Meet(b);
    EXPECT_FALSE(a.X());
    a.SetD(0x12);
    b.SetD(0x13);
    a.SetProgramCounter(0);
    b.SetProgramCounter(0);
    a.Meet(b);
    EXPECT_FALSE(a.D());
    EXPECT_EQ(a.ProgramCounter(), 0u);
}

// A path that knows all a state kept at an instruction knows (and perhaps
// more) finds nothing new there; one that knows less or otherwise does.
TEST(MachineState, WithinTellsWhetherAPathBringsAnythingNew) {
    MachineState kept;
    kept.Set(7, 0x0434);
    kept.SetProgramCounter(0);
    MachineState more = kept;
    more.SetD(0x55);
    more.SetX(2);
    EXPECT_TRUE(kept.Within(kept));
    EXPECT_TRUE(kept.Within(more));
    EXPECT_FALSE(more.Within(kept));
    MachineState other = kept;
    other.Set(7, 0x045E);
    EXPECT_FALSE(kept.Within(other));
    MachineState met = kept;
    met.Meet(other);
    EXPECT_TRUE(met.Within(kept));
    EXPECT_TRUE(met.Within(other));
    EXPECT_EQ(met.Value(7), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
