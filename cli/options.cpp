#include "options.h"

#include <algorithm>
#include <iterator>

#include "isa/instruction_decoder.h"
#include "knowledge/system_packs.h"
#include "load/image_input.h"

#include "emit/listing_line.h"
#include "emit/source_writer.h"
#include "text/text_format.h"

#ifdef _WIN32
#include "wildcards.h"
#endif

namespace tarnwick::cli {

constexpr std::string_view kHelpBefore =
    "Usage: tarnwick-cli [OPTIONS] FILE...\n"
    "\n"
    "Disassembles CDP1802 memory images into one listing line per instruction:\n"
    "address, bytes, mnemonic and, with --remarks, an explanatory remark.\n"
    "A raw image holds at most 65,535 bytes. FILE '-' reads standard input.\n"
    "\n";

constexpr std::string_view kHelpAfter =
    "\n"
    "Short options bundle: -ro out.txt is -r -o out.txt. A long option may be\n"
    "shortened to any prefix that names only it: --rem is --remarks.\n"
    "\n"
    "An instruction whose bytes run past the loaded bytes is listed with 00 for\n"
    "the missing ones; on standard output and with --output its line ends in a\n"
    "tab and '; cut off: last loaded byte at ADDR'.\n"
    "\n"
    "Intel HEX: record types 00 (data) and 01 (end of file), checksums checked,\n"
    "addresses 0000 to FFFF, a leading UTF-8 byte-order mark passed over; the\n"
    "start address of type 03 or 05 is an entry for --asm. S-records: S0 header,\n"
    "S1 data (S2 and S3 below 10000), S5 and S6 counts, S7 to S9 start addresses.\n"
    "Elf/OS programs (a 6-byte header: load address, length, start address) are\n"
    "listed from their load address, and --asm writes the header too. An Elf/OS\n"
    "library is listed member by member with --to-file, as\n"
    "LIBRARY-MEMBER-disasm.txt beside it.\n"
    "\n"
    "Examples:\n"
    "  tarnwick-cli -r rom.bin > rom.lst          listing with remarks\n"
    "  tarnwick-cli --to-file *.bin               rom.bin-disasm.txt beside each\n"
    "  tarnwick-cli --origin 8000 -o rom.lst rom.bin\n"
    "  tarnwick-cli --cpu 1805A prog.hex | grep SCAL\n"
    "  cat rom.bin | tarnwick-cli -\n"
    "  tarnwick-cli --asm --info rom.info --origin 8000 -o rom.asm rom.bin\n"
    "  tarnwick-cli --asm --system elfos --report -o edit.asm edit.elfos\n"
    "  tarnwick-cli --list tools.lbr\n"
    "\n"
    "Exit status: 0 when every listing was made, 1 when an input could not be\n"
    "listed (the others still are), 2 for a usage error.\n";


namespace {

// Every option, in the order the help gives them: the parser, the help and
// the shell's completion are all made from this one table.
constexpr OptionSpec kOptions[] = {
    {OptionId::Remarks, 'r', "remarks", {}, Completion::None, false,
     "add a remark to each line"},
    {OptionId::Cycles, 0, "cycles", {}, Completion::None, false,
     "add each instruction's machine cycles to its line"},
    {OptionId::ToFile, 0, "to-file", {}, Completion::None, false,
     "write each FILE's listing to FILE-disasm.txt beside it\n"
     "(several FILEs allowed; CR LF line ends, as the\n"
     "window writes it)"},
    {OptionId::Output, 'o', "output", "PATH", Completion::Path, false,
     "write the listing of the one FILE to PATH; '-o -' is\n"
     "standard output, where the listing goes by default"},
    {OptionId::Origin, 0, "origin", "ADDR", Completion::None, false,
     "address of the image's first byte, in hexadecimal:\n"
     "8000, 0x8000, $8000 or 8000H (default: 0000, or the\n"
     "lowest address of an Intel HEX file)"},
    {OptionId::Format, 0, "format", "FORMAT", Completion::Formats, false,
     "bin, ihex, srec, elfos, lbr, st2 or auto (default auto:\n"
     "by the name's ending (.hex .ihx .s19 .srec .elfos .lbr\n"
     ".st2 and the like), else Intel HEX or S-records when the\n"
     "first line looks like a record, an Elf/OS program\n"
     "when the file's header fits it, raw binary otherwise)"},
    {OptionId::Fill, 0, "fill", {}, Completion::None, false,
     "list the gaps between Intel HEX records as 00 bytes\n"
     "(default: walk each run of loaded bytes on its own)"},
    {OptionId::Cpu, 0, "cpu", "NAME", Completion::Cpus, false,
     "the processor: 1802 (default), 1804, 1805, 1806, 1804A,\n"
     "1805A or 1806A (any case, 'CDP' in front allowed);\n"
     "the 1804 and later decode the 68-prefixed instructions"},
    {OptionId::Asm, 0, "asm", {}, Completion::None, false,
     "write assembler source instead of a listing: the\n"
     "program is traced from its entry points, code becomes\n"
     "instructions with labels, the rest data; asm80\n"
     "(-m CDP1802) assembles it to the same bytes. With\n"
     "--to-file it goes to FILE.asm"},
    {OptionId::Entry, 0, "entry", "ADDR", Completion::None, true,
     "with --asm: code starts at ADDR (repeatable); the\n"
     "entries you name replace the image's first byte,\n"
     "which is the entry otherwise (0000, where the\n"
     "processor resets, stays one where the image holds it)"},
    {OptionId::Info, 0, "info", "FILE", Completion::Path, true,
     "with --asm: read entries, names, comments, code, data,\n"
     "text, fill and tables, calls with inline arguments and\n"
     "the call and return registers from FILE (its format is\n"
     "in the manual page: man tarnwick-cli)"},
    {OptionId::System, 0, "system", "NAME", Completion::Systems, true,
     "with --asm: read the names, entry points and calls with\n"
     "inline arguments of a system first: elfos (the Elf/OS\n"
     "BIOS and kernel), idiot4 (the IDIOT/4 monitor), pixie\n"
     "(a CDP1861 display on an Elf: its ports) or studio2\n"
     "(an RCA Studio II cartridge), or the path of such a\n"
     "file (repeatable); NAME@ADDR where the system\n"
     "lies at ADDR. Elf/OS programs and .st2 files get\n"
     "their system's pack unless --system none"},
    {OptionId::Xref, 0, "xref", {}, Completion::None, true,
     "with --asm: end with a cross reference of the labels"},
    {OptionId::Why, 0, "why", "ADDR", Completion::None, true,
     "with --asm: say on standard error why the byte at ADDR\n"
     "is what it is, and what led there (repeatable)"},
    {OptionId::Syntax, 0, "syntax", "NAME", Completion::Syntaxes, true,
     "with --asm: the assembler the source is for: asm80\n"
     "(the default) or asm02 (Asm/02, asm02 -b)"},
    {OptionId::Report, 0, "report", {}, Completion::None, false,
     "say on standard error how each FILE was read and,\n"
     "with --asm, how much of it became instructions, the\n"
     "routines it saw come back, where paths ended (with\n"
     "the info line that would go on) and where they\n"
     "leave the image"},
    {OptionId::List, 0, "list", {}, Completion::None, false,
     "name the members of an Elf/OS library (.lbr) with\n"
     "their sizes and formats"},
    {OptionId::Lf, 0, "lf", {}, Completion::None, false,
     "end lines with a line feed"},
    {OptionId::CrLf, 0, "crlf", {}, Completion::None, false,
     "end lines with a carriage return and a line feed\n"
     "(default: the system's line end on standard output\n"
     "and with --output, CR LF with --to-file)"},
    {OptionId::Help, 'h', "help", {}, Completion::None, false,
     "show this help and exit"},
    {OptionId::Version, 0, "version", {}, Completion::None, false,
     "show the version and exit"},
};

// The option a long name stands for: the one so named, or the only one it
// begins (--rem is --remarks). ambiguous lists the options a shorter prefix
// could mean.
const OptionSpec* FindLong(std::string_view name, std::string& ambiguous) {
    const auto* exact = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const OptionSpec& spec) { return spec.longName == name; });
    if (exact != std::end(kOptions)) {
        return exact;
    }
    const OptionSpec* found = nullptr;
    int matches = 0;
    for (const OptionSpec& spec : kOptions) {
        if (!name.empty() && spec.longName.starts_with(name)) {
            found = &spec;
            ambiguous += (matches++ == 0 ? "'--" : ", '--") + std::string(spec.longName) + "'";
        }
    }
    if (matches > 1) {
        return nullptr;
    }
    ambiguous.clear();
    return found;
}

const OptionSpec* FindShort(char name) {
    const auto* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const OptionSpec& spec) { return spec.shortName == name; });
    return found == std::end(kOptions) ? nullptr : found;
}

ParseOutcome Usage(std::string problem) {
    return {ParseOutcome::Action::Usage, std::move(problem)};
}

std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += text;
    quoted += '\'';
    return quoted;
}

ParseOutcome NotAnAddress(std::string_view typed, std::string_view value) {
    return Usage(Quoted(typed) + " takes a hexadecimal address from 0000 to FFFF, not " + Quoted(value));
}

// Applies an option that takes no value.
std::optional<ParseOutcome> ApplyFlag(OptionId id, Options& options) {
    switch (id) {
        case OptionId::Remarks:
            options.remarks = true;
            break;
        case OptionId::Cycles:
            options.cycles = true;
            break;
        case OptionId::ToFile:
            options.toFile = true;
            break;
        case OptionId::Fill:
            options.fillGaps = true;
            break;
        case OptionId::Lf:
        case OptionId::CrLf: {
            const std::string_view lineEnd = id == OptionId::Lf ? std::string_view("\n") : kCrLf;
            if (options.lineEnd && *options.lineEnd != lineEnd) {
                // The later one holds, so that an alias's choice can be overruled; but not silently.
                options.warnings.push_back(std::string(id == OptionId::Lf ? "--lf" : "--crlf") + " overrules the " +
                                           (id == OptionId::Lf ? "--crlf" : "--lf") +
                                           " before it: lines end as the last of the two says");
            }
            options.lineEnd = lineEnd;
            break;
        }
        case OptionId::Help:
            return ParseOutcome{ParseOutcome::Action::Help, {}};
        case OptionId::Version:
            return ParseOutcome{ParseOutcome::Action::Version, {}};
        case OptionId::Asm:
            options.assemblerSource = true;
            break;
        case OptionId::Xref:
            options.crossReference = true;
            break;
        case OptionId::Report:
            options.report = true;
            break;
        case OptionId::List:
            options.listMembers = true;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Applies an option's value; typed is the option as the user wrote it ("-o", "--output").
std::optional<ParseOutcome> ApplyValue(OptionId id, std::string_view typed, std::string_view value,
                                       Options& options) {
    const auto needs = [&](std::string_view what) { return Usage("option " + Quoted(typed) + " needs " + std::string(what)); };
    const auto takes = [&](std::string_view what) {
        return Usage(Quoted(typed) + " takes " + std::string(what) + ", not " + Quoted(value));
    };
    switch (id) {
        case OptionId::Output:
            if (value.empty()) {
                return needs("a path");
            }
            options.output = value;
            break;
        case OptionId::Origin:
            if (!(options.origin = ParseHexAddress(value))) {
                return NotAnAddress(typed, value);
            }
            break;
        case OptionId::Format: {
            const std::optional<InputFormat> format = FormatByOption(value);
            if (!format) {
                return takes(FormatOptions());
            }
            options.format = *format;
            break;
        }
        case OptionId::Syntax:
            if (!(options.syntax = ParseSourceSyntax(value))) {
                return takes("one of " + SourceSyntaxNames());
            }
            break;
        case OptionId::System:
            if (value.empty()) {
                return needs("a system's name or a path");
            }
            if (AsciiUppercase(value) == "NONE") {
                options.defaultSystem = false;
            } else {
                options.systems.push_back(value);
            }
            break;
        case OptionId::Entry:
        case OptionId::Why: {
            const std::optional<std::uint16_t> address = ParseHexAddress(value);
            if (!address) {
                return NotAnAddress(typed, value);
            }
            (id == OptionId::Entry ? options.entries : options.why).push_back(*address);
            break;
        }
        case OptionId::Info:
            if (value.empty()) {
                return needs("a path");
            }
            options.infoFile = value;
            break;
        case OptionId::Cpu: {
            const std::optional<CpuVariant> cpu = ParseCpuVariant(value);
            if (!cpu) {
                return takes("one of " + CpuNames());
            }
            options.cpu = *cpu;
            break;
        }
        default:
            break;
    }
    return std::nullopt;
}

// Applies one option; the options that make sense only with --asm are noted
// as first typed.
std::optional<ParseOutcome> Apply(const OptionSpec& spec, std::string_view typed, std::string_view value,
                                  Options& options) {
    if (spec.needsAsm && options.asmOnly.empty()) {
        options.asmOnly = typed;
    }
    return spec.TakesValue() ? ApplyValue(spec.id, typed, value, options) : ApplyFlag(spec.id, options);
}

// The arguments, one after the other: an option's value may be the next.
class Arguments {
public:
    explicit Arguments(std::span<const std::string_view> args) : args_(args) {}
    bool More() const { return next_ < args_.size(); }
    std::string_view Next() { return args_[next_++]; }
    // The value of an option that takes one: attached, or the next argument.
    std::optional<std::string_view> ValueFor(std::optional<std::string_view> attached) {
        if (attached) {
            return attached;
        }
        if (More()) {
            return Next();
        }
        return std::nullopt;
    }

private:
    std::span<const std::string_view> args_;
    std::size_t next_ = 0;
};

// --name, --name=value or --name value.
std::optional<ParseOutcome> ParseLong(std::string_view arg, Arguments& args, Options& options) {
    const std::size_t equals = arg.find('=');
    const std::string_view typed = arg.substr(0, equals);
    const std::optional<std::string_view> attached =
        equals == std::string_view::npos ? std::nullopt : std::optional(arg.substr(equals + 1));
    std::string ambiguous;
    const OptionSpec* spec = FindLong(typed.substr(2), ambiguous);
    if (!ambiguous.empty()) {
        return Usage("option " + Quoted(typed) + " is ambiguous; it could be " + ambiguous);
    }
    if (spec == nullptr) {
        return Usage("unknown option " + Quoted(typed));
    }
    std::string_view value;
    if (spec->TakesValue()) {
        const std::optional<std::string_view> found = args.ValueFor(attached);
        if (!found) {
            return Usage("option " + Quoted(typed) + " needs a value");
        }
        value = *found;
    } else if (attached) {
        return Usage("option " + Quoted(typed) + " takes no value");
    }
    return Apply(*spec, typed, value, options);
}

// Short options, bundled as usual: the one that takes a value takes the
// rest of the argument, or the next argument.
std::optional<ParseOutcome> ParseShort(std::string_view arg, Arguments& args, Options& options) {
    for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string typed{'-', arg[k]};
        const OptionSpec* spec = FindShort(arg[k]);
        if (spec == nullptr) {
            return Usage("unknown option " + Quoted(typed));
        }
        std::string_view value;
        if (spec->TakesValue()) {
            const std::string_view rest = arg.substr(k + 1);
            const std::optional<std::string_view> found = args.ValueFor(rest.empty() ? std::nullopt : std::optional(rest));
            if (!found) {
                return Usage("option " + Quoted(typed) + " needs a value");
            }
            value = *found;
        }
        if (auto outcome = Apply(*spec, typed, value, options)) {
            return outcome;
        }
        if (spec->TakesValue()) {
            break;
        }
    }
    return std::nullopt;
}

// A FILE argument. The shell of Windows leaves wildcards to the program, so
// there the names they match are the FILEs; one that matches nothing stays
// as typed, for the error to name it.
void AddFile(std::string_view arg, Options& options) {
#ifdef _WIN32
    std::vector<std::string> matches = ExpandWildcards(arg);
    if (!matches.empty()) {
        for (std::string& name : matches) {
            options.files.push_back(options.matchedNames.emplace_back(std::move(name)));
        }
        return;
    }
#endif
    options.files.push_back(arg);
}

// Options that do not go together, and files the options do not allow.
ParseOutcome CheckTogether(const Options& options) {
    if (options.files.empty()) {
        return Usage("no FILE given");
    }
    if (options.toFile && options.output) {
        return Usage("--to-file and --output do not go together");
    }
    if (!options.assemblerSource && !options.asmOnly.empty()) {
        return Usage(options.asmOnly + " goes with --asm");
    }
    if (options.files.size() > 1 && !options.toFile) {
        return Usage("several FILEs need --to-file");
    }
    const auto stdinCount = std::count(options.files.begin(), options.files.end(), kStandardInput);
    if (options.toFile && stdinCount > 0) {
        return Usage("standard input has no name to put a listing beside; use --output");
    }
    return {};
}

}  // namespace

ParseOutcome ParseArguments(std::span<const std::string_view> args, Options& options) {
    Arguments arguments(args);
    bool optionsEnded = false;
    while (arguments.More()) {
        const std::string_view arg = arguments.Next();
        if (optionsEnded || arg == kStandardInput || !arg.starts_with("-")) {
            AddFile(arg, options);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (auto outcome = arg.starts_with("--") ? ParseLong(arg, arguments, options)
                                                        : ParseShort(arg, arguments, options)) {
            return *outcome;
        }
    }
    return CheckTogether(options);
}

std::span<const OptionSpec> OptionTable() {
    return kOptions;
}

std::vector<std::string> CompletionWords(Completion values) {
    std::vector<std::string> words;
    switch (values) {
        case Completion::Formats:
            for (const InputFormatInfo& format : InputFormats()) {
                words.emplace_back(format.option);
            }
            break;
        case Completion::Cpus:
            for (const CpuModel& model : kCpuModels) {
                words.emplace_back(model.name);
            }
            break;
        case Completion::Systems:
            for (const SystemPack& pack : SystemPacks()) {
                words.emplace_back(pack.name);
            }
            words.emplace_back("none");
            break;
        case Completion::Syntaxes:
            for (const SourceSyntaxInfo& syntax : kSourceSyntaxes) {
                words.emplace_back(syntax.name);
            }
            break;
        case Completion::None:
        case Completion::Path:
            break;
    }
    return words;
}

std::string HelpText() {
    constexpr std::size_t kColumn = 24;  // where each option's text starts
    std::string help(kHelpBefore);
    help += "Options:\n";
    for (const OptionSpec& spec : kOptions) {
        std::string head = spec.shortName != 0 ? std::string("  -") + spec.shortName + ", " : std::string(6, ' ');
        head += "--" + std::string(spec.longName);
        if (spec.TakesValue()) {
            head += " " + std::string(spec.valueName);
        }
        head.resize(std::max(kColumn, head.size() + 1), ' ');
        std::string_view text = spec.help;
        for (bool first = true; !text.empty(); first = false) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            help += first ? head : std::string(kColumn, ' ');
            help += text.substr(0, end);
            help += '\n';
            text.remove_prefix(std::min(end + 1, text.size()));
        }
    }
    help += "      --                end of options; later arguments are FILEs\n";
    help += kHelpAfter;
    return help;
}

std::string BashCompletion() {
    const auto join = [](const std::vector<std::string>& words) {
        std::string joined;
        for (const std::string& word : words) {
            joined += (joined.empty() ? "" : " ") + word;
        }
        return joined;
    };
    std::string script =
        "# bash completion for tarnwick-cli, made from its table of options\n"
        "_tarnwick_cli() {\n"
        "    local cur prev\n"
        "    cur=${COMP_WORDS[COMP_CWORD]}\n"
        "    prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    case $prev in\n";
    std::vector<std::string> options;
    for (const OptionSpec& spec : kOptions) {
        std::string names = "--" + std::string(spec.longName);
        if (spec.shortName != 0) {
            options.push_back(std::string("-") + spec.shortName);
            names = std::string("-") + spec.shortName + "|" + names;
        }
        options.push_back("--" + std::string(spec.longName));
        if (!spec.TakesValue()) {
            continue;
        }
        script += "        " + names + ")\n";
        const std::vector<std::string> words = CompletionWords(spec.values);
        if (!words.empty()) {
            script += "            COMPREPLY=($(compgen -W \"" + join(words) + "\" -- \"$cur\")";
            script += spec.values == Completion::Systems ? " $(compgen -f -- \"$cur\"))\n" : ")\n";
        } else if (spec.values == Completion::Path) {
            script += "            COMPREPLY=($(compgen -f -- \"$cur\"))\n";
        }
        script += "            return ;;\n";
    }
    options.emplace_back("--");
    script +=
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"" + join(options) + "\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "}\n"
        "complete -o filenames -F _tarnwick_cli tarnwick-cli\n";
    return script;
}

}  // namespace tarnwick::cli
