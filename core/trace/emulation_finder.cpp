// The emulated processor as a finder: it runs the image from where the
// state is known, and what it ran that no path reached becomes code. It
// runs once, after the first walk, so the static rules keep every byte they
// claimed; what it adds, the processor itself fetched.
#include <map>

#include "trace/finders.h"

namespace tarnwick {

DiscoveryLimits LimitsOf(const TraceTuning& tuning) {
    DiscoveryLimits limits;
    limits.choiceBits = tuning.choiceBits;
    return limits;
}

bool FindExecutedCode(FinderContext& context) {
    ByteMap& map = context.map;
    if (context.runStarts.empty() || context.emulated) {
        return false;
    }
    context.emulated = true;
    const TraceResult& result = map.Result();
    // Where the static trace saw a call go on: a run that calls a routine
    // outside the image goes on there too.
    OutsideCalls outside{{}, context.standardCall, context.walker.CallsSetUpForElsewhere()};
    std::map<std::uint16_t, std::uint16_t>& returns = outside.returns;
    for (std::int32_t position = 0; position < map.Size(); ++position) {
        const Why& why = result.why[static_cast<std::size_t>(position)];
        const std::int32_t from = map.PositionOf(why.from);
        if ((why.kind == Why::Kind::Return || why.kind == Why::Kind::FallsThrough) &&
            map.RoleAt(position) == ByteRole::Opcode && from != position && map.Loaded(from) &&
            map.FactsAt(from).change == RegisterChange::SetP) {
            returns.emplace(why.from, map.AddressOf(position));
        }
    }
    const Discovered found =
        Discover(map.Image(), map.Runs(), map.AddressOf(0), map.Set(), context.runStarts, outside,
                 LimitsOf(context.tuning));
    for (const CopiedRun& copy : found.copies) {
        map.Result().copies.push_back({copy.first, copy.last, copy.at});
    }
    bool any = false;
    bool inStretch = false;
    for (std::int32_t position = 0; position < map.Size(); ++position) {
        if (!found.executed[static_cast<std::size_t>(position)]) {
            continue;
        }
        const std::int32_t end = position + map.FactsAt(position).length;
        bool free = true;
        for (std::int32_t k = position; k < end; ++k) {
            free = free && map.Free(k);
        }
        if (!free) {
            inStretch = false;
            continue;
        }
        // The first instruction of a stretch gets a label; the walk from it
        // takes the rest, and what it leaves starts a stretch of its own.
        // The path knows the program counter the processor ran it with, so
        // that a byte read through X = P is the program's.
        PathState path;
        if (const std::uint8_t p = found.p[static_cast<std::size_t>(position)]; p != kNoProgramCounter) {
            path.machine.SetProgramCounter(p);
        }
        context.walker.Entry(position, path, inStretch ? EntryKind::Continue : EntryKind::Executed,
                             {Why::Kind::Executed, map.AddressOf(position)});
        context.walker.Drain();
        inStretch = result.roles[static_cast<std::size_t>(position)] == ByteRole::Opcode;
        any = true;
    }
    return any;
}

}  // namespace tarnwick
