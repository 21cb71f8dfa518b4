// Runs of the image on the emulated processor, from the places where the
// state the program starts with is known (the reset, entries with P and X,
// an Elf/OS program's start), each under a few schedules of the outside
// world, each bounded in steps. Where a step depends on what a run does not
// know, the run goes on once for each choice (a branch either way, each of
// the few values a register can hold), each choice at each place once. What
// the processor fetched as instructions is code: it ran.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "emulate/cdp1802.h"
#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"

namespace tarnwick {

struct RunStart {
    std::uint16_t address = 0;
    unsigned p = 0;
    unsigned x = 0;      // kUnknownX where it is not known
    bool reset = false;  // as after a reset: interrupts enabled
    // What the run knows of the other registers when it starts: nothing,
    // unless it starts in the middle of a program that set them.
    std::array<Known8, 16> high{};
    std::array<Known8, 16> low{};
};

inline constexpr std::uint8_t kNoProgramCounter = 0xFF;

// Bytes a run copied one to one from the image's first-last to at on.
struct CopiedRun {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t at = 0;
};

struct Discovered {
    std::vector<bool> executed;  // by image position: an instruction started there, its bytes as loaded
    std::vector<bool> read;      // by image position: an instruction read it as data
    std::vector<bool> called;    // by image position: a SEP went there
    // By image position: the program counter an instruction ran with there,
    // where every run agreed; kNoProgramCounter where none ran or runs
    // disagreed.
    std::vector<std::uint8_t> p;
    // Runs of bytes a run copied from the image to where it loads nothing,
    // and then ran there.
    std::vector<CopiedRun> copies;
    std::uint64_t steps = 0;     // in all runs
    std::uint32_t runs = 0;      // runs and choices followed
};

struct DiscoveryLimits {
    std::uint32_t schedules = 1;             // runs from each start: the world that says nothing
    std::uint32_t stepsPerRun = 1u << 18;
    std::uint32_t quietSteps = 1u << 15;     // a run that finds nothing new for this long ends
    std::uint32_t choices = 1u << 12;        // runs a choice starts, in all
    std::uint64_t steps = 1u << 21;          // all runs together
    int choiceBits = 4;                      // unknown bits of a register a run chooses through
};

// Where a run's SEP calls a routine outside the loaded bytes, it goes on as
// though the routine came back, without knowing D, DF or the registers such
// routines return in (RE, RF): where the static trace found the caller goes
// on (returns: by the SEP's address), else after the address word of a
// standard call (SEP of standardCall, where the program uses it). The
// standard calls at the addresses in elsewhere call a routine the image
// does not hold, wherever the call register points: they go on after
// their address word at once.
struct OutsideCalls {
    std::map<std::uint16_t, std::uint16_t> returns;
    std::optional<unsigned> standardCall;
    std::set<std::uint16_t> elsewhere;
};

Discovered Discover(const ByteImage& image, const std::vector<ImageRun>& runs, std::uint16_t origin,
                    const InstructionSet& set, const std::vector<RunStart>& starts, const OutsideCalls& outside,
                    const DiscoveryLimits& limits = {});

}  // namespace tarnwick
