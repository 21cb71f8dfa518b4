// The info file: what the user knows about a program that its bytes do not
// tell, one directive a line. The trace and the source writer read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "isa/byte_image.h"
#include "knowledge/trace_rules.h"

namespace tarnwick {

// An inclusive range of addresses.
struct AddressRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

struct NamedAddress {
    std::uint16_t address = 0;
    std::string name;
    std::string note = {};  // what the line's own comment says of it (a pack's, for the routine's header)
};

// A comment the source writes on a line of its own before the line that
// holds the address.
struct AddressComment {
    std::uint16_t address = 0;
    std::string text;
};

// A routine that takes arguments in the bytes after the call: one called by
// the standard call at its address, or every routine called by SEP of a
// register, which then comes back after the arguments.
struct InlineArguments {
    std::uint16_t routine = 0;
    std::optional<std::uint8_t> viaRegister;  // SEP of this register is such a call
    enum class Kind { Bytes, String } kind = Kind::Bytes;
    std::uint8_t count = 0;  // for Bytes
};

// What the program counter and X are where code starts, when known.
struct EntryRegisters {
    std::uint16_t address = 0;
    std::optional<std::uint8_t> p;
    std::optional<std::uint8_t> x;
};

// Bytes that the system an info file describes holds at an address: where
// the image loads them with other bytes, the file is about another program.
struct ExpectedBytes {
    std::uint16_t address = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t line = 0;
};

// A name for a number that is no address: a port, a character, an offset.
struct NamedValue {
    std::string name;
    std::uint16_t value = 0;
};

// An input or output port's name (OUT 5 as OUT VDP_DATA).
struct PortName {
    std::uint8_t port = 0;  // 1 to 7
    std::string name;
};

// How the operand of the instruction at an address is written.
struct OperandFormat {
    std::uint16_t address = 0;
    enum class Kind : std::uint8_t { Symbol, High, Low, Char, Decimal, Binary } kind = Kind::Symbol;
    std::string name;  // for Symbol, High and Low
    std::size_t line = 0;
};

// A routine that reads or writes memory through registers its callers load:
// what they load there are addresses.
struct RoutinePointers {
    std::uint16_t routine = 0;
    std::uint16_t registers = 0;  // bit n: Rn
};

// Bytes of the image that the program copies elsewhere and runs there:
// its first byte runs at `at`.
struct MovedCode {
    AddressRange range;
    std::uint16_t at = 0;
    std::size_t line = 0;
};

struct InfoFile {
    std::vector<std::uint16_t> entries;
    std::vector<std::size_t> entryLines;         // the line of each entry, for messages
    std::vector<ExpectedBytes> expected;
    std::vector<EntryRegisters> entryRegisters;  // P and X the entry lines give
    std::vector<EntryRegisters> vectors;         // two bytes there hold where code starts
    std::vector<std::uint16_t> noReturn;   // routines whose calls never come back
    bool resetState = true;                // the first byte starts with P = X = R0
    TraceRuleSwitches rules;               // the trace's rules for code no path reaches
    TraceTuning tuning;                    // and their parameters
    std::string syntax;                    // the assembler the source is for, as --syntax names it
    std::size_t syntaxLine = 0;            // the line that named it
    std::vector<NamedAddress> labels;      // names for addresses, from entry and label lines
    std::vector<AddressRange> code;        // listed as instructions from their start on
    std::vector<std::size_t> codeLines;    // the line of each code range, for messages
    std::vector<AddressRange> data;        // never traced as code
    std::vector<AddressRange> text;        // data, shown as text where printable
    std::vector<AddressRange> fill;        // data that fills room nothing uses
    std::vector<AddressComment> comments;  // in the order the file gives them
    std::vector<AddressRange> tables;      // two-byte code addresses, high byte first
    std::vector<InlineArguments> calls;
    std::vector<NamedValue> constants;     // equ lines
    std::vector<PortName> ports;
    std::vector<OperandFormat> operands;
    std::vector<AddressRange> pointers;    // address words that are data (also in data)
    std::vector<RoutinePointers> takes;    // takes lines
    std::vector<MovedCode> moved;          // runs lines
    // constants[0, packConstants) and ports[0, packPorts) came from packs:
    // the source declares only the ones it uses.
    std::size_t packConstants = 0;
    std::size_t packPorts = 0;
    // The registers of the standard call and return; none switches one off.
    std::optional<std::uint8_t> callRegister = 4;
    bool callRegisterNamed = false;  // a callreg line named it: the program uses the standard call
    std::optional<std::uint8_t> returnRegister = 5;
    // labels[0, packLabels) came from system packs: of those outside the
    // image, the source declares only the ones it uses. Likewise
    // entries[0, packEntries), which do not take the first byte's place,
    // and code[0, packCode): the user's own code ranges and entries hold
    // over every rule of the trace, the packs' do not.
    std::size_t packLabels = 0;
    std::size_t packEntries = 0;
    std::size_t packCode = 0;

    // Marks what was read so far as the system packs'.
    void EndOfPacks() {
        packLabels = labels.size();
        packEntries = entries.size();
        packConstants = constants.size();
        packPorts = ports.size();
        packCode = code.size();
    }
};

// A line of an info file that cannot be read, and why.
struct InfoLineProblem {
    std::size_t line = 0;  // 1-based
    std::string text;      // what is wrong with it
};

// The most bad lines one reading names: enough to fix a file in one edit.
inline constexpr std::size_t kMostInfoProblems = 20;

struct InfoFileResult {
    InfoFile info;
    std::size_t errorLine = 0;  // 1-based, of the first bad line; 0 when the file is good
    std::string error;          // what is wrong with that line
    // Every bad line, up to kMostInfoProblems; the reading goes on past a bad
    // line (though not past a byte no text file holds).
    std::vector<InfoLineProblem> problems;
    bool moreProblems = false;  // more lines were bad than problems holds
    std::uint16_t lowest = 0xFFFF;  // the lowest address the text gives, as written
};

// A directive of the info file, as messages and the documentation give it.
struct InfoDirective {
    std::string_view name;  // "entry"
    std::string_view form;  // "entry ADDR [NAME] [P=N] [X=N]"
};

// Every directive the info file knows, in the order the manual gives them.
std::span<const InfoDirective> InfoDirectives();

// Reads the text of an info file. Lines hold one directive each (see
// InfoDirectives); '#' or ';' starts a comment. Addresses are hexadecimal:
// 8000, 0x8000, $8000 or 8000H. The directives add to what info already
// holds, so a system's pack and the user's own file make one description.
// Every address the text gives is moved by shift (a pack applied where its
// system lies elsewhere); one moved outside 0000-FFFF makes its line bad.
InfoFileResult ParseInfoFile(std::string_view text, InfoFile info = {}, std::int32_t shift = 0);

// What is wrong with runs line k of moved, for the bytes loaded in runs at
// origin, or nothing: the runs must hold its bytes, its code must run where
// they hold none and where no earlier line's runs, and no earlier line may
// move its bytes.
std::string MovedCodeProblem(const std::vector<ImageRun>& runs, std::uint16_t origin,
                             std::span<const MovedCode> moved, std::size_t k);

// Whether name can stand as a label in the source: a letter, then letters,
// digits or '_', at most 31 characters, and not a word the assembler keeps.
bool IsUsableLabel(std::string_view name);

}  // namespace tarnwick
