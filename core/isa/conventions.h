// The CDP1802's register conventions: what the hardware fixes and what
// nearly every program for it agrees on.
#pragma once

#include <cstdint>

namespace tarnwick::conventions {

// The hardware: after a reset P = X = R0; an interrupt runs with P = R1 and
// X = R2.
inline constexpr unsigned kResetRegister = 0;
inline constexpr unsigned kInterruptCounter = 1;
inline constexpr unsigned kInterruptX = 2;

// MARK and the standard call's routines keep the stack in R2.
inline constexpr unsigned kStackPointer = 2;

// The standard call and return: the program counter they call from and
// return to, and the link that holds the address after the call.
inline constexpr unsigned kStandardProgramCounter = 3;
inline constexpr unsigned kStandardLink = 6;

// One bit a register, and all sixteen.
constexpr std::uint16_t RegisterBit(unsigned n) { return static_cast<std::uint16_t>(1u << n); }
inline constexpr std::uint16_t kAllRegisters = 0xFFFF;

// Calls visit(r) for each register r whose bit the mask holds.
template <typename Visit>
void EachRegister(std::uint16_t mask, Visit visit) {
    for (unsigned r = 0; r < 16; ++r) {
        if ((mask & RegisterBit(r)) != 0) {
            visit(r);
        }
    }
}

// The opcode of SEP Rn.
inline constexpr std::uint8_t kSepOpcode = 0xD0;
constexpr std::uint8_t SepOf(unsigned n) { return static_cast<std::uint8_t>(kSepOpcode | (n & 0xFu)); }

// The opcode of LBR, whose tables of vectors programs are entered through.
inline constexpr std::uint8_t kLongBranchOpcode = 0xC0;

}  // namespace tarnwick::conventions
