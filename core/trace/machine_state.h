// What the trace knows of the processor along one path: D, DF, each half of
// the sixteen registers bit by bit, and X and P, each known or not. An
// instruction does to it what it does on the emulated processor
// (emulate/cdp1802.h), which runs on what the path knows: the two never
// disagree on what an instruction does. It knows nothing of calls: the
// routine model (routine_model.h) reads the bytes after a call before an
// instruction reaches it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "emulate/cdp1802.h"
#include "isa/conventions.h"
#include "isa/instruction_facts.h"

namespace tarnwick {

// Whether an instruction sets the register it names (INC, DEC, LDA, PLO,
// PHI, RLDI).
constexpr bool ChangesRegisterN(RegisterChange change) {
    switch (change) {
        case RegisterChange::Increment:
        case RegisterChange::Decrement:
        case RegisterChange::PutLow:
        case RegisterChange::PutHigh:
        case RegisterChange::LoadWord:
            return true;
        default:
            return false;
    }
}

// Whether the instruction writes register n itself.
constexpr bool WritesRegister(const InstructionFacts& facts, unsigned n) {
    return ChangesRegisterN(facts.change) && (facts.number & 0xFu) == n;
}

// The registers the instruction changes, one bit each, with x the X it
// runs with: the one it names, R(X) where it moves it (every register where
// X is not known), R2 for MARK, every register for the 68 page's others.
constexpr std::uint16_t RegistersWritten(const InstructionFacts& facts, std::optional<unsigned> x) {
    switch (facts.change) {
        case RegisterChange::XUp:
        case RegisterChange::XDown:
        case RegisterChange::ReturnXP:
            return x ? conventions::RegisterBit(*x) : conventions::kAllRegisters;
        case RegisterChange::Mark:
            return conventions::RegisterBit(conventions::kStackPointer);
        case RegisterChange::Unknown:
            return conventions::kAllRegisters;
        default:
            return ChangesRegisterN(facts.change) ? conventions::RegisterBit(facts.number & 0xFu) : 0;
    }
}

// A register half or D may hold one of a few values where paths that knew
// different ones meet (a subcode byte after each of several calls, an
// entry of a table): at most this many, then only the bits they share.
inline constexpr std::size_t kValuesPerRegister = 16;

class MachineState {
public:
    // The state after a reset: P and X are R0, nothing else known.
    static MachineState AfterReset();

    std::optional<std::uint16_t> Value(unsigned n) const;
    // Every value register n can hold, where they are at least two and at
    // most kValuesPerRegister: from the few values of its halves.
    std::vector<std::uint16_t> Values(unsigned n) const;
    // The few values D or a register half can hold, where the path knows
    // them as such (empty where it knows one or only bits).
    std::vector<std::uint8_t> DValues() const { return SetAt(kDSlot); }
    std::vector<std::uint8_t> HalfValues(unsigned n, bool high) const { return SetAt(high ? n : 16 + n); }
    // D or a register half holds one of these (the first one if only one).
    void SetDValues(const std::vector<std::uint8_t>& values) { PutValues(kDSlot, values); }
    void SetHalfValues(unsigned n, bool high, const std::vector<std::uint8_t>& values) {
        PutValues(high ? n : 16 + n, values);
    }
    std::optional<std::uint8_t> D() const { return Whole(d_); }
    // What is known of D, DF and a register's halves, bit by bit.
    Known8 DBits() const { return d_; }
    Known8 DfBits() const { return df_; }
    Known8 HighBits(unsigned n) const { return high_[n]; }
    Known8 LowBits(unsigned n) const { return low_[n]; }
    std::optional<unsigned> ProgramCounter() const { return p_; }
    std::optional<unsigned> X() const { return x_; }
    // X and P are the same register: instructions that read and advance R(X)
    // take their byte from the program.
    bool XIsP() const { return x_ && p_ && *x_ == *p_; }

    void Set(unsigned n, std::uint16_t value);
    void Unset(unsigned n);
    void SetD(std::optional<std::uint8_t> d) {
        ClearSet(kDSlot);
        d_ = d ? Known8::Of(*d) : Known8{};
    }
    void SetDf(std::optional<bool> df) { df_ = Known8::Flag(df.value_or(false), df.has_value()); }
    void SetProgramCounter(unsigned n) { p_ = n; }
    void SetX(std::optional<unsigned> n) { x_ = n; }
    // The program counter's register holds the address of the next byte the
    // program fetches.
    void SetProgramCounterValue(std::uint16_t address);

    // After the instruction at address, as the processor runs it on what
    // the path knows, with memory the loaded bytes less those the program
    // was seen to write (the stores it makes are forgotten there). Its
    // facts say which registers it counts: a path is followed once, not
    // round its loops, so a register that counts is not known after it;
    // the program counter's own register, known at every step, is. P stays
    // as it was (the walk follows P itself), its register holds the
    // address after the instruction unless the instruction wrote it.
    void Apply(const InstructionFacts& facts, std::uint16_t address, LoadedMemory& memory, CpuVariant variant);

    // Keeps only what other holds as well, as bits.
    void Meet(const MachineState& other);
    // Where paths meet: what both know, and where each knows one of a few
    // values, any of them (at most kValuesPerRegister, else their bits).
    void Join(const MachineState& other);
    // Whether other knows all this knows, alike: a path with other finds
    // nothing a path with this would not.
    bool Within(const MachineState& other) const;
    // The registers of mask take what they hold in other.
    void CopyRegisters(std::uint16_t mask, const MachineState& other);
    // Forgets the registers of mask, D and X: what code the trace did not
    // follow may have changed.
    void ForgetRegisters(std::uint16_t mask);
    // Forgets all but where the program counter and X are.
    void Forget();
    // Forgets the byte last stored through a register (code the trace did
    // not follow may have stored anywhere).
    void ForgetStored() { stored_ = {}; }

    friend bool operator==(const MachineState& a, const MachineState& b);

private:
    // Slots of the few values: the registers' high halves 0-15, their low
    // halves 16-31, D 32.
    static constexpr std::size_t kSlots = 33;
    static constexpr std::size_t kDSlot = 32;
    struct ValueSet {
        std::array<std::uint8_t, kValuesPerRegister> values{};
        std::uint8_t count = 0;  // 0: none; else at least two, in order
    };
    using ValueSets = std::array<ValueSet, kSlots>;

    Known8& Bits(std::size_t slot) { return slot == kDSlot ? d_ : slot < 16 ? high_[slot] : low_[slot - 16]; }
    Known8 Bits(std::size_t slot) const { return slot == kDSlot ? d_ : slot < 16 ? high_[slot] : low_[slot - 16]; }
    std::vector<std::uint8_t> SetAt(std::size_t slot) const;
    // What the slot holds as values: its one value, or its few; empty
    // where only bits are known.
    std::vector<std::uint8_t> Exact(std::size_t slot) const;
    void PutValues(std::size_t slot, const std::vector<std::uint8_t>& values);
    void ClearSet(std::size_t slot);
    ValueSets* Own();
    void ClearRegisterSets(unsigned n) {
        ClearSet(n);
        ClearSet(16 + n);
    }
    // One instruction, once for each of the few values of what it reads.
    void Step(const InstructionFacts& facts, std::uint16_t address, LoadedMemory& memory, CpuVariant variant);
    // One instruction, on a state without few values.
    void ApplyOne(const InstructionFacts& facts, std::uint16_t address, LoadedMemory& memory, CpuVariant variant);

    static std::optional<std::uint8_t> Whole(Known8 bits) {
        return bits.Known() ? std::optional<std::uint8_t>(bits.value) : std::nullopt;
    }
    // The registers an instruction counts (steps by a few), which a path
    // followed once does not know after it.
    std::uint16_t Counted(const InstructionFacts& facts, std::optional<unsigned> x) const;

    // The byte an instruction last stored through a register, where that
    // register points now: offset from it. Reads through that register at
    // the byte see it, whether or not the path knows the address (a byte
    // pushed on the stack and added back: STR R2 / ... / ADD). A store
    // through any other address, or a change of the register other than a
    // step, forgets it.
    struct Stored {
        std::int8_t reg = -1;  // none
        std::int8_t offset = 0;
        Known8 byte;
        friend bool operator==(const Stored&, const Stored&) = default;
    };
    void NoteStored(const InstructionFacts& facts, std::optional<unsigned> x);
    void MeetStored(const MachineState& other);

    Stored stored_;
    Known8 d_;
    Known8 df_;
    std::array<Known8, 16> high_{};
    std::array<Known8, 16> low_{};
    std::optional<unsigned> x_;
    std::optional<unsigned> p_;
    // None while no slot holds a few values; shared by copies of the state
    // until one of them changes them (Own).
    std::shared_ptr<ValueSets> sets_;
};

}  // namespace tarnwick
