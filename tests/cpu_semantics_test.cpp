// The trace and the emulated processor run one description of what each
// instruction does. These check, for every opcode of the CDP1802 and the
// 68 page, that the opcode tables' columns say what the processor does,
// and that whatever the trace makes of a run it only partly knows is true
// of the run itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emulate/cdp1802.h"
#include "isa/instruction_decoder.h"
#include "trace/byte_map.h"
#include "trace/machine_state.h"

namespace tarnwick {
namespace {

// The image the runs fetch from: its first bytes hold the instruction under
// test, the rest random bytes, which run on as random instructions.
constexpr std::int32_t kImageBytes = 0x1000;
constexpr std::uint16_t kStart = 0x0800;

// An opcode, and behind the 68 prefix its second byte.
struct Opcode {
    std::uint8_t first;
    std::optional<std::uint8_t> second;

    std::string Text() const {
        std::ostringstream text;
        text << std::hex << std::uppercase << int{first};
        if (second) {
            text << " " << int{*second};
        }
        return text.str();
    }
};

// Every opcode the variant defines.
std::vector<Opcode> DefinedOpcodes(CpuVariant variant) {
    std::vector<Opcode> opcodes;
    auto image = std::make_unique<ByteImage>();
    for (unsigned first = 0; first < 256; ++first) {
        (*image)[0] = static_cast<std::uint8_t>(first);
        for (unsigned second = 0; second < 256; ++second) {
            (*image)[1] = static_cast<std::uint8_t>(second);
            if (!DecodeInstruction(*image, 0, 0, InstructionSetFor(variant)).facts.name.empty()) {
                const bool page68 = first == 0x68 && variant != CpuVariant::Cdp1802;
                opcodes.push_back({static_cast<std::uint8_t>(first),
                                   page68 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(second))
                                          : std::nullopt});
                if (!page68) {
                    break;
                }
            }
        }
    }
    return opcodes;
}

class Runs {
public:
    Runs(CpuVariant variant, std::uint32_t seed)
        : variant_(variant), random_(seed), image_(std::make_unique<ByteImage>()) {}

    // Random bytes with the opcode at kStart.
    void NewImage(const Opcode& opcode) {
        for (std::int32_t k = 0; k < kImageBytes; ++k) {
            (*image_)[static_cast<std::size_t>(k)] = Byte();
        }
        (*image_)[kStart] = opcode.first;
        if (opcode.second) {
            (*image_)[kStart + 1] = *opcode.second;
        }
    }

    // A state the processor knows all of, P at kStart; half the registers
    // point into the image.
    CpuState KnownState() {
        CpuState state;
        state.d = Known8::Of(Byte());
        state.df = Known8::Of(Byte() & 1u);
        state.t = Known8::Of(Byte());
        state.q = (Byte() & 1u) != 0;
        state.ie = false;  // no interrupt between the steps
        for (unsigned r = 0; r < 16; ++r) {
            const auto high = static_cast<std::uint8_t>((Byte() & 1u) ? Byte() & 0x0Fu : Byte());
            state.high[r] = Known8::Of(high);
            state.low[r] = Known8::Of(Byte());
        }
        state.x = Byte() & 0xFu;
        state.p = Byte() & 0xFu;
        state.Set(state.p, kStart);
        return state;
    }

    // What the trace knows of state: each register, D, DF and X with
    // chance 3 in 4, P with chance 4 in 5 (where P is not known, nor is its
    // register: the trace cannot tell it from the others); a known low
    // half and D may be one of a few values instead.
    MachineState PartOf(const CpuState& state) {
        MachineState machine;
        const bool knowsP = Byte() % 5 != 0;
        for (unsigned r = 0; r < 16; ++r) {
            if (Byte() % 4 != 0 && (knowsP || r != state.p)) {
                machine.Set(r, state.Value(r));
            }
        }
        if (Byte() % 4 != 0) {
            machine.SetD(state.d.value);
        }
        // Where paths met, a few values, the processor's among them.
        for (unsigned r = 0; r < 16; ++r) {
            if (machine.Value(r) && r != state.p && Byte() % 8 == 0) {
                machine.SetHalfValues(r, false, {state.low[r].value, Byte(), Byte()});
            }
        }
        if (Byte() % 4 == 0) {
            machine.SetDValues({state.d.value, Byte(), Byte(), Byte()});
        }
        if (Byte() % 4 != 0) {
            machine.SetDf(state.df.value != 0);
        }
        if (Byte() % 4 != 0) {
            machine.SetX(state.x);
        }
        if (knowsP) {
            machine.SetProgramCounter(state.p);
            machine.Set(state.p, kStart);
        }
        return machine;
    }

    const ByteImage& Image() const { return *image_; }
    CpuVariant Variant() const { return variant_; }

private:
    std::uint8_t Byte() { return static_cast<std::uint8_t>(random_()); }

    CpuVariant variant_;
    std::mt19937 random_;
    std::unique_ptr<ByteImage> image_;
};

// Whether every bit the trace knows is the processor's, where the processor
// computed it (a byte read from outside the image it does not know; the
// trace, running a few values one by one, may know more of what follows).
bool Vouched(Known8 trace, Known8 cpu) { return ((trace.value ^ cpu.value) & trace.mask & cpu.mask) == 0; }

// Whether a few values the trace holds include the processor's.
bool Among(const std::vector<std::uint8_t>& values, Known8 cpu) {
    return values.empty() || !cpu.Known() || std::find(values.begin(), values.end(), cpu.value) != values.end();
}

// What the trace got wrong after a step, if anything.
std::string Disagreement(const MachineState& trace, const CpuState& cpu) {
    std::ostringstream text;
    for (unsigned r = 0; r < 16; ++r) {
        if (!Vouched(trace.HighBits(r), cpu.high[r]) || !Vouched(trace.LowBits(r), cpu.low[r]) ||
            !Among(trace.HalfValues(r, true), cpu.high[r]) || !Among(trace.HalfValues(r, false), cpu.low[r])) {
            // The trace's halves as value/known bits, against the processor's value.
            text << "R" << r << std::hex << " (" << int{trace.HighBits(r).value} << "/" << int{trace.HighBits(r).mask}
                 << " " << int{trace.LowBits(r).value} << "/" << int{trace.LowBits(r).mask} << ", not "
                 << cpu.Value(r) << ") " << std::dec;
        }
    }
    const std::vector<std::uint8_t> dValues = trace.DValues();
    if (!Vouched(trace.DBits(), cpu.d) || !Among(dValues, cpu.d)) {
        text << "D" << std::hex << " (" << int{trace.DBits().value} << "/" << int{trace.DBits().mask} << " of "
             << dValues.size() << ", not " << int{cpu.d.value} << "/" << int{cpu.d.mask} << ") " << std::dec;
    }
    if (!Vouched(trace.DfBits(), cpu.df)) {
        text << "DF ";
    }
    if (trace.X() && *trace.X() != cpu.x) {
        text << "X ";
    }
    if (trace.ProgramCounter() && *trace.ProgramCounter() != cpu.p) {
        text << "P ";
    }
    return text.str();
}

// Runs the processor from state for up to steps instructions, and the trace
// beside it on what machine knows, as the walk does: the instruction's
// address is known, the walk takes P from a SEP and the way a branch went.
// True when the first instruction ran; a failure names the opcodes.
bool RunBeside(const Runs& runs, CpuState state, MachineState machine, int steps, const Opcode& first) {
    const std::vector<ImageRun> loaded = {{0, kImageBytes}};
    const LoadedMemory memory(runs.Image(), loaded, 0);
    ByteMap map(runs.Image(), loaded, 0, InstructionSetFor(runs.Variant()));
    Cdp1802 cpu(memory, runs.Variant());
    cpu.State() = state;
    Schedule world(0);
    std::string ran;
    for (int step = 0; step < steps; ++step) {
        const CpuState before = cpu.State();
        const std::uint16_t address = before.Value(before.p);
        if (address + 4 >= kImageBytes) {
            return step > 0;
        }
        const InstructionFacts facts = map.FactsAt(address);
        if (facts.name.empty() || facts.name == "IDL") {
            return step > 0;
        }
        if (!machine.ProgramCounter() && (facts.number & 0xFu) == before.p && facts.operand != OperandKind::None &&
            facts.operand != OperandKind::Immediate && facts.operand != OperandKind::Port) {
            // The trace cannot tell the program counter's register from the
            // others: a path that names it goes where the walk cannot follow.
            return step > 0;
        }
        const bool movesX = facts.change == RegisterChange::XUp || facts.change == RegisterChange::XDown ||
                            facts.change == RegisterChange::ReturnXP;
        if (!machine.X() && before.x == before.p && (facts.memory == MemoryAt::X || movesX || facts.page68)) {
            // Where the walk does not know X it takes it for another
            // register than P: the byte after is no operand of OUT or RET.
            return step > 0;
        }
        for (std::int32_t k = 0; k < facts.length; ++k) {
            if (cpu.Written(static_cast<std::uint16_t>(address + k))) {
                return step > 0;  // code the program wrote: the walk reads the image's
            }
        }
        StepRecord record;
        if (cpu.Step(world, record, static_cast<std::uint64_t>(step) + 1) != StepEnd::Ran) {
            return step > 0;
        }
        ran += std::string(ran.empty() ? "" : ", ") + std::string(facts.name.View());
        // A store the trace could not place changes bytes it would read:
        // the trace assumes none does, so the run tells it.
        for (std::uint8_t k = 0; k < record.writes; ++k) {
            map.Memory().Forget(record.written[k]);
        }
        machine.SetProgramCounterValue(static_cast<std::uint16_t>(address + facts.length));
        machine.Apply(facts, address, map.Memory(), runs.Variant());
        const CpuState& after = cpu.State();
        if (facts.flow == Flow::SetProgramCounter) {
            machine.SetProgramCounter(facts.number & 0xFu);
        } else if (facts.change == RegisterChange::ReturnXP) {
            if (!machine.X()) {
                return true;  // the walk goes on only where it knows X and P
            }
            machine.SetProgramCounter(after.p);
        } else if (facts.flow != Flow::Next && machine.ProgramCounter()) {
            if (!after.Known(after.p)) {
                return true;  // nor does the processor know where it went
            }
            machine.Set(*machine.ProgramCounter(), after.Value(after.p));  // the way the branch went
        }
        const std::string wrong = Disagreement(machine, after);
        if (!wrong.empty()) {
            ADD_FAILURE() << "from opcode " << first.Text() << ", after " << ran << ": the trace is wrong about "
                          << wrong;
            return true;
        }
    }
    return true;
}

TEST(CpuSemantics, WhatTheTraceKnowsIsWhatTheProcessorComputes) {
    constexpr int kRunsPerOpcode = 12;
    constexpr int kSteps = 24;
    for (const CpuVariant variant : {CpuVariant::Cdp1802, CpuVariant::Cdp1804A}) {
        Runs runs(variant, variant == CpuVariant::Cdp1802 ? 1802 : 1804);
        int checked = 0;
        const std::vector<Opcode> opcodes = DefinedOpcodes(variant);
        for (const Opcode& opcode : opcodes) {
            bool ran = false;
            for (int k = 0; k < kRunsPerOpcode; ++k) {
                runs.NewImage(opcode);
                const CpuState state = runs.KnownState();
                ran = RunBeside(runs, state, runs.PartOf(state), kSteps, opcode) || ran;
            }
            checked += ran ? 1 : 0;
            // IDL waits for an interrupt, which the runs never raise.
            EXPECT_TRUE(ran || opcode.first == 0x00) << opcode.Text() << " never ran";
        }
        EXPECT_GT(checked, 0);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

// What the opcode tables' columns (D, the registers, memory, the flow) say
// of one step from a state the processor knows all of, against what it
// did: empty where they agree.
std::string TableDisagrees(const InstructionFacts& facts, const CpuState& before, const Cdp1802& cpu,
                           const LoadedMemory& memory) {
    const CpuState& after = cpu.State();
    const unsigned n = facts.number & 0xFu;
    const unsigned x = before.x;
    const unsigned p = before.p;
    const std::uint16_t end = static_cast<std::uint16_t>(before.Value(p) + facts.length);
    const auto byte = static_cast<std::uint8_t>(facts.value);
    const std::uint8_t d = before.d.value;
    std::ostringstream wrong;
    const auto expectBits = [&](Known8 bits) {
        if (after.d != bits) {
            wrong << "D ";
        }
    };
    const auto expectD = [&](unsigned value) { expectBits(Known8::Of(static_cast<std::uint8_t>(value))); };
    switch (facts.d) {
        case DValue::Keep: expectD(d); break;
        case DValue::Unknown: break;
        case DValue::Byte: expectD(byte); break;
        case DValue::Low: expectD(before.low[n].value); break;
        case DValue::High: expectD(before.high[n].value); break;
        case DValue::Memory: expectBits(memory.At(before.Value(n))); break;
        case DValue::MemoryX: expectBits(memory.At(before.Value(x))); break;
        case DValue::OrByte: expectD(d | byte); break;
        case DValue::AndByte: expectD(d & byte); break;
        case DValue::XorByte: expectD(d ^ byte); break;
        case DValue::AddByte: expectD(d + byte); break;
        case DValue::ByteMinusD: expectD(byte - d); break;
        case DValue::DMinusByte: expectD(d - byte); break;
        case DValue::ShiftRight: expectD(d >> 1); break;
        case DValue::ShiftLeft: expectD(d << 1); break;
    }
    // Registers other than P the column says nothing of keep their values.
    std::uint16_t changes = 0;
    const auto expectR = [&](unsigned r, std::uint16_t value) {
        changes = static_cast<std::uint16_t>(changes | (1u << r));
        if (r != p && after.Value(r) != value) {
            wrong << "R" << r << " ";
        }
    };
    switch (facts.change) {
        case RegisterChange::None: break;
        case RegisterChange::Increment: expectR(n, static_cast<std::uint16_t>(before.Value(n) + 1)); break;
        case RegisterChange::Decrement: expectR(n, static_cast<std::uint16_t>(before.Value(n) - 1)); break;
        case RegisterChange::PutLow: expectR(n, static_cast<std::uint16_t>((before.Value(n) & 0xFF00u) | d)); break;
        case RegisterChange::PutHigh:
            expectR(n, static_cast<std::uint16_t>((before.Value(n) & 0x00FFu) | (d << 8)));
            break;
        case RegisterChange::SetX:
            if (after.x != n) {
                wrong << "X ";
            }
            break;
        case RegisterChange::SetP:
            if (after.p != n) {
                wrong << "P ";
            }
            break;
        case RegisterChange::XUp:
        case RegisterChange::ReturnXP: expectR(x, static_cast<std::uint16_t>(before.Value(x) + 1)); break;
        case RegisterChange::XDown: expectR(x, static_cast<std::uint16_t>(before.Value(x) - 1)); break;
        case RegisterChange::Mark: expectR(2, static_cast<std::uint16_t>(before.Value(2) - 1)); break;
        case RegisterChange::LoadWord: expectR(n, facts.value); break;
        case RegisterChange::Unknown: changes = 0xFFFF; break;
    }
    for (unsigned r = 0; r < 16; ++r) {
        if (!(changes & (1u << r)) && r != p && after.Value(r) != before.Value(r)) {
            wrong << "R" << r << " (said to stay) ";
        }
    }
    const auto stored = [&](std::uint16_t address, Known8 byte) {
        return cpu.Written(address) && cpu.Read(address) == byte;
    };
    if ((facts.write == MemoryWrite::DAtN && !stored(before.Value(n), before.d)) ||
        (facts.write == MemoryWrite::DAtX && !stored(before.Value(x), before.d)) ||
        (facts.write == MemoryWrite::TAtX && !stored(before.Value(x), after.t)) ||
        (facts.write == MemoryWrite::TAtR2 && !stored(before.Value(2), after.t)) ||
        (facts.write == MemoryWrite::InputAtX && !stored(before.Value(x), after.d))) {
        wrong << "the store ";
    }
    const std::uint16_t to = after.Value(after.p);
    const auto skipped = static_cast<std::uint16_t>(end + facts.skipped);
    bool flows = true;
    switch (facts.flow) {
        case Flow::Next: flows = after.p == p && to == end; break;
        case Flow::Jump: flows = to == facts.value; break;
        case Flow::Branch: flows = to == facts.value || to == end; break;
        case Flow::Skip: flows = to == skipped; break;
        case Flow::MaybeSkip: flows = to == skipped || to == end; break;
        case Flow::Call: flows = to == facts.value; break;
        case Flow::SetProgramCounter: flows = after.p == n; break;
        case Flow::End: break;
    }
    if (!flows) {
        wrong << "the flow ";
    }
    return wrong.str();
}

TEST(CpuSemantics, TheOpcodeTablesSayWhatTheProcessorDoes) {
    constexpr int kStatesPerOpcode = 16;
    for (const CpuVariant variant : {CpuVariant::Cdp1802, CpuVariant::Cdp1804A}) {
        Runs runs(variant, 6502);
        const std::vector<ImageRun> loaded = {{0, kImageBytes}};
        for (const Opcode& opcode : DefinedOpcodes(variant)) {
            for (int k = 0; k < kStatesPerOpcode; ++k) {
                runs.NewImage(opcode);
                const LoadedMemory memory(runs.Image(), loaded, 0);
                const InstructionFacts facts =
                    DecodeInstruction(runs.Image(), kStart, 0, InstructionSetFor(variant)).facts;
                Cdp1802 cpu(memory, variant);
                // P apart from the registers the instruction names or uses
                // (R(N), X, the stack's R2): where they are one, it reads or
                // moves the program counter.
                CpuState before = runs.KnownState();
                while (before.p == (facts.number & 0xFu) || before.x == before.p ||
                       (facts.change == RegisterChange::Mark && before.p == 2)) {
                    before = runs.KnownState();
                }
                cpu.State() = before;
                Schedule world(0);
                StepRecord record;
                const StepEnd end = cpu.Step(world, record, 1);
                if (end != StepEnd::Ran) {
                    EXPECT_TRUE(end == StepEnd::Idle || facts.change == RegisterChange::ReturnXP)
                        << opcode.Text() << " did not run";
                    continue;
                }
                const std::string wrong = TableDisagrees(facts, before, cpu, memory);
                EXPECT_EQ(wrong, "") << facts.name.View() << " (" << opcode.Text() << ")";
                if (!wrong.empty()) {
                    break;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
