// The standard call and return: a routine in the call register that reads
// the callee's address after the SEP and starts it with R3 as its program
// counter, and one in the return register that goes back. Which registers
// they are comes from the info file; where the routines are, from the path.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "knowledge/trace_knowledge.h"
#include "trace/machine_state.h"

namespace tarnwick {

class ByteMap;

class StandardCall {
public:
    StandardCall(const ByteMap& map, const TraceKnowledge& info);

    std::optional<std::uint8_t> CallRegister() const { return callRegister_; }
    std::optional<std::uint8_t> ReturnRegister() const { return returnRegister_; }
    // Whether a SEP of the call register whose value a path does not know
    // is the standard call: where an info line or a pack says the program
    // uses it, or the program itself loads a call routine into the
    // register somewhere, or it never puts anything else there (the system
    // it runs under set the register up). A program that keeps something
    // else there (an interpreter's fetch loop, say) gets no such guess.
    bool Assumed() const { return guesses_ && (assumed_ || !otherwise_); }
    // An instruction on a path (not one the call register runs) wrote the
    // call register: what it holds now, where known. A known address that
    // cannot be the call routine says the program keeps something else
    // there.
    void Written(std::optional<std::uint16_t> value);

    // What the call and return registers hold, before an instruction.
    using Values = std::array<std::optional<std::uint16_t>, 2>;
    Values ValuesIn(const MachineState& machine) const;
    // The routines whose addresses an instruction has just put in the call
    // or return register (the program counter's own register aside) and
    // that can be those routines.
    std::vector<std::uint16_t> NewRoutines(const Values& before, const MachineState& after);

    // Whether the routine at an address can be the standard call or return
    // routine: both set the new program counter R3, from the address after
    // the call or from the stack, within their first instructions. Programs
    // that use R4 and R5 for other things (a pointer, a routine of their
    // own) keep them that way. An address outside the image says nothing
    // either way.
    bool RoutineAt(std::uint16_t address);
    // Whether a path has just set up the standard call itself: the call and
    // return registers hold addresses in one page, the return routine
    // after the call routine, as every such pair is written. Then a
    // SEP of the call register is the call even where the bytes there are
    // not the routine (a program built for memory laid out otherwise, or
    // calling a monitor that is not in the image).
    bool SetUpIn(const MachineState& machine) const;
    // Whether the routine at an address is a standard return routine: it
    // copies the link R6 into the program counter R3 (either half first)
    // before it leaves, going on where R6 pointed.
    bool ReturnRoutineAt(std::uint16_t address) const;

    // The registers the call and return routines change on their way (the
    // link R6, the program counter R3, the stack, whatever they keep D in),
    // read off their first instructions; all of them where the routines are
    // not known.
    std::uint16_t Writes(const MachineState& machine);

private:
    bool LooksLikeRoutine(std::uint16_t address) const;
    bool LoadsCallRoutine();
    std::uint16_t WritesOf(const MachineState& machine) const;

    const ByteMap& map_;
    const TraceTuning& tuning_;
    std::optional<std::uint8_t> callRegister_;
    std::optional<std::uint8_t> returnRegister_;
    bool guesses_ = true;  // the rule "calls"
    bool assumed_ = false;
    bool otherwise_ = false;  // a path put something else in the call register
    std::vector<std::int8_t> routineAt_ = std::vector<std::int8_t>(0x10000, -1);  // by address; -1 not looked at
    std::int64_t writesKey_ = -2;  // the routines' addresses last looked at
    std::uint16_t writes_ = 0;
};

}  // namespace tarnwick
