// Routines as the trace sees them: a frame for a routine being followed from
// one call (which register returns, what it reads after the call, which
// registers it changes), a summary once it has come back, and the callers
// waiting for one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "isa/instruction_facts.h"
#include "trace/machine_state.h"

namespace tarnwick {

class ByteMap;

// Where a call's own program counter is unknown, the routine's return tells
// it: the SEP of a register the routine did not set.
inline constexpr unsigned kUnknownCaller = 16;

// A routine being followed from one call: the register its caller runs with
// (the routine returns by SEP of it) and how far the routine has moved that
// register past the call, reading the bytes after it.
struct Frame {
    std::int32_t entry = 0;          // the routine's position
    unsigned p = 0;                  // its program counter
    unsigned caller = 0;             // the caller's program counter, SEP of which returns;
                                     // kUnknownCaller where the caller's P is not known
    unsigned returnedBy = 0;         // the register whose SEP came back (the caller's P)
    unsigned pointer = 0;            // the register the routine reads its arguments through
    bool standard = false;           // called by the standard call
    bool marked = false;             // called after MARK: returns by RET or DIS
    std::optional<unsigned> callerX; // X when the caller marked
    std::uint16_t continuation = 0;  // the address after the caller's SEP
    int advanced = 0;                // bytes the routine has read after the call
    std::int32_t lastRead = -1;      // where it last read one
    std::int32_t afterRead = -1;     // the instruction after that read
    bool string = false;             // it reads them in a loop: a string
    bool broken = false;             // it set the caller's register otherwise
    std::uint16_t written = 0;       // registers it changes, one bit each
    // With the caller unknown: how far the routine stepped each register it
    // got from the caller, and which it set otherwise.
    std::array<std::int8_t, 16> stepped{};
    std::uint16_t setOtherwise = 0;
    bool xWritten = false;           // it changes X
};

// Where a byte in D or in a register's low half came from, where it is one
// the path read from memory as it was: the register it read through and
// the address of the instruction that read it.
struct ByteRead {
    std::int8_t through = -1;  // none
    // The register the pointer itself was read through, both its halves,
    // when it read the byte (none where it was not, or is not known).
    std::int8_t pointerFrom = -1;
    std::uint16_t at = 0;
    friend bool operator==(const ByteRead&, const ByteRead&) = default;
};

// Where the bytes in D and in the registers' halves were read.
struct ByteReads {
    ByteRead d;
    std::array<ByteRead, 16> low{};
    std::array<ByteRead, 16> high{};
};

// Everything a path carries: the machine, the routine it runs in, whether
// the instruction before was MARK (with X before it), and where the bytes in
// D and the registers' halves were read (shared by copies of the path until
// one of them changes it: most instructions leave it as it is).
struct PathState {
    MachineState machine;
    std::optional<Frame> frame;
    bool marked = false;
    std::optional<unsigned> markedX;
    std::shared_ptr<const ByteReads> reads;

    const ByteRead& DRead() const { return reads ? reads->d : kNoRead; }
    const ByteRead& LowRead(unsigned n) const { return reads ? reads->low[n] : kNoRead; }
    const ByteRead& HighRead(unsigned n) const { return reads ? reads->high[n] : kNoRead; }
    // The table to change, of this path's own.
    ByteReads& Reads() {
        if (!reads || reads.use_count() > 1) {
            reads = std::make_shared<const ByteReads>(reads ? *reads : ByteReads{});
        }
        return const_cast<ByteReads&>(*reads);
    }

    static constexpr ByteRead kNoRead{};
};

// Where D's byte and the registers' halves came from after the instruction at
// address, which ran with X (where known).
void NoteByteReads(PathState& path, const InstructionFacts& facts, std::optional<unsigned> x, std::uint16_t address);

// One step of a path: a routine's read of the bytes after its call takes
// those bytes (the machine's register stays where it was), anything else
// goes to the machine, and the frame notes what the routine changes.
// The instruction is at address.
void ApplyOnPath(PathState& path, const InstructionFacts& facts, std::uint16_t address, ByteMap& memory);

// After a call to a routine that comes back: the registers it changes hold
// what they held when it came back (where every return agrees), D and, if
// it moved it, X are not known.
void AfterCall(PathState& path, const Frame& callee, const MachineState& exit);

// A routine and how it was called: one routine may return differently to
// different callers.
using RoutineKey = std::int64_t;
RoutineKey KeyOf(const Frame& frame);

struct Summary {
    Frame frame;            // how the routine came back the first time
    bool agrees = true;     // every return read as many bytes after the call
    MachineState exit;      // the registers when it came back, where every return agrees
};

// A caller waiting for its routine to come back.
struct PendingCall {
    std::int32_t end;        // right after its SEP (or the standard call's address)
    PathState path;
    std::uint16_t site;      // the SEP
};

// What the trace has learnt of routines so far.
class RoutineModel {
public:
    const Summary* SummaryOf(RoutineKey key) const;
    const std::map<RoutineKey, Summary>& Summaries() const { return summaries_; }
    // A routine came back: true and its summary when it is the first return
    // seen (the callers waiting can go on), else the summary merged with it.
    std::pair<const Summary*, bool> Returned(const Frame& frame, const MachineState& exit);
    void Wait(RoutineKey key, PendingCall call) { pending_[key].push_back(std::move(call)); }
    std::vector<PendingCall> TakeWaiting(RoutineKey key);

    // Standard calls wait for their routine too; after all paths those still
    // waiting go on as the standard call always did.
    void WaitStandard(RoutineKey key) { standardPending_.push_back(key); }
    std::vector<RoutineKey> TakeStandardWaiting();
    // A standard call's routine that sets its link by other means than reading.
    void NoteLinkMover(RoutineKey key) { linkMovers_.insert(key); }
    bool MovesLink(RoutineKey key) const { return linkMovers_.contains(key); }
    // A path of a routine ended where the trace could not follow it (a SEP
    // through a register it did not know: a jump through a table), having
    // read bytes bytes after the call; where every such path read as many,
    // that many, for a routine that never came back.
    void NoteEndedAfterReading(RoutineKey key, int bytes);
    std::optional<int> ReadBeforeEnding(RoutineKey key) const;

    // Programs keep a routine in a register of its own (a delay, a page-0
    // fetch, a print routine) and call it by SEP from everywhere: the one
    // routine every resolved SEP of a register went to, if only one.
    void NoteRoutineOf(unsigned n, std::uint16_t routine);
    std::optional<std::uint16_t> OnlyRoutineOf(unsigned n) const;

private:
    std::map<RoutineKey, Summary> summaries_;
    std::map<RoutineKey, std::vector<PendingCall>> pending_;
    std::vector<RoutineKey> standardPending_;
    std::set<RoutineKey> linkMovers_;
    std::map<RoutineKey, std::optional<int>> endedAfterReading_;  // empty: paths read differently
    std::array<std::optional<std::uint16_t>, 16> routineOf_{};
    std::array<bool, 16> manyRoutines_{};
};

}  // namespace tarnwick
