// The finders: rules that run between the walks and find code no path from
// an entry reached (tables of code addresses, routines in the bytes between
// paths, interrupt routines, ...). Each hands what it finds to the walker as
// entries; the info file switches each off by name ("rule tables off").
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "emulate/discovery.h"
#include "knowledge/trace_rules.h"
#include "trace/byte_map.h"
#include "trace/walker.h"

namespace tarnwick {

struct FinderContext {
    ByteMap& map;
    Walker& walker;
    const TraceTuning& tuning;
    std::vector<RunStart> runStarts{};  // where the emulated processor starts with what it knows
    std::optional<unsigned> standardCall{};  // the call register, where the program uses the standard call
    std::optional<unsigned> standardReturn{};  // and the return register then
    bool emulated = false;  // the emulated processor has run (it runs once)
    std::set<std::pair<std::uint16_t, std::uint16_t>> tokenStreams{};  // token dispatches run, with their stream
};

// Tables of long branches that programs outside call: at the image's first
// byte (where the reset's own branch usually is the first; atStart says the
// first byte is an entry by the usual rule), and a run of at least three
// anywhere (one to an address outside the image may stand among them).
// Each is an entry.
void FindVectorTables(FinderContext& context, std::int32_t first, bool atStart);

// The rules run after the paths, in this order, while any finds something:
// each returns whether it did.
struct Finder {
    TraceRule rule;
    bool (*find)(FinderContext& context);
    int rounds;  // how many times it may find something, in all (the gap finders: the tuning's gapRounds)
};

bool FindThroughDedicatedRegisters(FinderContext& context);
bool FindInterruptRoutines(FinderContext& context);
bool FindAddressTables(FinderContext& context);
bool FindCommandTables(FinderContext& context);
bool FindCodeFields(FinderContext& context);
bool FindGapRoutines(FinderContext& context);
// What the emulated processor ran from the run starts that no path reached:
// each stretch of it an entry.
bool FindExecutedCode(FinderContext& context);
// What the emulated processor runs from each token dispatch, with its
// pointer at each stream of tokens a path put there.
bool FindTokenStreams(FinderContext& context);
// The emulated processor's runs from starts, with what the trace knows so
// far of calls that go on (the one way the trace runs the processor).
Discovered RunProcessor(FinderContext& context, const std::vector<RunStart>& starts,
                        std::uint64_t steps = UINT64_MAX);
// What the emulated processor's runs may do, by the tuning.
DiscoveryLimits LimitsOf(const TraceTuning& tuning);

// Whether the instruction just before position is SEP of the standard
// return register: a routine ended there, and nothing is ever read after it.
bool AfterReturn(const ByteMap& map, std::int32_t position, const FinderContext& context);

// Where the routine that starts at start and reads as code up to gapEnd
// has its pieces, or nothing where it reads as no routine. Vouched for (a
// table points at it), a routine need only read as code up to its first
// instruction that does not go on, and its branches may go to free bytes.
// Where the program uses the standard call (standardCall, its register),
// SEP of that register and the address after it are a call that goes on.
std::vector<std::int32_t> RoutinePieces(const ByteMap& map, const TraceTuning& tuning, std::int32_t start,
                                        std::int32_t gapEnd, bool vouched = false,
                                        std::optional<unsigned> standardCall = {});

}  // namespace tarnwick
