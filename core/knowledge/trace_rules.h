// The trace's rules that an info file can switch off by name ("rule
// tables off"), each of which finds code no path from an entry reaches.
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
};

inline constexpr std::size_t kTraceRuleCount = std::size(kTraceRules);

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
