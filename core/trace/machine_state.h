// What the trace knows of the processor along one path: D, each half of the
// sixteen registers, X and P, each known or not. It knows nothing of calls:
// the routine model (routine_model.h) reads the bytes after a call before an
// instruction reaches it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "isa/instruction_facts.h"

namespace tarnwick {

class ByteMap;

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

class MachineState {
public:
    // The state after a reset: P and X are R0, nothing else known.
    static MachineState AfterReset();

    std::optional<std::uint16_t> Value(unsigned n) const;
    std::optional<std::uint8_t> D() const { return d_; }
    std::optional<unsigned> ProgramCounter() const { return p_; }
    std::optional<unsigned> X() const { return x_; }
    // X and P are the same register: instructions that read and advance R(X)
    // take their byte from the program.
    bool XIsP() const { return x_ && p_ && *x_ == *p_; }

    void Set(unsigned n, std::uint16_t value);
    void Unset(unsigned n);
    void SetD(std::optional<std::uint8_t> d) { d_ = d; }
    void SetProgramCounter(unsigned n) { p_ = n; }
    void SetX(std::optional<unsigned> n) { x_ = n; }
    // The program counter's register holds the address of the next byte the
    // program fetches.
    void SetProgramCounterValue(std::uint16_t address);

    // After an instruction, by what the opcode tables say it does; memory
    // gives the loaded bytes it reads. A path is followed once, not round
    // its loops, so a register that counts is not known after it; the
    // program counter's own register, known at every step, is.
    void Apply(const InstructionFacts& facts, const ByteMap& memory);

    // Keeps only what other holds as well.
    void Meet(const MachineState& other);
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

    friend bool operator==(const MachineState&, const MachineState&) = default;

private:
    std::optional<std::uint8_t> Read(std::optional<std::uint16_t> address, const ByteMap& memory) const;
    void NewD(const InstructionFacts& facts, const ByteMap& memory);
    void UnsetX();
    void Step(unsigned n, int by);

    std::optional<std::uint8_t> d_;
    std::array<std::optional<std::uint8_t>, 16> high_{};
    std::array<std::optional<std::uint8_t>, 16> low_{};
    std::optional<unsigned> x_;
    std::optional<unsigned> p_;
};

}  // namespace tarnwick
