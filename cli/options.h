// The options of tarnwick-cli and how they are read from the arguments.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emit/source_writer.h"
#include "isa/instruction_decoder.h"
#include "load/image_input.h"

namespace tarnwick::cli {

// The FILE that stands for standard input, and the PATH of -o for standard output.
inline constexpr std::string_view kStandardInput = "-";

struct Options {
    bool remarks = false;
    bool cycles = false;                      // --cycles
    bool toFile = false;
    bool fillGaps = false;
    std::optional<std::string_view> lineEnd;  // --lf or --crlf; else the output's own
    std::optional<std::string_view> output;
    std::optional<std::uint16_t> origin;
    InputFormat format = InputFormat::Auto;
    CpuVariant cpu = CpuVariant::Cdp1802;
    bool assemblerSource = false;             // --asm
    bool crossReference = false;              // --xref
    std::optional<SourceSyntax> syntax;       // --syntax
    std::vector<std::uint16_t> entries;       // --entry
    std::vector<std::uint16_t> why;           // --why
    std::optional<std::string_view> infoFile; // --info
    std::vector<std::string_view> systems;    // --system: packs read before the info file
    bool defaultSystem = true;                // --system none: no pack by default either
    std::string asmOnly;                      // the first option typed that needs --asm
    bool report = false;                      // --report
    bool listMembers = false;                 // --list
    std::vector<std::string_view> files;
    std::vector<std::string> warnings;        // options that overrule one another
    // On Windows, the names the FILEs' wildcards matched, which files views
    // (a deque, so that a name stays where it is as more come).
    std::deque<std::string> matchedNames;
};

struct ParseOutcome {
    enum class Action { Run, Help, Version, Usage } action = Action::Run;
    std::string problem;  // for Usage; names options as they were typed
};

ParseOutcome ParseArguments(std::span<const std::string_view> args, Options& options);

enum class OptionId : std::uint8_t {
    Remarks, Cycles, ToFile, Output, Origin, Format, Fill, Cpu, Asm, Entry, Why, Info, System, Xref, Syntax,
    Report, List, Lf, CrLf, Help, Version
};

// What an option's value may be, as the shell completes it.
enum class Completion : std::uint8_t {
    None,      // a value the shell cannot guess (an address)
    Path,      // a file
    Formats,   // a --format word
    Cpus,      // a processor
    Systems,   // a system pack's name, none, or a file
    Syntaxes,  // an assembler's name
};

// One option of the command line.
struct OptionSpec {
    OptionId id;
    char shortName;              // 0 for none
    std::string_view longName;   // without the dashes
    std::string_view valueName;  // "PATH" in the help; empty when it takes no value
    Completion values;
    bool needsAsm;               // makes sense only with --asm
    std::string_view help;       // its lines in the help, each but the last ending in '\n'

    bool TakesValue() const { return !valueName.empty(); }
};

// Every option, in the order the help gives them.
std::span<const OptionSpec> OptionTable();

// The words a value of that kind may be (empty for None and Path).
std::vector<std::string> CompletionWords(Completion values);

// The text of --help.
std::string HelpText();

// A bash completion script for tarnwick-cli, made from the option table.
std::string BashCompletion();

}  // namespace tarnwick::cli
