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
    // On Windows, the names the FILEs' wildcards matched, which files views
    // (a deque, so that a name stays where it is as more come).
    std::deque<std::string> matchedNames;
};

struct ParseOutcome {
    enum class Action { Run, Help, Version, Usage } action = Action::Run;
    std::string problem;  // for Usage; names options as they were typed
};

ParseOutcome ParseArguments(std::span<const std::string_view> args, Options& options);

extern const std::string_view kHelp;

}  // namespace tarnwick::cli
