// Tracing: which bytes of an image are instructions, found by following the
// program from its entry points, and which are data.
#pragma once

#include <cstdint>
#include <vector>

#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "knowledge/trace_knowledge.h"
#include "trace/trace_result.h"

namespace tarnwick {

struct TraceInput {
    const ByteImage& image;
    const std::vector<ImageRun>& runs;  // the loaded bytes
    std::uint16_t origin = 0;
    const InstructionSet& set;
    const TraceKnowledge& info;
    std::vector<std::uint16_t> entries;  // besides the image's first byte and the info file's
    bool firstByteIsEntry = true;        // false where the file says where the program starts
    std::vector<EntryRegisters> startRegisters{};  // P and X where the file's program starts
    std::size_t namedEntries = 0;  // entries[0, namedEntries) the user named (--entry); the rest the file's
    std::uint32_t workOrder = 0;   // 0: the walk's own order of work; else a seed it shuffles its work by
};

// Follows every path from the entries: fall-through, both ways of branches
// and skips, standard calls (the callee's address after SEP of the call
// register is data, and so are the arguments the info file gives the
// callee), address loads into a register that SEP then selects, and the
// tables and code ranges of the info file. What no path reaches is data.
// The user's own code ranges and entries hold over every rule: a code range
// is instructions from its first byte to its last, and the path from an
// entry is code, whatever a rule says of its bytes (TraceResult::overruled
// says where one did).
TraceResult TraceCode(const TraceInput& input);

}  // namespace tarnwick
