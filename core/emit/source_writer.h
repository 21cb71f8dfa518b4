// Assembler source from a traced image, in the syntax of an assembler people
// use (asm80 -m CDP1802, or Asm/02), which assembles it back to the same bytes.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "knowledge/info_file.h"
#include "load/elfos_program.h"
#include "analysis/symbol_table.h"
#include "trace/code_trace.h"

namespace tarnwick {

// The assemblers the source is written for. Each takes the same source
// but for what this table says: how it is told about the 1804 and later,
// which characters may not stand in its strings, and which 68-page
// instructions it cannot assemble to their bytes (those are written as DB
// with the instruction in the comment).
enum class SourceSyntax : std::uint8_t { Asm80, Asm02 };

struct SourceSyntaxInfo {
    SourceSyntax syntax;
    std::string_view name;          // as --syntax takes it
    std::string_view assembler;     // as the source's first line names it
    std::string_view page68Switch;  // the line that lets it read the 68 page; empty: it cannot
    std::string_view notInStrings;  // characters written as numbers, besides '"' and '\\'
    std::array<std::string_view, 2> page68Unwritable;  // 68-page mnemonics it assembles wrongly
    std::size_t longestLine;        // characters a line may hold; 0: any number
    std::int32_t longestString;     // bytes of a string on one line
    std::string_view fill;          // "DS n, value" fills with value; empty: it cannot
    std::string_view high;          // before a name: its high byte
    std::string_view low;           // before a name: its low byte
    bool portNames;                 // OUT and INP take a name for their port
    std::string_view binaryPrefix;  // a number in binary: prefix, digits, suffix
    std::string_view binarySuffix;
    std::string_view phase;         // assembles what follows as at another address; empty: it cannot
    std::string_view dephase;       // and ends that
};

inline constexpr SourceSyntaxInfo kSourceSyntaxes[] = {
    {SourceSyntax::Asm80, "asm80", "asm80 -m CDP1802", "", "", {}, 0, 64, "DS", ">", "<", false, "", "B", ".PHASE", ".DEPHASE"},
    // Asm/02 ends a line at ';' and pairs single quotes even inside a
    // string; it reads RLDI without its word and SRET without its register;
    // a line much over 250 characters makes it hang; it misreads binary
    // numbers written with a B after them.
    {SourceSyntax::Asm02, "asm02", "Asm/02 (asm02 -b)", ".1805", ";'", {"RLDI", "SRET"}, 200, 32, "", "HIGH ", "LOW ", true, "%", "", "", ""},
};

const SourceSyntaxInfo& SyntaxInfo(SourceSyntax syntax);

// A syntax by its name, any case.
std::optional<SourceSyntax> ParseSourceSyntax(std::string_view name);

// "asm80, asm02"
std::string SourceSyntaxNames();

// What the names were settled from, and the names.
struct SourceInput : SymbolInput {
    const SymbolTable& symbols;
    bool remarks = false;           // the listing's remark in each instruction's comment
    bool crossReference = false;    // a table of labels and their users at the end
    const ElfOsHeader* elfos = nullptr;  // the header in front of an Elf/OS program
    SourceSyntax syntax = SourceSyntax::Asm80;
    bool cycles = false;            // each instruction's machine cycles in its comment
    // Where code runs elsewhere, runs are of the memory the program runs
    // in: fileRuns are the file's own, and moved says what runs elsewhere.
    const std::vector<ImageRun>* fileRuns = nullptr;
    std::vector<MovedRun> moved = {};
};

// Calls onLine for each line of the source, without line ends: ORG for each
// run of loaded bytes, a label on every target (named from the info file
// where it names one), instructions with label operands, data as DB (text
// where printable, at most 16 bytes a line) and code addresses as DW; each
// line's comment gives its address and bytes. What the assembler cannot
// write as an instruction that gives the same bytes (a short branch on a
// page's last byte, a 68-page instruction, an instruction cut off by the end
// of the loaded bytes) is written as DB with the instruction in the comment.
// Returns, for each line, the address of the bytes it writes (-1 for a
// line that writes none: comments, EQUs of outside names, the header).
std::vector<std::int32_t> WriteSource(const SourceInput& input,
                                      const std::function<void(std::string_view)>& onLine);

}  // namespace tarnwick
