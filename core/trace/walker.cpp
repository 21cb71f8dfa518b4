#include "walker.h"

#include <algorithm>
#include <utility>

#include "isa/conventions.h"

namespace tarnwick {

bool Visits::Claim(ByteMap& map, std::int32_t position, std::int32_t end, std::uint32_t context, Why why,
                   MachineState& machine) {
    // The first state an instruction is followed with is kept by position,
    // the others (rarer) in a map.
    std::uint32_t& first = first_[static_cast<std::size_t>(position)];
    if (map.RoleAt(position) != ByteRole::Opcode) {
        if (!map.ClaimInstruction(position, end, why)) {
            return false;
        }
        firstSeen_.push_back({context, machine});
        first = static_cast<std::uint32_t>(firstSeen_.size());
        return true;
    }
    if (first != 0) {
        const Seen& kept = firstSeen_[first - 1];
        if (kept.context == context && kept.machine.Within(machine)) {
            return false;
        }
    }
    return revisits_ < kRevisits && Again(others_[position], context, machine);
}

bool Visits::Again(std::vector<Seen>& seen, std::uint32_t context, MachineState& machine) {
    Seen* last = nullptr;
    std::size_t states = 0;
    for (Seen& kept : seen) {
        if (kept.context == context) {
            if (kept.machine.Within(machine)) {
                return false;
            }
            last = &kept;
            ++states;
        }
    }
    ++revisits_;
    if (states + 1 < statesPerContext_ && seen.size() + 1 < kStatesPerInstruction) {
        seen.push_back({context, machine});
        return true;
    }
    if (last == nullptr) {
        return false;
    }
    last->machine.Join(machine);
    machine = last->machine;
    return true;
}

Walker::Walker(ByteMap& map, RoutineModel& routines, StandardCall& standard, const InlineRules& rules,
               const TraceKnowledge& info)
    : map_(map),
      routines_(routines),
      standard_(standard),
      rules_(rules),
      info_(info),
      visits_(static_cast<std::size_t>(map.Size()), static_cast<std::size_t>(info.tuning.statesPerContext)) {}

void Walker::Entry(std::int32_t position, const PathState& path, EntryKind kind, Why why) {
    if (map_.Loaded(position)) {
        if (kind != EntryKind::Continue) {
            map_.Result().targets[position];
            map_.Result().entries.try_emplace(position, kind);
            why = {Why::Kind::Entry, map_.AddressOf(position)};
        }
        work_.push_back({position, path, why});
    }
}

void Walker::Target(std::uint16_t address, std::uint16_t from, const PathState& path) {
    const std::int32_t position = map_.PositionOf(address);
    if (map_.Loaded(position)) {
        map_.Result().targets[position].push_back(from);
        work_.push_back({position, path, {Why::Kind::Branch, from}});
    } else if (map_.Loaded(map_.PositionOf(from)) && map_.RoleAt(map_.PositionOf(from)) == ByteRole::Opcode) {
        map_.Result().exits.push_back({from, address});  // a path leaves the image
    }
}

bool Walker::AddressWord(std::int32_t position, const PathState& path, Why why) {
    if (!map_.ClaimAddressWord(position, why)) {
        return false;
    }
    Target(map_.WordAt(position), map_.AddressOf(position), path);
    return true;
}

void Walker::Drain() {
    while (!work_.empty()) {
        if (order_ != 0) {
            // xorshift32: the same order for the same seed
            order_ ^= order_ << 13;
            order_ ^= order_ >> 17;
            order_ ^= order_ << 5;
            std::swap(work_[order_ % work_.size()], work_.back());
        }
        Work work = std::move(work_.back());
        work_.pop_back();
        if (work.why.kind == Why::Kind::Entry && !work.path.machine.ProgramCounter() &&
            static_cast<std::size_t>(work.position) < ranWith_.size() &&
            ranWith_[static_cast<std::size_t>(work.position)] != kNoProgramCounter) {
            work.path.machine.SetProgramCounter(ranWith_[static_cast<std::size_t>(work.position)]);
        }
        Follow(work.position, std::move(work.path), work.why);
    }
}

std::vector<std::uint16_t> Walker::TakeInterruptRoutines() {
    if (r1Pointer_) {
        return {};
    }
    return std::exchange(interruptRoutines_, {});
}

// The routine a path runs in (with how it was called: one routine may
// return differently to different callers) and its program counter.
std::uint32_t Walker::ContextOf(const PathState& path) {
    const std::optional<unsigned> p = path.machine.ProgramCounter();
    const std::uint32_t routine = path.frame ? static_cast<std::uint32_t>(KeyOf(*path.frame) + 1) : 0;
    return routine * 17 + (p ? *p : 16u);
}

// Lists instructions from position on, along the path, until it ends or
// meets bytes already claimed.
void Walker::Follow(std::int32_t position, PathState path, Why why) {
    // The byte the instruction before stored at R(X), where D was known.
    std::optional<std::uint8_t> storedAtX;
    // A user's entry is code though the fill rule takes its bytes for fill:
    // the path goes on through the fill it starts in.
    std::optional<UserLine> entry = why.kind == Why::Kind::Entry ? map_.UserEntryAt(position) : std::nullopt;
    while (map_.Loaded(position)) {
        const InstructionFacts facts = map_.FactsAt(position);
        const std::optional<std::uint8_t> stored = std::exchange(storedAtX, std::nullopt);
        if (facts.name.empty()) {
            return;  // an undefined 68: not code
        }
        if (!map_.IdleRun(position)) {
            entry.reset();
        } else {
            // Fill, not code; unless a user's line says it is code.
            std::optional<UserLine> line = map_.PinnedOpcode(position);
            line = line ? line : entry;
            if (!line) {
                return;
            }
            map_.Overrule(position, ByteRole::Fill, {}, *line);
        }
        const std::int32_t end = position + facts.length;
        if (!visits_.Claim(map_, position, end, ContextOf(path), why, path.machine)) {
            return;
        }
        if (end > map_.RunEnd(position)) {
            map_.MarkCutOff(position);
            return;
        }
        const std::optional<std::int32_t> next = Step(position, end, facts, stored, storedAtX, path);
        if (!next) {
            return;
        }
        why = {facts.flow == Flow::Skip ? Why::Kind::Skip : Why::Kind::FallsThrough, map_.AddressOf(position)};
        position = *next;
    }
}

// One instruction of a path: where the path goes on, if it does.
std::optional<std::int32_t> Walker::Step(std::int32_t position, std::int32_t end, const InstructionFacts& facts,
                                         std::optional<std::uint8_t> stored,
                                         std::optional<std::uint8_t>& storedAtX, PathState& path) {
    const bool xIsP = path.machine.XIsP();
    if (const std::optional<unsigned> p = path.machine.ProgramCounter()) {
        ranAsP_[*p] = true;
    }
    if (facts.flow == Flow::SetProgramCounter) {
        ranAsP_[facts.number & 0xFu] = true;
    }
    if (facts.change == RegisterChange::ReturnXP && !xIsP && stored) {
        return StoredReturn(end, facts, *stored, path);
    }
    if (facts.write == MemoryWrite::DAtN && path.machine.X() == facts.number) {
        storedAtX = path.machine.D();
    }
    if (facts.change == RegisterChange::ReturnXP && !xIsP && path.frame && path.frame->marked &&
        !path.frame->broken) {
        // A routine called after MARK comes back by RET or DIS from the stack.
        Returned(*path.frame, path);
        return std::nullopt;
    }
    const CallMark mark{path.marked, path.markedX};
    const StandardCall::Values before = standard_.ValuesIn(path.machine);
    path.machine.SetProgramCounterValue(map_.AddressOf(end));
    const int advancedBefore = path.frame ? path.frame->advanced : 0;
    const std::optional<unsigned> x = path.machine.X();
    ApplyOnPath(path, facts, map_.AddressOf(position), map_);
    NoteByteReads(path, facts, x, map_.AddressOf(position));
    NoteWrites(facts, x, path.machine);
    path.marked = facts.change == RegisterChange::Mark;
    NoteArgumentReads(position, end, facts, advancedBefore, path);
    if (const std::optional<unsigned> p = path.machine.ProgramCounter();
        p && WritesRegister(facts, *p) && path.machine.Value(*p) != map_.AddressOf(end)) {
        // The instruction moved the program counter itself: the path goes
        // on where it now points, if the trace knows where, or at each of
        // the few places it may point.
        const Why computed{Why::Kind::Computed, map_.AddressOf(position)};
        // Where D goes into a half of the program counter (a thin call:
        // LDI of the return address's low byte, a branch to the routine,
        // which ends in PLO of its P), the place is one the program names.
        const bool fromD = facts.change == RegisterChange::PutLow || facts.change == RegisterChange::PutHigh;
        const auto goOn = [&](std::uint16_t to, PathState there) {
            if (fromD && map_.Loaded(map_.PositionOf(to))) {
                map_.Result().targets[map_.PositionOf(to)].push_back(map_.AddressOf(position));
            }
            Entry(map_.PositionOf(to), std::move(there), EntryKind::Continue, computed);
        };
        if (const std::optional<std::uint16_t> to = path.machine.Value(*p)) {
            goOn(*to, path);
        }
        const std::vector<std::uint16_t> values = path.machine.Values(*p);
        for (const std::uint16_t to : values) {
            PathState there = path;
            there.machine.Set(*p, to);
            goOn(to, std::move(there));
        }
        if (!path.machine.Value(*p) && values.empty()) {
            NoteReadBeforeLeaving(path);
            if (facts.change == RegisterChange::PutLow) {
                NoteDispatch(*p, path, map_.AddressOf(position));
            }
        }
        return std::nullopt;
    }
    if (const std::optional<std::uint8_t> call = standard_.CallRegister();
        call && WritesRegister(facts, *call) && path.machine.ProgramCounter() != *call) {
        standard_.Written(path.machine.Value(*call));
    }
    for (const std::uint16_t routine : standard_.NewRoutines(before, path.machine)) {
        Entry(map_.PositionOf(routine), {}, EntryKind::Routine);
    }
    InterruptVector(facts, path.machine);
    if (const bool fromX = facts.change == RegisterChange::XUp || facts.change == RegisterChange::ReturnXP;
        fromX && !facts.page68 && !path.machine.ProgramCounter() && path.machine.X() &&
        *path.machine.X() != conventions::kStackPointer) {
        // Whether the byte after is this instruction's (X is P) or the next
        // one's, the path cannot tell: it waits for one that knows P.
        waitingForP_.push_back({position, end, *path.machine.X(), path});
        return std::nullopt;
    }
    if (xIsP && !facts.page68) {
        const ProgramByte byte = FromProgram(facts, end, path);
        if (byte.effect == ProgramByte::Effect::Ends) {
            return std::nullopt;
        }
        if (byte.effect == ProgramByte::Effect::GoesOn) {
            return byte.next;
        }
    }
    return Next(position, end, facts, mark, path);
}

// RET or DIS that takes back the byte just stored (LDI 23H / STR R2 / RET
// switches interrupts on): its X and P are known.
std::optional<std::int32_t> Walker::StoredReturn(std::int32_t end, const InstructionFacts& facts,
                                                 std::uint8_t stored, PathState& path) {
    path.machine.SetProgramCounterValue(map_.AddressOf(end));
    ApplyOnPath(path, facts, map_.AddressOf(end - facts.length), map_);
    path.machine.SetX(stored >> 4);
    path.machine.SetProgramCounter(stored & 0xFu);
    const std::optional<std::uint16_t> to = path.machine.Value(stored & 0xFu);
    if (!to) {
        return std::nullopt;
    }
    if (*to != map_.AddressOf(end)) {
        Entry(map_.PositionOf(*to), path, EntryKind::Continue, {Why::Kind::Computed, map_.AddressOf(end - 1)});
        return std::nullopt;
    }
    return end;
}

// What the routine a path runs in does with the bytes after its call: a
// routine that sets the standard link by other means, and one that reads a
// string (tests the byte it read for zero, or loops back over the read).
void Walker::NoteArgumentReads(std::int32_t position, std::int32_t end, const InstructionFacts& facts,
                               int advancedBefore, PathState& path) {
    if (!path.frame) {
        return;
    }
    Frame& frame = *path.frame;
    if (frame.standard && frame.broken) {
        routines_.NoteLinkMover(KeyOf(frame));
    }
    if (frame.afterRead == position && facts.test == Test::DZero) {
        frame.string = true;
    }
    if (frame.advanced != advancedBefore) {
        frame.lastRead = position;
        frame.afterRead = end;
    }
    // A loop back over the read, not to the return to the caller.
    const std::int32_t target = map_.PositionOf(facts.value);
    const bool toReturn =
        frame.caller != kUnknownCaller && map_.LoadedByte(facts.value) == conventions::SepOf(frame.caller);
    if ((facts.flow == Flow::Branch || facts.flow == Flow::Jump) && frame.lastRead >= 0 &&
        target <= frame.lastRead && target >= frame.entry && !toReturn) {
        frame.string = true;
    }
}

// Where the path goes after an instruction, by its flow.
std::optional<std::int32_t> Walker::Next(std::int32_t position, std::int32_t end, const InstructionFacts& facts,
                                         CallMark mark, PathState& path) {
    const std::uint16_t address = map_.AddressOf(position);
    std::optional<std::int32_t> next = end;
    switch (facts.flow) {
        case Flow::Next:
            break;
        case Flow::Jump:
            Target(facts.value, address, path);
            JumpOut(facts.value, address, path.machine);
            next.reset();
            break;
        case Flow::Branch:
            Target(facts.value, address, path);
            break;
        case Flow::Skip:
            next = end + facts.skipped;
            break;
        case Flow::MaybeSkip:
            Entry(end + facts.skipped, path, EntryKind::Continue, {Why::Kind::Skip, address});
            break;
        case Flow::Call:
            Target(facts.value, address);
            path.machine.Forget();
            break;
        case Flow::SetProgramCounter:
            next = ProgramCounterSet(facts.number, path, end, mark);
            break;
        case Flow::End:
            next.reset();
            break;
    }
    if (!next) {
        // A declared code range goes on past a path's end.
        const std::optional<std::int32_t> rangeEnd = CodeRangeEnd(position);
        if (!rangeEnd || end > *rangeEnd) {
            return std::nullopt;
        }
        next = end;
        path.machine.Forget();
    }
    return next;
}

// With X equal to P, OUT and LDXA take their byte from the program, IRX
// passes over one, and RET and DIS take the new X and P from it: the path
// goes on after that byte, or (P changing) where the new program counter
// points. Nothing for other instructions.
Walker::ProgramByte Walker::FromProgram(const InstructionFacts& facts, std::int32_t end, PathState& path) {
    const bool returns = facts.change == RegisterChange::ReturnXP;
    if (facts.change != RegisterChange::XUp && !returns) {
        return {};
    }
    if (!map_.Claim(end, ByteRole::Argument, {Why::Kind::ProgramByte, map_.AddressOf(end - 1)})) {
        return {ProgramByte::Effect::Ends};
    }
    if (!returns) {
        return {ProgramByte::Effect::GoesOn, end + 1};
    }
    const std::uint8_t xp = map_.Byte(end);
    path.machine.SetX(xp >> 4);
    if ((xp & 0xFu) == path.machine.ProgramCounter()) {
        return {ProgramByte::Effect::GoesOn, end + 1};
    }
    if (const std::optional<std::uint16_t> value = path.machine.Value(xp & 0xFu)) {
        PathState there = path;
        there.machine.SetProgramCounter(xp & 0xFu);
        Entry(map_.PositionOf(*value), there, EntryKind::Continue, {Why::Kind::Computed, map_.AddressOf(end - 1)});
    }
    return {ProgramByte::Effect::Ends};
}

void Walker::HalfWrites::Wrote(Known8 bits) {
    if (kind == Kind::None && bits.Known()) {
        kind = Kind::One;
        value = bits.value;
    } else if (!bits.Known() || value != bits.value) {
        kind = Kind::Many;
    }
}

// What the instruction wrote to the registers it names: PLO and PHI one
// half each, with what the path knew of D; anything else that changes a
// register (INC, DEC, LDA, RLDI, the 68 page's register instructions, the
// moves of R(X) and of R2 by MARK) more than one value. A move of R(X)
// with X not known counts for no register, as the walk takes such an X to
// be a pointer's: unlike what a routine changes for its callers (the
// routine model takes every register then), a register set once would
// else be lost to any OUT on a path that did not know X.
void Walker::NoteWrites(const InstructionFacts& facts, std::optional<unsigned> x, const MachineState& after) {
    const unsigned n = facts.number & 0xFu;
    if (const std::optional<std::uint16_t> value = after.Value(n);
        value && WritesRegister(facts, n) && facts.change != RegisterChange::Increment &&
        facts.change != RegisterChange::Decrement && loadedInto_[n].size() < kMostLoaded &&
        std::find(loadedInto_[n].begin(), loadedInto_[n].end(), *value) == loadedInto_[n].end()) {
        loadedInto_[n].push_back(*value);
    }
    const auto many = [&](unsigned r) {
        highWrites_[r].kind = HalfWrites::Kind::Many;
        lowWrites_[r].kind = HalfWrites::Kind::Many;
    };
    switch (facts.change) {
        case RegisterChange::PutLow:
            lowWrites_[n].Wrote(after.LowBits(n));
            break;
        case RegisterChange::PutHigh:
            highWrites_[n].Wrote(after.HighBits(n));
            break;
        case RegisterChange::Increment:
        case RegisterChange::Decrement:
        case RegisterChange::LoadWord:
            many(n);
            break;
        case RegisterChange::Unknown:
            many(n);
            [[fallthrough]];
        case RegisterChange::XUp:
        case RegisterChange::XDown:
        case RegisterChange::ReturnXP:
            if (x) {
                many(*x);
            }
            break;
        case RegisterChange::Mark:
            many(conventions::kStackPointer);
            break;
        default:
            break;
    }
}

std::optional<std::uint16_t> Walker::SetOnce(unsigned n) const {
    if (highWrites_[n].kind != HalfWrites::Kind::One || lowWrites_[n].kind != HalfWrites::Kind::One) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((highWrites_[n].value << 8) | lowWrites_[n].value);
}

bool Walker::ResumeWaitingForP() {
    bool resumed = false;
    for (WaitingForP& wait : std::exchange(waitingForP_, {})) {
        if (ranAsP_[wait.x]) {
            const InstructionFacts facts = map_.FactsAt(wait.position);
            map_.Result().waitsForP.push_back(
                {map_.AddressOf(wait.position), wait.end, static_cast<std::uint8_t>(wait.x), facts.name});
            continue;
        }
        Entry(wait.end, std::move(wait.path), EntryKind::Continue,
              {Why::Kind::FallsThrough, map_.AddressOf(wait.position)});
        resumed = true;
    }
    return resumed;
}

// A jump out of the loaded bytes with the standard call's link set to an
// address in them: a routine elsewhere (the system's set-up of the standard
// call, say) that comes back by the standard return, to the link's address
// with the standard program counter.
void Walker::JumpOut(std::uint16_t target, std::uint16_t site, const MachineState& machine) {
    if (!info_.rules.On(TraceRule::JumpsOut) || map_.Loaded(map_.PositionOf(target)) || !standard_.ReturnRegister()) {
        return;
    }
    if (const std::optional<std::uint16_t> link = machine.Value(conventions::kStandardLink);
        link && map_.Loaded(map_.PositionOf(*link))) {
        PathState back;
        back.machine.SetProgramCounter(conventions::kStandardProgramCounter);
        Entry(map_.PositionOf(*link), back, EntryKind::Continue, {Why::Kind::Return, site});
    }
}

// R1 is the interrupt routine's program counter: the hardware takes P = 1
// and X = 2 on an interrupt. The addresses a program puts in R1 are that
// routine, unless the program uses R1 as a pointer somewhere (LDN, LDA, STR
// or SEX of R1), which the rounds after the paths check.
void Walker::InterruptVector(const InstructionFacts& facts, const MachineState& machine) {
    constexpr unsigned kCounter = conventions::kInterruptCounter;
    if ((facts.number & 0xFu) != kCounter) {
        return;
    }
    if (facts.change == RegisterChange::SetX || (facts.d == DValue::Memory && !facts.page68) ||
        facts.write == MemoryWrite::DAtN) {
        r1Pointer_ = true;
    }
    if (!WritesRegister(facts, kCounter) || machine.ProgramCounter() == kCounter) {
        return;
    }
    if (const std::optional<std::uint16_t> value = machine.Value(kCounter);
        value && map_.Loaded(map_.PositionOf(*value)) &&
        std::find(interruptRoutines_.begin(), interruptRoutines_.end(), *value) == interruptRoutines_.end()) {
        interruptRoutines_.push_back(*value);
    }
}

// A SEP of register n (or a byte put in the low half of the program
// counter n) that the path cannot follow: where both halves of n were read
// through one register W, and W's through another, IP, it is an indirect-
// threaded NEXT; where only the low half was read and the high half holds
// the program's own page, a token dispatch.
void Walker::NoteDispatch(unsigned n, const PathState& path, std::uint16_t site) {
    const ByteRead low = path.LowRead(n);
    const ByteRead high = path.HighRead(n);
    const std::optional<unsigned> p = path.machine.ProgramCounter();
    if (low.through < 0 || !p) {
        return;
    }
    const auto pointer = static_cast<unsigned>(low.through);
    if (high.through == low.through) {
        const std::int8_t ip = high.pointerFrom >= 0 ? high.pointerFrom : low.pointerFrom;
        if (ip >= 0 && static_cast<unsigned>(ip) != pointer && !ranAsP_[pointer] &&
            !ranAsP_[static_cast<unsigned>(ip)] &&
            std::none_of(threadedNexts_.begin(), threadedNexts_.end(),
                         [&](const ThreadedNext& seen) { return seen.site == site; })) {
            threadedNexts_.push_back({site, pointer, static_cast<unsigned>(ip), *p});
        }
        return;
    }
    // The page is the program's own constant: a high half read from
    // memory too makes the pair an address from a table or after a call.
    if (pointer == *p || pointer == n || high.through >= 0 ||
        std::any_of(tokenDispatches_.begin(), tokenDispatches_.end(), [&](const TokenDispatch& seen) {
            return seen.read == low.at && seen.pointer == pointer && seen.n == n;
        })) {
        return;
    }
    const Known8 page = path.machine.HighBits(n);
    tokenDispatches_.push_back({low.at, site, pointer, n,
                                page.Known() ? std::optional<std::uint8_t>(page.value) : std::nullopt, *p,
                                path.machine});
}

std::vector<TokenDispatch> Walker::TokenDispatches() const {
    std::vector<TokenDispatch> dispatches;
    for (TokenDispatch dispatch : tokenDispatches_) {
        if (ranAsP_[dispatch.pointer]) {
            // A program counter's own bytes: a byte after a call that
            // selects a handler, which the walk follows itself.
            continue;
        }
        if (!dispatch.page && highWrites_[dispatch.n].kind == HalfWrites::Kind::One) {
            dispatch.page = highWrites_[dispatch.n].value;
        }
        if (dispatch.page) {
            dispatches.push_back(std::move(dispatch));
        }
    }
    return dispatches;
}

// The end of a declared code range holding position, if any.
std::optional<std::int32_t> Walker::CodeRangeEnd(std::int32_t position) const {
    for (const AddressRange& range : info_.code) {
        if (position >= map_.PositionOf(range.first) && position <= map_.PositionOf(range.last)) {
            return map_.PositionOf(range.last);
        }
    }
    return std::nullopt;
}

}  // namespace tarnwick
