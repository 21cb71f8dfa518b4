// The emulated processor as a finder: it runs the image from where the
// state is known, and what it ran that no path reached becomes code. It
// runs once, after the first walk, so the static rules keep every byte they
// claimed; what it adds, the processor itself fetched.
#include <algorithm>
#include <map>
#include <vector>

#include "trace/finders.h"

namespace tarnwick {

DiscoveryLimits LimitsOf(const TraceTuning& tuning) {
    DiscoveryLimits limits;
    limits.choiceBits = tuning.choiceBits;
    return limits;
}

namespace {

// Where the static trace saw a call go on: a run that calls a routine
// outside the image goes on there too.
OutsideCalls OutsideCallsOf(FinderContext& context) {
    const ByteMap& map = context.map;
    const TraceResult& result = map.Result();
    OutsideCalls outside{{}, context.standardCall, context.walker.CallsSetUpForElsewhere()};
    for (std::int32_t position = 0; position < map.Size(); ++position) {
        const Why& why = result.why[static_cast<std::size_t>(position)];
        const std::int32_t from = map.PositionOf(why.from);
        if ((why.kind == Why::Kind::Return || why.kind == Why::Kind::FallsThrough) &&
            map.RoleAt(position) == ByteRole::Opcode && from != position && map.Loaded(from) &&
            map.FactsAt(from).change == RegisterChange::SetP) {
            outside.returns.emplace(why.from, map.AddressOf(position));
        }
    }
    return outside;
}

// What the processor ran that no path reached, each stretch of it an
// entry. True where there was any.
bool TakeExecuted(FinderContext& context, const Discovered& found) {
    ByteMap& map = context.map;
    const TraceResult& result = map.Result();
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

}  // namespace

Discovered RunProcessor(FinderContext& context, const std::vector<RunStart>& starts, std::uint64_t steps) {
    const ByteMap& map = context.map;
    DiscoveryLimits limits = LimitsOf(context.tuning);
    limits.steps = std::min(limits.steps, steps);
    return Discover(map.Image(), map.Runs(), map.AddressOf(0), map.Set(), starts, OutsideCallsOf(context), limits);
}

bool FindExecutedCode(FinderContext& context) {
    ByteMap& map = context.map;
    if (context.runStarts.empty() || context.emulated) {
        return false;
    }
    context.emulated = true;
    const Discovered found = RunProcessor(context, context.runStarts);
    for (const CopiedRun& copy : found.copies) {
        map.Result().copies.push_back({copy.first, copy.last, copy.at});
    }
    return TakeExecuted(context, found);
}

// A token dispatch reads a token through a pointer and calls the routine
// at that low byte of its page. Where a path put the address of a stream
// of tokens in the pointer, the emulated processor runs the dispatch from
// there: it takes each token, runs its routine (which reads what follows
// the token in the stream, as many bytes as it takes, or moves the
// pointer), and comes back for the next, as the program would. What it
// ran is code.
bool FindTokenStreams(FinderContext& context) {
    // Streams run, in all: a program has a few dispatches and a few
    // streams a path names; bytes that read as thousands of them do not
    // make the trace slow.
    constexpr std::size_t kMostTokenStreams = 64;
    ByteMap& map = context.map;
    std::vector<RunStart> starts;
    const std::vector<TokenDispatch> all = context.walker.TokenDispatches();
    std::vector<const TokenDispatch*> dispatches;
    for (const TokenDispatch& dispatch : all) {
        for (const std::uint16_t stream : context.walker.LoadedInto(dispatch.pointer)) {
            if (context.tokenStreams.size() >= kMostTokenStreams) {
                break;
            }
            if (!map.Loaded(map.PositionOf(stream)) || !context.tokenStreams.emplace(dispatch.read, stream).second) {
                continue;
            }
            RunStart start;
            start.address = dispatch.read;
            start.p = dispatch.p;
            start.x = dispatch.machine.X().value_or(kUnknownX);
            for (unsigned n = 0; n < 16; ++n) {
                start.high[n] = dispatch.machine.HighBits(n);
                start.low[n] = dispatch.machine.LowBits(n);
            }
            start.high[dispatch.n] = Known8::Of(*dispatch.page);
            start.high[dispatch.pointer] = Known8::Of(static_cast<std::uint8_t>(stream >> 8));
            start.low[dispatch.pointer] = Known8::Of(static_cast<std::uint8_t>(stream));
            starts.push_back(start);
            dispatches.push_back(&dispatch);
        }
    }
    if (starts.empty()) {
        return false;
    }
    // A stream's words take a few thousand steps; the runs from all the
    // streams together take a quarter of what the runs from the reset may.
    constexpr std::uint64_t kTokenSteps = 1u << 19;
    const Discovered found = RunProcessor(context, starts, kTokenSteps);
    const bool any = TakeExecuted(context, found);
    // Each token's routine is a target of the dispatch's SEP.
    for (const TokenDispatch* dispatch : dispatches) {
        for (unsigned low = 0; low < 256; ++low) {
            const std::int32_t position = map.PositionOf(static_cast<std::uint16_t>((static_cast<unsigned>(*dispatch->page) << 8) | low));
            if (!map.Loaded(position) || !found.called[static_cast<std::size_t>(position)] ||
                map.RoleAt(position) != ByteRole::Opcode) {
                continue;
            }
            std::vector<std::uint16_t>& from = map.Result().targets[position];
            if (std::find(from.begin(), from.end(), dispatch->site) == from.end()) {
                from.push_back(dispatch->site);
            }
        }
    }
    return any;
}

}  // namespace tarnwick
