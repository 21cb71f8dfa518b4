/*
 * Runs a path's instructions through the routine it is in and turns a finished routine into
 * effects on its caller. ApplyOnPath diverts steps and reads of the caller's register into a count
 * kept in the Frame, so that register stays at the call in the machine, and records there which
 * registers change. Returned merges the frames of one key into a Summary, from which AfterCall can
 * update a caller's machine. NoteByteReads keeps a separate table of where bytes were read and
 * needs the X from before the instruction.
 */
#include "routine_model.h"

#include "isa/conventions.h"
#include "trace/byte_map.h"

namespace tarnwick {

namespace {

using conventions::RegisterBit;

bool Steps(RegisterChange change) {
    return change == RegisterChange::Increment || change == RegisterChange::Decrement;
}

// Which registers a routine changes, for its callers; x is X before the
// instruction.
void NoteWrites(Frame& frame, const InstructionFacts& facts, std::optional<unsigned> x) {
    // A step of the pointer is how the routine walks the bytes after its call, so it stays out of
    // written; any other change sets broken, which ends the special reading of those bytes for
    // this frame.
    const auto wrote = [&](unsigned r) {
        if (r == frame.pointer) {
            frame.broken = frame.broken || !Steps(facts.change);
            return;
        }
        frame.written = static_cast<std::uint16_t>(frame.written | RegisterBit(r));
    };
    if (const std::uint16_t written = RegistersWritten(facts, x); written == conventions::kAllRegisters) {
        frame.written = conventions::kAllRegisters;
    } else {
        for (unsigned r = 0; r < 16; ++r) {
            if (written & RegisterBit(r)) {
                wrote(r);
            }
        }
    }
    // Sticky, as one change on the way is enough: AfterCall then may not assume that the caller's
    // X survived.
    frame.xWritten = frame.xWritten || facts.change == RegisterChange::ReturnXP ||
                     facts.change == RegisterChange::Mark || facts.change == RegisterChange::SetX ||
                     facts.change == RegisterChange::Unknown;
}

// With the caller unknown: how far the routine steps each register it got
// from the caller, and which it sets otherwise.
void NoteSteps(Frame& frame, const InstructionFacts& facts) {
    const unsigned n = facts.number & 0xFu;
    if (frame.caller != kUnknownCaller || !ChangesRegisterN(facts.change)) {
        return;
    }
    // Once a register is set by other means its count stops for good, since later steps no longer
    // measure a distance from the caller's value. INC, INC, DEC of R5 leaves stepped[5] at 1.
    if (!Steps(facts.change)) {
        frame.setOtherwise = static_cast<std::uint16_t>(frame.setOtherwise | RegisterBit(n));
    } else if (!(frame.setOtherwise & RegisterBit(n))) {
        frame.stepped[n] =
            static_cast<std::int8_t>(frame.stepped[n] + (facts.change == RegisterChange::Increment ? 1 : -1));
    }
}

// The byte after the call the routine reads next, and the step past it.
std::optional<std::uint8_t> TakeArgument(Frame& frame, const ByteMap& memory, int by) {
    // The byte is taken at the old count, then the count moves. With continuation 0x0203 and
    // advanced 2 it reads 0x0205 and leaves advanced at 3; the cast wraps the sum within 16 bits.
    const auto at = static_cast<std::uint16_t>(frame.continuation + frame.advanced);
    frame.advanced += by;
    return memory.LoadedByte(at);
}

}  // namespace

void NoteByteReads(PathState& path, const InstructionFacts& facts, std::optional<unsigned> x, std::uint16_t address) {
    const unsigned n = facts.number & 0xFu;
    // Changes only what differs, so that most instructions leave the table
    // shared with the paths it was copied to.
    const auto setD = [&](const ByteRead& read) {
        if (path.DRead() != read) {
            path.Reads().d = read;
        }
    };
    const auto setLow = [&](unsigned r, const ByteRead& read) {
        if (path.LowRead(r) != read) {
            path.Reads().low[r] = read;
        }
    };
    const auto setHigh = [&](unsigned r, const ByteRead& read) {
        if (path.HighRead(r) != read) {
            path.Reads().high[r] = read;
        }
    };
    // Dropping the table makes every lookup return kNoRead, so no origin outlives an instruction
    // of this page.
    if (facts.page68) {
        path.reads.reset();
        return;
    }
    // Names a register as pointerFrom only if both halves were read through the same one. After
    // LDA R6, PHI R4, LDA R6, PLO R4, an LDN R4 gives through 4 and pointerFrom 6.
    const auto through = [&](unsigned pointer) {
        const std::int8_t from = path.HighRead(pointer).through;
        return ByteRead{static_cast<std::int8_t>(pointer),
                        from == path.LowRead(pointer).through ? from : std::int8_t{-1}, address};
    };
    // D comes before the registers: LDA moves its own pointer, and the loop below would already
    // have cleared the origins that through looks up.
    if (facts.d == DValue::Memory) {
        setD(through(n));
    } else if (facts.d == DValue::MemoryX && x) {
        setD(through(*x));
    } else if (facts.d != DValue::Keep) {
        // Also reached by a read through R(X) where X is not known, as there is no register to
        // name.
        setD({});
    }
    // The half takes over D's origin, including the address of the instruction that first read the
    // byte, not that of this one.
    if (facts.change == RegisterChange::PutLow) {
        setLow(n, path.DRead());
    } else if (facts.change == RegisterChange::PutHigh) {
        setHigh(n, path.DRead());
    } else if (const std::uint16_t written = RegistersWritten(facts, x); written == conventions::kAllRegisters) {
        path.reads.reset();
    } else {
        // A changed register no longer holds the bytes as read, and a step can carry from the low
        // half into the high one, so both origins go.
        for (unsigned r = 0; r < 16; ++r) {
            if (written & RegisterBit(r)) {
                setLow(r, {});
                setHigh(r, {});
            }
        }
    }
}

void ApplyOnPath(PathState& path, const InstructionFacts& facts, std::uint16_t address, ByteMap& memory) {
    MachineState& machine = path.machine;
    if (path.frame) {
        Frame& frame = *path.frame;
        const std::optional<unsigned> x = machine.X();
        if (facts.change == RegisterChange::XUp && x == frame.pointer && !frame.broken) {
            // OUT, LDXA or IRX with X the caller's register: the routine
            // takes the next byte after its call.
            const std::optional<std::uint8_t> byte = TakeArgument(frame, memory, 1);
            // OUT and IRX leave D alone. A byte that is not known makes D unknown rather than
            // leaving its old value.
            if (facts.d == DValue::MemoryX) {
                machine.SetD(byte);
            }
            return;
        }
        NoteSteps(frame, facts);
        // Must come before the test of broken below: a PLO or PHI of the pointer sets it here, and
        // the instruction then goes to the machine like any other.
        NoteWrites(frame, facts, x);
        // The low digit names a register only for some instructions, so it counts here only
        // together with Steps.
        if ((facts.number & 0xFu) == frame.pointer && !frame.broken && Steps(facts.change)) {
            // The routine reads the bytes after its call through the
            // caller's register: the byte, and how far it has read.
            const std::optional<std::uint8_t> byte =
                TakeArgument(frame, memory, facts.change == RegisterChange::Increment ? 1 : -1);
            if (facts.d == DValue::Memory) {
                machine.SetD(byte);
            }
            return;
        }
    }
    if (facts.change == RegisterChange::Mark) {
        // Saved before Apply, because MARK itself overwrites X with P.
        path.markedX = machine.X();
    }
    // Apply may change X, while the test after it needs the X the instruction ran with.
    const std::optional<unsigned> x = machine.X();
    machine.Apply(facts, address, memory.Memory(), memory.Set().variant);
    if (path.frame && !path.frame->broken) {
        // LDN or LDX through the caller's register reads the byte the
        // routine has come to after the call (its register in the machine
        // stays at the call).
        const Frame& frame = *path.frame;
        const bool throughPointer = (facts.d == DValue::Memory && (facts.number & 0xFu) == frame.pointer) ||
                                    (facts.d == DValue::MemoryX && x == frame.pointer);
        if (throughPointer) {
            machine.SetD(memory.LoadedByte(static_cast<std::uint16_t>(frame.continuation + frame.advanced)));
        }
    }
}

void AfterCall(PathState& path, const Frame& callee, const MachineState& exit) {
    MachineState& machine = path.machine;
    // The routine's own program counter moved as it ran, though written need not show it. For a
    // routine in R3 that changes R7, both come from exit and the other registers keep the caller's
    // values.
    const auto changed = static_cast<std::uint16_t>(callee.written | conventions::RegisterBit(callee.p));
    machine.CopyRegisters(changed, exit);
    machine.ForgetStored();  // the routine may have stored anywhere
    // The first case that fits wins; where none does, the caller's X still holds.
    if (callee.marked) {
        machine.SetX(callee.callerX);  // RET and DIS take the caller's X back
    } else if (callee.standard) {
        machine.SetX(conventions::kStackPointer);  // the standard return pops the link through X = R2
    } else if (callee.xWritten) {
        machine.SetX(exit.X());  // where every return agrees
    }
    machine.SetD(std::nullopt);
    // The caller may itself be a routine, so what the callee changed counts as changed by it and
    // reaches its own callers in turn.
    if (path.frame) {
        path.frame->written = static_cast<std::uint16_t>(path.frame->written | changed);
        path.frame->xWritten = path.frame->xWritten || callee.xWritten;
    }
}

// From the lowest bit: standard, marked, five bits of caller (kUnknownCaller is 16 and needs the
// fifth), four of p, then entry. Entry 0x100 with p 3, caller 0 and standard gives 0x80181.
RoutineKey KeyOf(const Frame& frame) {
    return (static_cast<RoutineKey>(frame.entry) << 11) | (frame.p << 7) | (frame.caller << 2) |
           (frame.marked ? 2 : 0) | (frame.standard ? 1 : 0);
}

// Null until a first return is recorded. Later insertions into the map leave the pointer valid,
// but another Returned for the key changes what it points to.
const Summary* RoutineModel::SummaryOf(RoutineKey key) const {
    const auto summary = summaries_.find(key);
    return summary == summaries_.end() ? nullptr : &summary->second;
}

std::pair<const Summary*, bool> RoutineModel::Returned(const Frame& frame, const MachineState& exit) {
    const auto [summary, added] = summaries_.try_emplace(KeyOf(frame), Summary{frame, true, exit});
    if (!added) {
        Summary& known = summary->second;
        // Each further return can only narrow what is known at the exit and widen the registers
        // changed; the other frame fields stay those of the first return.
        known.exit.Meet(exit);
        // Once false, it stays false. Returns after 2 and 3 bytes disagree, except for strings,
        // whose length may differ from call to call.
        known.agrees = known.agrees && known.frame.string == frame.string &&
                       known.frame.returnedBy == frame.returnedBy &&
                       (frame.string || known.frame.advanced == frame.advanced);
        known.frame.written = static_cast<std::uint16_t>(known.frame.written | frame.written);
        known.frame.xWritten = known.frame.xWritten || frame.xWritten;
    }
    return {&summary->second, added};
}

std::vector<PendingCall> RoutineModel::TakeWaiting(RoutineKey key) {
    const auto waiting = pending_.find(key);
    if (waiting == pending_.end()) {
        return {};
    }
    std::vector<PendingCall> calls = std::move(waiting->second);
    // The entry goes with its calls, so each is handed out once and a later Wait for the key
    // starts a new list.
    pending_.erase(waiting);
    return calls;
}

std::vector<RoutineKey> RoutineModel::TakeStandardWaiting() {
    std::vector<RoutineKey> keys = std::move(standardPending_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. A key that
    // waited twice is returned twice.
    standardPending_.clear();
    return keys;
}

void RoutineModel::NoteRoutineOf(unsigned n, std::uint16_t routine) {
    if (!routineOf_[n]) {
        routineOf_[n] = routine;
    } else if (*routineOf_[n] != routine) {
        // Never taken back: the first routine stays in routineOf_, but OnlyRoutineOf gives nothing
        // for this register from now on.
        manyRoutines_[n] = true;
    }
}

void RoutineModel::NoteEndedAfterReading(RoutineKey key, int bytes) {
    const auto [at, added] = endedAfterReading_.try_emplace(key, bytes);
    // An emptied entry differs from every count, so it stays empty: 2, 2, 3, 2 ends as unknown.
    if (!added && at->second != bytes) {
        at->second.reset();
    }
}

std::optional<int> RoutineModel::ReadBeforeEnding(RoutineKey key) const {
    const auto read = endedAfterReading_.find(key);
    // Empty both when no such path was noted and when the paths disagreed.
    return read == endedAfterReading_.end() ? std::nullopt : read->second;
}

std::optional<std::uint16_t> RoutineModel::OnlyRoutineOf(unsigned n) const {
    return manyRoutines_[n] ? std::nullopt : routineOf_[n];
}

}  // namespace tarnwick
