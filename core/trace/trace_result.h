// What the trace found: a role for every byte of the image, the places
// code is entered from, the calls it saw come back and where paths ended.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "isa/instruction_facts.h"
#include "trace/running_memory.h"

namespace tarnwick {

// What one byte of the image is.
enum class ByteRole : std::uint8_t {
    Unknown,      // nothing reaches it: data
    Opcode,       // the first byte of an instruction
    Operand,      // a later byte of an instruction
    AddressHigh,  // a two-byte code address, after a call or in a table: its first byte
    AddressLow,   // and its second
    Argument,     // an argument in the bytes after a call
    Data,         // declared data
    Text,         // declared text, or a string argument
    Fill,         // declared fill: room nothing uses
};

// Why code starts at a position that nothing refers to by its address.
enum class EntryKind : std::uint8_t {
    Continue,   // a path goes on there (after a call or a skip): no label of its own
    Named,      // an entry the user or a pack named, or the file's start
    Reset,      // the image's first byte, where the processor starts
    CodeRange,  // the info file's code range
    Vector,     // a table of LBR vectors that programs outside jump into
    Interrupt,  // the routine the program puts in R1
    Routine,    // a routine called by SEP of a register that holds its address
    Found,      // a routine in bytes no path reached
    Executed,   // code the emulated processor ran that no path reached
};

// What an entry of a kind is, for people: "the reset", "a vector".
constexpr std::string_view EntryKindText(EntryKind kind) {
    switch (kind) {
        case EntryKind::Named:
            return "an entry";
        case EntryKind::Reset:
            return "the reset";
        case EntryKind::CodeRange:
            return "a code range of the info file";
        case EntryKind::Vector:
            return "a vector";
        case EntryKind::Interrupt:
            return "the interrupt routine";
        case EntryKind::Routine:
            return "a routine called by SEP";
        case EntryKind::Found:
            return "a routine no path reaches";
        case EntryKind::Executed:
            return "code the processor ran";
        case EntryKind::Continue:
            break;
    }
    return "a place a path goes on to";
}

// Why a byte is what it is: the rule that made it so, and where from.
struct Why {
    enum class Kind : std::uint8_t {
        Nothing,       // no rule reached it
        Entry,         // code starts there (TraceResult::entries says why)
        FallsThrough,  // the instruction at from goes on to it
        Branch,        // a branch, jump or call at from goes there
        Return,        // the call at from comes back there
        Skip,          // the skip at from passes over to it
        Computed,      // the instruction at from sets the program counter to it
        Operand,       // a later byte of the instruction at from
        CodeAddress,   // a code address: after the call at from, or in a table there
        Argument,      // read after the call at from
        ProgramByte,   // the byte the instruction at from takes from the program
        Declared,      // the info file's data, text or table line
        Executed,      // the emulated processor ran it
    } kind = Kind::Nothing;
    std::uint16_t from = 0;
};

// A line of the user's own that says where code is: a code range or an
// entry of the info file, or an entry on the command line. No rule of the
// trace overrules it.
struct UserLine {
    enum class Kind : std::uint8_t {
        CodeRange,    // index: into the info file's code ranges
        Entry,        // index: into the info file's entries
        CommandLine,  // index: the address --entry names
    } kind = Kind::CodeRange;
    std::size_t index = 0;
    friend auto operator<=>(const UserLine&, const UserLine&) = default;
    friend bool operator==(const UserLine&, const UserLine&) = default;
};

struct TraceResult {
    std::vector<ByteRole> roles;       // one per image position
    std::vector<bool> cutOff;          // per position: an instruction that runs past its run
    std::vector<Why> why;              // per position: the rule that gave it its role
    std::size_t loadedBytes = 0;       // how many positions hold loaded bytes (gaps do not)
    // Every position that something refers to (a branch, a call, a table) or
    // that the trace started from, with the addresses that refer to it.
    std::map<std::int32_t, std::vector<std::uint16_t>> targets;
    // Of those, the ones code starts at, and why (the first reason found).
    std::map<std::int32_t, EntryKind> entries;

    // A call the trace saw come back, with what the routine reads after it.
    struct Call {
        std::uint16_t site = 0;     // the SEP
        std::uint16_t routine = 0;
        bool string = false;        // a string ended by a zero byte
        std::uint8_t bytes = 0;     // or this many bytes
        bool standard = false;      // the standard call; else SEP of a register
        std::uint8_t via = 0;       // that register
    };
    std::vector<Call> calls;
    // By routine (as called): the registers it changes, one bit each, as
    // far as the returns the trace saw show (its own program counter and
    // its caller's left out); none where a return changed what the trace
    // cannot follow.
    std::map<std::uint16_t, std::uint16_t> changes;
    // Each SEP where a path ended because the trace did not know the address
    // in the register: where an info line would help.
    struct Unresolved {
        std::uint16_t site = 0;  // the SEP
        std::uint8_t n = 0;      // its register
        friend bool operator==(const Unresolved&, const Unresolved&) = default;
        friend auto operator<=>(const Unresolved&, const Unresolved&) = default;
    };
    std::vector<Unresolved> unresolved;
    // Each OUT, LDXA, IRX, RET or DIS where a path stopped because it did
    // not know P: with X the register x (not the stack's), the byte after
    // is the instruction's own where X is P, and the next instruction where
    // it is not.
    struct WaitsForP {
        std::uint16_t site = 0;
        std::int32_t position = 0;  // of the byte after
        std::uint8_t x = 0;
        PlainMnemonic name;
        friend bool operator==(const WaitsForP& a, const WaitsForP& b) { return a.site == b.site && a.x == b.x; }
    };
    std::vector<WaitsForP> waitsForP;
    // Each branch, jump or call whose target lies outside the loaded bytes.
    struct Exit {
        std::uint16_t site = 0;
        std::uint16_t target = 0;
        friend auto operator<=>(const Exit&, const Exit&) = default;
        friend bool operator==(const Exit&, const Exit&) = default;
    };
    std::vector<Exit> exits;
    // Each place a rule said otherwise than a user's line, which held: the
    // role the rule would have given the byte at position (Fill for the
    // rule that two IDLs or four FF bytes in a row are no code), and why
    // the rule came there.
    struct Overruled {
        std::int32_t position = 0;
        ByteRole role = ByteRole::Unknown;
        Why why;
        UserLine line;
    };
    std::vector<Overruled> overruled;
    // Where some of the file's bytes run elsewhere (an info line says so, or
    // the emulated processor copied them there and ran them), the memory
    // the program runs in: the roles, targets and calls are of it, and each
    // moved byte's role and why where the file holds it are its copy's.
    // None where every byte runs where the file holds it.
    std::shared_ptr<const RunningMemory> running;
    // Code the emulated processor copied from the file and then ran there:
    // the file's addresses, and where the first byte ran.
    std::vector<MovedBytes> copies;
};

// How many of the loaded bytes are instructions written as such, of how
// many, as a rounded percentage.
struct Shares {
    std::size_t code = 0;
    std::size_t all = 0;
    std::size_t percent = 0;
};
Shares SharesOf(const TraceResult& trace);

// What a call reads after it, for notes: "returns after 1 inline byte",
// "returns after a string", "returns right after the call".
std::string ReturnsAfter(const TraceResult::Call& call);

// The calls of one routine: the places that call it and what it reads after
// the call, each once (a call followed in more than one context counts once).
struct RoutineCalls {
    std::set<std::uint16_t> sites;
    std::set<std::string> reads;
};

// The trace's calls by routine, each filed under filed(routine).
std::map<std::uint16_t, RoutineCalls> CallsByRoutine(
    const TraceResult& trace,
    const std::function<std::uint16_t(std::uint16_t)>& filed = [](std::uint16_t routine) { return routine; });

}  // namespace tarnwick
