// The trace's rules that an info file can switch off by name ("rule
// tables off"): those that find code no path from an entry reaches, and
// those that guess where a path goes on that the bytes do not say.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick {

enum class TraceRule : std::uint8_t {
    VectorTables,        // runs of LBR that programs outside jump into
    DedicatedRegisters,  // SEPs of a register that only ever held one routine
    InterruptRoutines,   // what the program puts in R1, the interrupt's program counter
    AddressTables,       // tables of two-byte code addresses
    CommandTables,       // tables of names, each followed by its routine's address
    GapRoutines,         // unreached runs of bytes that read as routines
    Emulation,           // what the emulated processor runs from the reset and the entries
    CodeFields,          // a threaded Forth's code fields that point right after themselves
    Copies,              // code the emulated processor copies from the image and runs where it copied it
    CallGuesses,         // SEP of the call register the path does not know is the standard call
    Strings,             // a string after a call of a routine that prints what follows it
    JumpsOut,            // a jump out of the image with the link set comes back to the link
    Tokens,              // streams of tokens, each the low byte of its routine's address
};

struct TraceRuleName {
    TraceRule rule;
    std::string_view name;  // as the info file writes it
    bool gap;               // one of the rules "gaps off" switches off
};

inline constexpr TraceRuleName kTraceRules[] = {
    {TraceRule::VectorTables, "vectors", false},   {TraceRule::DedicatedRegisters, "registers", false},
    {TraceRule::InterruptRoutines, "interrupts", false}, {TraceRule::AddressTables, "tables", true},
    {TraceRule::CommandTables, "commands", true},  {TraceRule::GapRoutines, "routines", true},
    {TraceRule::Emulation, "emulation", false},  {TraceRule::CodeFields, "codefields", true},
    {TraceRule::Copies, "copies", false},          {TraceRule::CallGuesses, "calls", false},
    {TraceRule::Strings, "strings", false},        {TraceRule::JumpsOut, "jumpsout", false},
    {TraceRule::Tokens, "tokens", false},
};

inline constexpr std::size_t kTraceRuleCount = std::size(kTraceRules);

// The trace's parameters, by the rule each belongs to, in one table. The
// defaults are what the trace uses; a test moves each and expects a named
// fixture or truth map to change with it.
struct TraceTuning {
    int gapInstructions = 6;      // routines: instructions a run of bytes no path reached decodes as
    int vouchedInstructions = 1;  // tables, commands: instructions where a target no path reached starts
    int gapRounds = 8;            // tables, commands, codefields, routines: rounds, at most
    int vectorTable = 3;          // vectors: LBRs in a row
    int tableWords = 4;           // tables: code addresses in a row
    int dispatchWords = 16;       // tables: words of a table none of whose targets is known yet
    int dispatchTargets = 8;      // tables: different routines such a table points at
    int commands = 3;             // commands: names of two characters or more
    int unknownCommands = 6;      // commands: records where no routine is known yet
    int codeFields = 8;           // codefields: code fields that point right after themselves
    int sharedFields = 2;         // codefields: code fields that name one routine NEXT's W leads to
    int callLoadNear = 8;         // the standard call: bytes between an LDI and its PHI or PLO
    int routineLooked = 16;       // the standard call: instructions its routines are known by
    int mostInlineBytes = 16;     // calls: bytes a routine may read after its call
    int statesPerContext = 4;     // the walk: states kept apart at an instruction, each context
    int choiceBits = 4;           // emulation: unknown bits of a register the run chooses through
};

struct TraceParameter {
    std::string_view name;
    int TraceTuning::*value;
};

inline constexpr TraceParameter kTraceParameters[] = {
    {"gapInstructions", &TraceTuning::gapInstructions},
    {"vouchedInstructions", &TraceTuning::vouchedInstructions},
    {"gapRounds", &TraceTuning::gapRounds},
    {"vectorTable", &TraceTuning::vectorTable},
    {"tableWords", &TraceTuning::tableWords},
    {"dispatchWords", &TraceTuning::dispatchWords},
    {"dispatchTargets", &TraceTuning::dispatchTargets},
    {"commands", &TraceTuning::commands},
    {"unknownCommands", &TraceTuning::unknownCommands},
    {"codeFields", &TraceTuning::codeFields},
    {"sharedFields", &TraceTuning::sharedFields},
    {"callLoadNear", &TraceTuning::callLoadNear},
    {"routineLooked", &TraceTuning::routineLooked},
    {"mostInlineBytes", &TraceTuning::mostInlineBytes},
    {"statesPerContext", &TraceTuning::statesPerContext},
    {"choiceBits", &TraceTuning::choiceBits},
};

// Which rules are on: all, unless an info file says otherwise.
class TraceRuleSwitches {
public:
    bool On(TraceRule rule) const { return on_[static_cast<std::size_t>(rule)]; }
    void Set(TraceRule rule, bool on) { on_[static_cast<std::size_t>(rule)] = on; }

private:
    std::array<bool, kTraceRuleCount> on_ = [] {
        std::array<bool, kTraceRuleCount> all{};
        all.fill(true);
        return all;
    }();
};

}  // namespace tarnwick
