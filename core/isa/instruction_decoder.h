// CDP1802 instruction decoding: one opcode table, one decode call.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "byte_image.h"
#include "instruction_facts.h"

namespace tarnwick {

// The bytes a listing line shows after the opcode byte: none, b1, b1 b2, or
// (68-page instructions) up to b1 b2 b3.
struct OperandBytes {
    std::array<std::uint8_t, kMaxOperandBytes> values{};
    std::uint8_t count = 0;

    std::span<const std::uint8_t> View() const { return {values.data(), count}; }
};

struct DecodedInstruction {
    MnemonicText mnemonicText;    // mnemonic with its operand
    std::string_view remarkText;   // static text; empty for 60 and 68
    OperandBytes operandBytes;
    std::int32_t nextPosition = 0; // position plus the instruction's length
    InstructionFacts facts;
};

// The decoder of one variant, chosen once per run. Each is the same code
// over the variant's tables: the opcode table and, for the 1804 and later,
// the 68 page.
struct InstructionSet {
    CpuVariant variant;
    DecodedInstruction (*decode)(const ByteImage& image, std::int32_t position,
                                 std::uint16_t origin);
};
const InstructionSet& InstructionSetFor(CpuVariant variant);

// A member of the family by its number, and the variant it decodes as.
struct CpuModel {
    std::string_view name;  // "1805A"
    CpuVariant variant;
};

// Every member, in the order the help gives them.
inline constexpr CpuModel kCpuModels[] = {
    {"1802", CpuVariant::Cdp1802},   {"1804", CpuVariant::Cdp1804},   {"1805", CpuVariant::Cdp1804},
    {"1806", CpuVariant::Cdp1804},   {"1804A", CpuVariant::Cdp1804A}, {"1805A", CpuVariant::Cdp1804A},
    {"1806A", CpuVariant::Cdp1804A},
};

// A member's number ("1805A"), any case, with an optional "CDP" in front.
std::optional<CpuVariant> ParseCpuVariant(std::string_view name);

// "1802, 1804, 1805, 1806, 1804A, 1805A, 1806A"
std::string CpuNames();

// Whether word (in capitals) is a mnemonic of any member of the family, as
// the opcode tables name them ("LSKP" and its other name "NLBR" both).
bool IsMnemonic(std::string_view word);

// Decodes the instruction whose opcode is image[position]; reads the three
// entries after it. position must lie in 0..kAddressSpace - 1. origin is
// the address of image entry 0; short-branch targets are counted from it.
DecodedInstruction DecodeInstruction(const ByteImage& image, std::int32_t position,
                                     std::uint16_t origin, const InstructionSet& set);

// The same for the CDP1802.
DecodedInstruction DecodeInstruction(const ByteImage& image, std::int32_t position,
                                     std::uint16_t origin = 0);

}  // namespace tarnwick
