// The immediate bytes that build an address the program then uses: the
// LDI whose byte goes into one half of a register (PHI, PLO, or through
// GHI and GLO from another register), the other half likewise, and the
// register then used as an address before anything else is put in it: the
// target of a SEP, a pointer memory is read or written through (LDN, LDA,
// STR, or R(X) after SEX), R1 (the interrupt routine) or R2 (the stack).
// RLDI's two-byte value counts alike. Only what a path shows is taken: a
// value that is merely loaded stays a number, since a wrong name moves with
// the program where the number must not.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "load/image_input.h"
#include "trace/trace_result.h"

namespace tarnwick {

// One immediate operand that is part of an address.
struct AddressLoad {
    std::uint16_t address = 0;  // the address the instruction's bytes build
    enum class Part : std::uint8_t { High, Low, Word } part = Part::Word;
};

struct AddressLoadInput {
    const ByteImage& image;
    const std::vector<ImageRun>& runs;
    std::uint16_t origin = 0;
    const InstructionSet& set;
    const TraceResult& trace;
    // Whether an address outside the loaded bytes has a name (a pack's
    // RAM, say): the page of a table there is written with it.
    std::function<bool(std::uint16_t)> namedOutside = [](std::uint16_t) { return false; };
    // The registers a routine is known to take addresses in (a system's
    // routines outside the image, from a pack's takes lines), bit n for Rn.
    std::function<std::uint16_t(std::uint16_t)> takes = [](std::uint16_t) -> std::uint16_t { return 0; };
};

// By the position of the instruction (LDI, RLDI) whose operand it is. An
// instruction whose byte is used as two different things is left out.
std::map<std::int32_t, AddressLoad> FindAddressLoads(const AddressLoadInput& input);

}  // namespace tarnwick
