// The walk: follows each path from where code starts, instruction by
// instruction, with what it knows of the machine, through branches, skips
// and calls, claiming the bytes it passes in the byte map.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "emulate/discovery.h"
#include "trace/byte_map.h"
#include "trace/inline_arguments.h"
#include "trace/routine_model.h"
#include "trace/standard_call.h"

namespace tarnwick {

// What the paths that reached each instruction knew there, for each context
// (the routine a path runs in and its program counter): a few states, kept
// apart because one register may rightly hold one of two routines there.
// A path that arrives knowing no less than a state kept adds nothing and
// ends; one that knows something else is followed with what it knows while
// there is room for another state, and after that with the meet of it and
// the last state kept, where that lowers the state. A state only ever loses
// what it knows, so this ends; the bounds below hold the time on hostile
// images, far above what real programs need.
class Visits {
public:
    Visits(std::size_t size, std::size_t statesPerContext) : statesPerContext_(statesPerContext), first_(size, 0) {
        firstSeen_.reserve(size / 2);
    }
    // Claims the instruction from position to end for a path in context that
    // arrives with machine, for the reason why. False where the path need
    // not go on; else machine is what it goes on with.
    bool Claim(ByteMap& map, std::int32_t position, std::int32_t end, std::uint32_t context, Why why,
               MachineState& machine);

private:
    struct Seen {
        std::uint32_t context;
        MachineState machine;
    };
    // Another path in context at an instruction followed before.
    bool Again(std::vector<Seen>& seen, std::uint32_t context, MachineState& machine);

    static constexpr std::size_t kStatesPerInstruction = 32;
    // Instructions followed again in all, whatever the image: the trace
    // stays within a few milliseconds.
    static constexpr std::size_t kRevisits = 1u << 15;
    std::size_t revisits_ = 0;
    std::size_t statesPerContext_;  // the tuning's statesPerContext
    std::vector<std::uint32_t> first_;  // by position: index into firstSeen_ plus one
    std::vector<Seen> firstSeen_;       // the first state each instruction was followed with
    std::unordered_map<std::int32_t, std::vector<Seen>> others_;  // by position: the others
};

// Whether the SEP being followed comes right after MARK, and X before it.
struct CallMark {
    bool marked = false;
    std::optional<unsigned> x;
};

// A SEP through a register whose high half holds a page (the path knew it,
// or every write of that half wrote it) and whose low half is a byte the
// path read through another register, or such a byte put in the low half
// of the program counter itself: a token dispatch. The byte is a token,
// the low half of its routine's address. A pointer some path ran with as
// its program counter reads the byte after a call, not a stream of tokens.
struct TokenDispatch {
    std::uint16_t read = 0;  // the instruction that read the token
    std::uint16_t site = 0;  // the SEP
    unsigned pointer = 0;    // the register it read through
    unsigned n = 0;          // the register the SEP selects: the routines' program counter
    std::optional<std::uint8_t> page;  // the routines' page
    unsigned p = 0;          // the dispatcher's own program counter
    MachineState machine;    // what the path knew at the SEP
};

// The inner interpreter of indirect-threaded code (a Forth's NEXT): a SEP
// through a register both of whose halves were read through W, where W
// itself was read, both halves, through the interpreter's pointer IP. W
// then points at a word's code field, and the routine runs with W past it.
struct ThreadedNext {
    std::uint16_t site = 0;  // the SEP
    unsigned w = 0;
    unsigned ip = 0;
    unsigned p = 0;          // NEXT's own program counter, which routines go back to
};

class Walker {
public:
    Walker(ByteMap& map, RoutineModel& routines, StandardCall& standard, const InlineRules& rules,
           const TraceKnowledge& info);

    // Code starts at position; the path there knew what path holds. An entry
    // of any kind but Continue gets a label; a path that goes on says why.
    void Entry(std::int32_t position, const PathState& path = {}, EntryKind kind = EntryKind::Continue,
               Why why = {});
    // A code address that the byte(s) at from refer to.
    void Target(std::uint16_t address, std::uint16_t from, const PathState& path = {});
    // Claims a two-byte code address at position and traces what it points
    // at; false when the bytes are not free.
    bool AddressWord(std::int32_t position, const PathState& path = {}, Why why = {Why::Kind::Declared});

    // Follows every path waiting, and those they find, to their ends: the
    // last added first, or, with a seed other than 0, in an order drawn from
    // it (to see what the order changes).
    void Drain();
    void ShuffleWork(std::uint32_t seed) { order_ = seed; }
    // The program counter the emulated processor ran each position with
    // (kNoProgramCounter where none): where code starts without a P of its
    // own, it starts with that one.
    void KnowProgramCounters(std::vector<std::uint8_t> ranWith) { ranWith_ = std::move(ranWith); }
    // Standard calls whose routine was never seen to come back go on right
    // after the routine's address, as they always did. False when none waited.
    bool ContinueStandardCalls();
    // SEPs whose register a path did not know, where every SEP of that
    // register the trace resolved went to one routine, or where every
    // instruction the trace followed that writes the register wrote one
    // routine's address (set once, at the start, known everywhere after):
    // they call it too. True when any did.
    bool RetryThroughDedicatedRegisters();

    // Paths that stopped at an instruction that reads R(X) where they did
    // not know P go on as though X were not P, where no path ran with X's
    // register as P: a pointer, not a program counter. Those whose X some
    // path ran with as P stay stopped, for --report. True when any went on.
    bool ResumeWaitingForP();

    // The standard calls the program set up for a call routine that is not
    // where the call register points in this image: the SEPs' addresses.
    const std::set<std::uint16_t>& CallsSetUpForElsewhere() const { return elsewhere_; }

    // The interrupt routines the program put in R1, where R1 is no pointer.
    std::vector<std::uint16_t> TakeInterruptRoutines();

    // The token dispatches the paths met, one for each instruction that
    // read the token and register it read through, each with its page.
    std::vector<TokenDispatch> TokenDispatches() const;
    // The inner interpreters of indirect-threaded code the paths met.
    const std::vector<ThreadedNext>& ThreadedNexts() const { return threadedNexts_; }
    // The whole addresses paths put in register n (the first kMostLoaded).
    const std::vector<std::uint16_t>& LoadedInto(unsigned n) const { return loadedInto_[n]; }
    static constexpr std::size_t kMostLoaded = 64;

private:
    struct Work {
        std::int32_t position;
        PathState path;
        Why why;  // of the path's first instruction
    };
    struct Unresolved {
        std::int32_t end;
        unsigned n;
        PathState path;
    };
    struct WaitingForP {
        std::int32_t position;  // the instruction's
        std::int32_t end;
        unsigned x;
        PathState path;
    };
    // What the instructions followed wrote to one half of a register.
    struct HalfWrites {
        enum class Kind : std::uint8_t { None, One, Many } kind = Kind::None;
        std::uint8_t value = 0;
        void Wrote(Known8 bits);
    };
    // With X equal to P, what OUT, LDXA, IRX, RET and DIS do with the byte
    // after them.
    struct ProgramByte {
        enum class Effect { None, Ends, GoesOn } effect = Effect::None;
        std::int32_t next = 0;
    };

    // walker.cpp: along a path.
    void Follow(std::int32_t position, PathState path, Why why);
    std::optional<std::int32_t> Step(std::int32_t position, std::int32_t end, const InstructionFacts& facts,
                                     std::optional<std::uint8_t> stored, std::optional<std::uint8_t>& storedAtX,
                                     PathState& path);
    std::optional<std::int32_t> StoredReturn(std::int32_t end, const InstructionFacts& facts, std::uint8_t stored,
                                             PathState& path);
    void NoteArgumentReads(std::int32_t position, std::int32_t end, const InstructionFacts& facts,
                           int advancedBefore, PathState& path);
    std::optional<std::int32_t> Next(std::int32_t position, std::int32_t end, const InstructionFacts& facts,
                                     CallMark mark, PathState& path);
    ProgramByte FromProgram(const InstructionFacts& facts, std::int32_t end, PathState& path);
    void JumpOut(std::uint16_t target, std::uint16_t site, const MachineState& machine);
    void NoteWrites(const InstructionFacts& facts, std::optional<unsigned> x, const MachineState& after);
    // The one value every write of register n in the code followed gave it.
    std::optional<std::uint16_t> SetOnce(unsigned n) const;
    void InterruptVector(const InstructionFacts& facts, const MachineState& machine);
    void NoteDispatch(unsigned n, const PathState& path, std::uint16_t site);
    std::optional<std::int32_t> CodeRangeEnd(std::int32_t position) const;
    static std::uint32_t ContextOf(const PathState& path);

    // walker_calls.cpp: what a SEP means.
    std::optional<std::int32_t> ProgramCounterSet(unsigned n, PathState& path, std::int32_t end, CallMark mark);
    bool ReturnsToCaller(unsigned n, const PathState& path) const;
    std::vector<std::uint16_t> EntriesRead(unsigned n, const PathState& path, std::int32_t site);
    void NoteReadBeforeLeaving(const PathState& path);
    std::optional<std::int32_t> ThroughCallRegister(std::optional<std::uint16_t> value, PathState& path,
                                                    std::int32_t end);
    std::optional<std::int32_t> ThroughUnknownRegister(unsigned n, PathState& path, std::int32_t end,
                                                       CallMark mark);
    std::optional<std::int32_t> CallRoutine(unsigned n, std::uint16_t value, PathState& path, std::int32_t end,
                                            CallMark mark);
    std::optional<std::int32_t> CallStandard(std::int32_t callee, std::int32_t end, PathState& path);
    std::optional<std::int32_t> ReturnThroughLink(unsigned n, std::uint16_t routine, PathState& path,
                                                  std::int32_t end);
    void Returned(const Frame& frame, const PathState& path);
    void ContinueAfter(const Summary& summary, std::int32_t end, PathState path, std::uint16_t site);
    // The path a routine called by SEP n starts with.
    static PathState Called(const PathState& path, unsigned n);

    ByteMap& map_;
    RoutineModel& routines_;
    StandardCall& standard_;
    const InlineRules& rules_;
    const TraceKnowledge& info_;
    Visits visits_;
    std::vector<Work> work_;
    std::uint32_t order_ = 0;
    std::vector<Unresolved> unresolved_;  // SEPs whose register a path did not know
    bool r1Pointer_ = false;              // the program uses R1 as a pointer somewhere
    std::vector<std::uint16_t> interruptRoutines_;
    std::vector<std::uint8_t> ranWith_;
    std::set<std::uint16_t> elsewhere_;
    std::vector<WaitingForP> waitingForP_;
    std::array<bool, 16> ranAsP_{};  // registers some path ran with as P
    std::array<HalfWrites, 16> highWrites_{};
    std::array<HalfWrites, 16> lowWrites_{};
    std::vector<TokenDispatch> tokenDispatches_;
    std::vector<ThreadedNext> threadedNexts_;
    std::array<std::vector<std::uint16_t>, 16> loadedInto_{};
};

}  // namespace tarnwick
