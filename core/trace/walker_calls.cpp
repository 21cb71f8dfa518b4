// What a SEP means to the walk: nothing (SEP of the program counter), a
// routine's return to its caller, the standard call, a call the info file
// describes, or a call of the routine whose address the register holds.
#include <algorithm>
#include <utility>

#include "isa/conventions.h"
#include "trace/walker.h"

namespace tarnwick {

PathState Walker::Called(const PathState& path, unsigned n) {
    PathState there = path;
    there.machine.SetProgramCounter(n);
    there.frame.reset();
    return there;
}

// SEP n at end - 1. With n the program counter already, nothing changes. A
// routine followed from a call returns by SEP of its caller's register. A
// standard call goes on after its inline address and arguments. SEP of a
// register whose address the trace knows calls the routine there, and the
// path goes on after the call (and the bytes the routine reads after it)
// once the routine is seen to come back.
std::optional<std::int32_t> Walker::ProgramCounterSet(unsigned n, PathState& path, std::int32_t end,
                                                      CallMark mark) {
    if (path.machine.ProgramCounter() == n) {
        return end;
    }
    if (ReturnsToCaller(n, path)) {
        Frame& frame = *path.frame;
        frame.returnedBy = n;
        if (frame.caller == kUnknownCaller) {
            // The bytes it read through that register were after the call.
            frame.advanced = frame.stepped[n];
        }
        Returned(frame, path);
        return std::nullopt;
    }
    const std::optional<std::uint16_t> value = path.machine.Value(n);
    if (n == standard_.CallRegister()) {
        // A call routine where the register points, or the call set up
        // here for one that is elsewhere (then nothing is followed there).
        const bool routine = value ? standard_.RoutineAt(*value) : standard_.Assumed();
        if ((routine || standard_.SetUpIn(path.machine)) &&
            AddressWord(end, {}, {Why::Kind::CodeAddress, map_.AddressOf(end - 1)})) {
            if (value && routine) {
                routines_.NoteRoutineOf(n, *value);
            } else if (value) {
                elsewhere_.insert(map_.AddressOf(end - 1));
            }
            return ThroughCallRegister(routine ? value : std::nullopt, path, end);
        }
    }
    if (const InlineArguments* call = rules_.ThroughRegister(n)) {
        if (value) {
            Entry(map_.PositionOf(*value), Called(path, n), EntryKind::Routine);
        }
        path.machine.Forget();
        return ClaimArguments(map_, call, end, map_.AddressOf(end - 1));
    }
    std::vector<std::uint16_t> targets = path.machine.Values(n);
    if (targets.empty() && !value) {
        targets = EntriesRead(n, path, end - 1);
    }
    if (!value && !targets.empty() &&
        (n != standard_.ReturnRegister() || std::none_of(targets.begin(), targets.end(), [&](std::uint16_t target) {
             return standard_.ReturnRoutineAt(target);
         }))) {
        // The register holds one of a few routines' addresses: each is
        // called, and the path goes on after each call that comes back.
        for (const std::uint16_t target : targets) {
            PathState each = path;
            each.machine.Set(n, target);
            if (const std::optional<std::int32_t> next = CallRoutine(n, target, each, end, mark)) {
                Entry(*next, std::move(each), EntryKind::Continue, {Why::Kind::Return, map_.AddressOf(end - 1)});
            }
        }
        return std::nullopt;
    }
    if (!value) {
        NoteDispatch(n, path, map_.AddressOf(end - 1));
        return ThroughUnknownRegister(n, path, end, mark);
    }
    if (n == standard_.ReturnRegister() && path.machine.Value(conventions::kStandardLink) &&
        standard_.ReturnRoutineAt(*value)) {
        return ReturnThroughLink(n, *value, path, end);
    }
    return CallRoutine(n, *value, path, end, mark);
}

// The addresses in register n where both its halves are bytes a path read
// through one register that holds one of a few addresses: the entries of a
// table of two-byte addresses, read by LDA and then LDN (the first byte
// one before where the register points now, the second where it points),
// each entry whole. Its halves taken apart would pair every high byte with
// every low one.
std::vector<std::uint16_t> Walker::EntriesRead(unsigned n, const PathState& path, std::int32_t site) {
    const ByteRead high = path.HighRead(n);
    const ByteRead low = path.LowRead(n);
    if (high.through < 0 || high.through != low.through) {
        return {};
    }
    const auto m = static_cast<unsigned>(high.through);
    const auto lda = static_cast<std::uint8_t>(0x40 | m);
    const auto ldn = static_cast<std::uint8_t>(m);
    const bool highFirst = map_.LoadedByte(high.at) == lda && map_.LoadedByte(low.at) == ldn;
    const bool lowFirst = map_.LoadedByte(low.at) == lda && map_.LoadedByte(high.at) == ldn;
    if (!highFirst && !lowFirst) {
        return {};
    }
    // LDA, then LDN, then the SEP, one straight after another, and nothing
    // between them moves the pointer but the LDA's own step.
    constexpr int kMostBetween = 12;
    std::int32_t position = map_.PositionOf(highFirst ? high.at : low.at);
    for (int k = 0; position != site; ++k) {
        const InstructionFacts facts = map_.FactsAt(position);
        const bool movesX = facts.change == RegisterChange::XUp || facts.change == RegisterChange::XDown ||
                            facts.change == RegisterChange::ReturnXP || facts.change == RegisterChange::Mark;
        if (k == kMostBetween || !map_.Loaded(position) || facts.flow != Flow::Next || facts.page68 || movesX ||
            (k > 0 && WritesRegister(facts, m))) {
            return {};
        }
        position += facts.length;
        if (position > site) {
            return {};
        }
    }
    std::vector<std::uint16_t> entries;
    for (const std::uint16_t now : path.machine.Values(m)) {
        const Known8 before = map_.Memory().At(static_cast<std::uint16_t>(now - 1));
        const Known8 at = map_.Memory().At(now);
        if (!before.Known() || !at.Known()) {
            return {};
        }
        const std::uint16_t entry = highFirst ? static_cast<std::uint16_t>((before.value << 8) | at.value)
                                              : static_cast<std::uint16_t>((at.value << 8) | before.value);
        if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
            entries.push_back(entry);
        }
    }
    return entries.size() >= 2 ? entries : std::vector<std::uint16_t>{};
}

// SEP n returns from the routine the path runs in: n is its caller's
// register, or (the caller unknown) one the routine neither knows nor set.
bool Walker::ReturnsToCaller(unsigned n, const PathState& path) const {
    if (!path.frame || path.frame->broken) {
        return false;
    }
    const Frame& frame = *path.frame;
    if (n == frame.caller) {
        return true;
    }
    return frame.caller == kUnknownCaller && n != frame.p && !path.machine.Value(n) &&
           !(frame.setOtherwise & conventions::RegisterBit(n));
}

// A standard call's routine leaves by a SEP the trace cannot follow back (a
// jump through a table, a call that never comes back): what it read after
// its call by then.
void Walker::NoteReadBeforeLeaving(const PathState& path) {
    if (path.frame && path.frame->standard && !path.frame->broken && path.frame->advanced > 0 &&
        !path.frame->string) {
        routines_.NoteEndedAfterReading(KeyOf(*path.frame), path.frame->advanced);
    }
}

// The standard call, its routine's address claimed after the SEP.
std::optional<std::int32_t> Walker::ThroughCallRegister(std::optional<std::uint16_t> value, PathState& path,
                                                        std::int32_t end) {
    const unsigned n = *standard_.CallRegister();
    if (value) {
        Entry(map_.PositionOf(*value), Called(path, n), EntryKind::Routine);
    }
    const std::uint16_t routine = map_.WordAt(end);
    if (rules_.NeverReturns(routine)) {
        return std::nullopt;
    }
    const std::int32_t callee = map_.PositionOf(routine);
    if (rules_.OfRoutine(routine) == nullptr && map_.Loaded(callee) && standard_.ReturnRegister()) {
        // The call routine reads the address through R3: a caller whose P
        // the path does not know runs with P = 3.
        if (!path.machine.ProgramCounter()) {
            path.machine.SetProgramCounter(conventions::kStandardProgramCounter);
        }
        return CallStandard(callee, end, path);
    }
    const InlineArguments* arguments = rules_.OfRoutine(routine);
    if (arguments == nullptr && !map_.Loaded(callee)) {
        arguments = rules_.StringAfterEachCall(map_, n, routine);
    }
    path.machine.Forget();
    return ClaimArguments(map_, arguments, end + 2, map_.AddressOf(end - 1));
}

// SEP of a register the path does not know: where an info line would help
// (the standard return aside), unless a call right after MARK comes back by
// RET or DIS from the stack, to the caller's program counter and X, where
// the caller's register still points: right after the SEP.
std::optional<std::int32_t> Walker::ThroughUnknownRegister(unsigned n, PathState& path, std::int32_t end,
                                                           CallMark mark) {
    const std::optional<unsigned> p = path.machine.ProgramCounter();
    // The standard call and return routines' own SEPs are no place for an
    // info line: they go where the call's address and the stack say.
    const bool standardRoutine = p && (p == standard_.CallRegister() || p == standard_.ReturnRegister());
    if (n != standard_.ReturnRegister() && !standardRoutine) {
        map_.Result().unresolved.push_back({map_.AddressOf(end - 1), static_cast<std::uint8_t>(n)});
    }
    NoteReadBeforeLeaving(path);
    if (!mark.marked) {
        unresolved_.push_back({end, n, path});
        return std::nullopt;
    }
    if (!p) {
        return std::nullopt;
    }
    path.machine.Forget();
    if (path.frame) {
        path.frame->written = conventions::kAllRegisters;  // whatever the routine changed
    }
    path.machine.SetProgramCounter(*p);
    if (mark.x) {
        path.machine.SetX(*mark.x);
    }
    return end;
}

// SEP of a register that holds a routine's address: the routine is followed
// from this call, and the caller goes on once it is seen to come back.
std::optional<std::int32_t> Walker::CallRoutine(unsigned n, std::uint16_t value, PathState& path, std::int32_t end,
                                                CallMark mark) {
    const std::optional<unsigned> p = path.machine.ProgramCounter();
    routines_.NoteRoutineOf(n, value);
    PathState there = Called(path, n);
    const std::int32_t routine = map_.PositionOf(value);
    if (const InlineArguments* call = rules_.OfRoutine(value); call && p) {
        // The info file says what the routine reads after its call.
        Entry(routine, there, EntryKind::Routine);
        path.machine.Forget();
        path.machine.SetProgramCounter(*p);
        return ClaimArguments(map_, call, end, map_.AddressOf(end - 1));
    }
    if ((p || !mark.marked) && map_.Loaded(routine) && !rules_.NeverReturns(value)) {
        Frame frame;
        frame.entry = routine;
        frame.p = n;
        frame.caller = p ? *p : kUnknownCaller;
        frame.pointer = frame.caller;
        frame.continuation = map_.AddressOf(end);
        frame.marked = mark.marked;
        frame.callerX = mark.x;
        there.frame = frame;
        const RoutineKey key = KeyOf(frame);
        if (const Summary* summary = routines_.SummaryOf(key)) {
            Entry(routine, there, EntryKind::Routine);
            ContinueAfter(*summary, end, path, map_.AddressOf(end - 1));
            return std::nullopt;
        }
        routines_.Wait(key, {end, path, map_.AddressOf(end - 1)});
        NoteReadBeforeLeaving(path);
    }
    Entry(routine, there, EntryKind::Routine);
    return std::nullopt;
}

// SEP of the standard return outside any call the path followed, with the
// link known: a routine entered by a jump, its caller's continuation put in
// R6 first. The return routine goes on there with P = 3; it takes R6 back
// from the stack, which the path does not know.
std::optional<std::int32_t> Walker::ReturnThroughLink(unsigned n, std::uint16_t routine, PathState& path,
                                                      std::int32_t end) {
    Entry(map_.PositionOf(routine), Called(path, n), EntryKind::Routine);
    const std::uint16_t link = *path.machine.Value(conventions::kStandardLink);
    PathState back = path;
    back.frame.reset();
    back.machine.ForgetRegisters(standard_.Writes(path.machine));
    back.machine.SetProgramCounter(conventions::kStandardProgramCounter);
    back.machine.Set(conventions::kStandardProgramCounter, link);
    Entry(map_.PositionOf(link), back, EntryKind::Continue, {Why::Kind::Return, map_.AddressOf(end - 1)});
    return std::nullopt;
}

// The standard call of a routine in the image: the routine runs with R3 as
// its program counter (the standard call routine sets that up), reads its
// arguments through the link and returns by SEP of the return register. The
// caller goes on after them once the routine is seen to come back, or
// (after all else) right after the address, as ever.
std::optional<std::int32_t> Walker::CallStandard(std::int32_t callee, std::int32_t end, PathState& path) {
    Frame frame;
    frame.entry = callee;
    frame.p = conventions::kStandardProgramCounter;
    frame.caller = *standard_.ReturnRegister();
    frame.pointer = conventions::kStandardLink;
    frame.standard = true;
    frame.continuation = map_.AddressOf(end + 2);
    // The routine starts with what the caller knew, less what the call
    // routine changes; the caller goes on with that, less what the routine
    // and the return routine change.
    // Both push and pop the link through X = R2, the stack, which X stays.
    PathState after = path;
    after.machine.ForgetRegisters(standard_.Writes(path.machine));
    after.machine.SetX(conventions::kStackPointer);
    PathState there = after;
    there.machine.SetProgramCounter(conventions::kStandardProgramCounter);
    there.frame = frame;
    Entry(callee, there, EntryKind::Continue, {Why::Kind::Branch, map_.AddressOf(end - 1)});
    const RoutineKey key = KeyOf(frame);
    const std::uint16_t site = map_.AddressOf(end - 1);
    if (const Summary* summary = routines_.SummaryOf(key)) {
        ContinueAfter(*summary, end + 2, after, site);
    } else {
        routines_.Wait(key, {end + 2, after, site});
        routines_.WaitStandard(key);
    }
    return std::nullopt;
}

// A routine followed from a call came back: its callers go on.
void Walker::Returned(const Frame& frame, const PathState& path) {
    const auto [summary, first] = routines_.Returned(frame, path.machine);
    if (!first) {
        return;
    }
    for (PendingCall& call : routines_.TakeWaiting(KeyOf(frame))) {
        ContinueAfter(*summary, call.end, std::move(call.path), call.site);
    }
}

// The caller's path after a call whose routine comes back, past the bytes
// the routine reads after the call.
void Walker::ContinueAfter(const Summary& summary, std::int32_t end, PathState path, std::uint16_t site) {
    const std::optional<InlineArguments> arguments = rules_.SeenToRead(summary);
    if (!arguments) {
        return;
    }
    const Frame& callee = summary.frame;
    const std::int32_t next = ClaimArguments(map_, &*arguments, end, site);
    if (next != end + (callee.string ? next - end : callee.advanced)) {
        return;  // the bytes after the call are taken already
    }
    map_.Result().calls.push_back({site, map_.AddressOf(callee.entry), callee.string,
                                   static_cast<std::uint8_t>(callee.advanced), callee.standard,
                                   static_cast<std::uint8_t>(callee.p)});
    AfterCall(path, callee, summary.exit);
    if (callee.caller == kUnknownCaller) {
        path.machine.SetProgramCounter(callee.returnedBy);
    }
    Entry(next, path, EntryKind::Continue, {Why::Kind::Return, site});
}

bool Walker::ContinueStandardCalls() {
    const std::vector<RoutineKey> keys = routines_.TakeStandardWaiting();
    for (const RoutineKey key : keys) {
        const bool movesLink = routines_.MovesLink(key);
        for (const PendingCall& call : routines_.TakeWaiting(key)) {
            const Why back{Why::Kind::Return, call.site};
            if (const std::optional<int> read = routines_.ReadBeforeEnding(key); read && !movesLink) {
                // What the routine read after the call before it went on
                // through a table: the caller's arguments.
                InlineArguments bytes;
                bytes.count = static_cast<std::uint8_t>(*read);
                Entry(ClaimArguments(map_, &bytes, call.end, call.site), call.path, EntryKind::Continue, back);
            } else if (!movesLink) {
                Entry(call.end, call.path, EntryKind::Continue, back);
            } else if (const std::optional<InlineArguments> string = rules_.StringAfter(map_, call.end)) {
                // A routine that moves the link itself, past a string that
                // follows the call.
                Entry(ClaimArguments(map_, &*string, call.end, call.site), call.path, EntryKind::Continue, back);
            }
            // Otherwise nobody can tell where the caller goes on.
        }
    }
    return !keys.empty();
}

bool Walker::RetryThroughDedicatedRegisters() {
    bool found = false;
    std::vector<Unresolved> waiting = std::exchange(unresolved_, {});
    for (Unresolved& call : waiting) {
        std::optional<std::uint16_t> routine = routines_.OnlyRoutineOf(call.n);
        if (const std::optional<std::uint16_t> once = SetOnce(call.n); !routine && once) {
            // A register that runs its routine comes back to the routine's
            // start only where the routine leaves to its caller by a SEP
            // right before it (exit: SEP R3 / start: ... / BR exit); one
            // that runs the main program, started by a SEP of it right
            // before, does not.
            const std::optional<std::uint8_t> before = map_.LoadedByte(static_cast<std::uint16_t>(*once - 1));
            if (before && (*before & 0xF0u) == conventions::kSepOpcode && *before != conventions::SepOf(call.n) &&
                map_.Loaded(map_.PositionOf(*once))) {
                routine = once;
            }
        }
        if (!routine) {
            unresolved_.push_back(std::move(call));
            continue;
        }
        std::erase(map_.Result().unresolved,
                   TraceResult::Unresolved{map_.AddressOf(call.end - 1), static_cast<std::uint8_t>(call.n)});
        call.path.machine.Set(call.n, *routine);
        if (const std::optional<std::int32_t> next = ProgramCounterSet(call.n, call.path, call.end, {})) {
            Entry(*next, call.path, EntryKind::Continue, {Why::Kind::Return, map_.AddressOf(call.end - 1)});
        }
        found = true;
    }
    return found;
}

}  // namespace tarnwick
