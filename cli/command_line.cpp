#include "command_line.h"

#include <memory>
#include <optional>
#include <vector>

#include "disassembly_run.h"
#include "intel_hex.h"

namespace tarnwick::cli {

namespace {

constexpr std::string_view kProgram = "tarnwick-cli";
constexpr std::string_view kStandardInput = "-";

// Intel HEX of a full 64 KiB takes about 180 KiB of text; anything beyond
// this is not a CDP1802 image.
constexpr std::size_t kHexTextLimit = 16 * 1024 * 1024;

constexpr std::string_view kHelp =
    "Usage: tarnwick-cli [OPTIONS] FILE...\n"
    "\n"
    "Disassembles CDP1802 memory images into one listing line per instruction:\n"
    "address, bytes, mnemonic and, with --remarks, an explanatory remark.\n"
    "A raw image holds at most 65,535 bytes. FILE '-' reads standard input.\n"
    "\n"
    "Options:\n"
    "  -r, --remarks         add a remark to each line\n"
    "      --to-file         write each FILE's listing to FILE-disasm.txt beside it\n"
    "                        (several FILEs allowed)\n"
    "  -o, --output PATH     write the listing of the one FILE to PATH\n"
    "                        (without --to-file or --output: standard output)\n"
    "      --origin ADDR     address of the image's first byte, in hexadecimal:\n"
    "                        8000, 0x8000 or $8000 (default: 0000, or the lowest\n"
    "                        address of an Intel HEX file)\n"
    "      --format FORMAT   bin, ihex or auto (default auto: Intel HEX when the\n"
    "                        text starts with ':' records, raw binary otherwise)\n"
    "      --cpu NAME        the processor: 1802 (default), 1804, 1805, 1806, 1804A,\n"
    "                        1805A or 1806A (any case, 'CDP' in front allowed);\n"
    "                        the 1804 and later decode the 68-prefixed instructions\n"
    "      --lf              end lines with a line feed only (default: CR LF)\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "      --                end of options; later arguments are FILEs\n"
    "\n"
    "Intel HEX: record types 00 (data) and 01 (end of file), checksums checked,\n"
    "addresses up to FFFF; gaps between records are listed as 00 bytes.\n"
    "\n"
    "Exit status: 0 when every listing was made, 1 when an input could not be\n"
    "listed (the others still are), 2 for a usage error.\n";

enum class InputFormat { Auto, Binary, IntelHex };

struct Options {
    bool remarks = false;
    bool toFile = false;
    bool lineFeedOnly = false;
    std::optional<std::string_view> output;
    std::optional<std::uint16_t> origin;
    InputFormat format = InputFormat::Auto;
    CpuVariant cpu = CpuVariant::Cdp1802;
    std::vector<std::string_view> files;
};

struct ParseOutcome {
    enum class Action { Run, Help, Version, Usage } action = Action::Run;
    std::string problem;  // for Usage
};

std::optional<std::uint16_t> ParseAddress(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    } else if (text.starts_with("$")) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<InputFormat> ParseFormat(std::string_view text) {
    if (text == "auto") {
        return InputFormat::Auto;
    }
    if (text == "bin") {
        return InputFormat::Binary;
    }
    if (text == "ihex") {
        return InputFormat::IntelHex;
    }
    return std::nullopt;
}

ParseOutcome Usage(std::string problem) {
    return {ParseOutcome::Action::Usage, std::move(problem)};
}

ParseOutcome ParseArguments(std::span<const std::string_view> args, Options& options) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg == kStandardInput || !arg.starts_with("-")) {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // An option's value: "--name=value", "-oVALUE", or the next argument.
        std::string_view name = arg;
        std::optional<std::string_view> attached;
        if (arg.starts_with("--")) {
            if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
                name = arg.substr(0, equals);
                attached = arg.substr(equals + 1);
            }
        } else if (arg.size() > 2) {
            // Bundled short options: -rh, or -oPATH.
            for (std::size_t k = 1; k < arg.size(); ++k) {
                const char c = arg[k];
                if (c == 'r') {
                    options.remarks = true;
                } else if (c == 'h') {
                    return {ParseOutcome::Action::Help, {}};
                } else if (c == 'o') {
                    options.output = arg.substr(k + 1);
                    break;
                } else {
                    return Usage("unknown option '-" + std::string(1, c) + "'");
                }
            }
            continue;
        }
        const auto value = [&]() -> std::optional<std::string_view> {
            if (attached) {
                return attached;
            }
            if (i + 1 < args.size()) {
                return args[++i];
            }
            return std::nullopt;
        };
        const bool takesValue = name == "--output" || name == "-o" || name == "--origin" ||
                                name == "--format" || name == "--cpu";
        if (attached && !takesValue) {
            return Usage("option '" + std::string(name) + "' takes no value");
        }
        if (name == "-r" || name == "--remarks") {
            options.remarks = true;
        } else if (name == "--to-file") {
            options.toFile = true;
        } else if (name == "--lf") {
            options.lineFeedOnly = true;
        } else if (name == "-h" || name == "--help") {
            return {ParseOutcome::Action::Help, {}};
        } else if (name == "--version") {
            return {ParseOutcome::Action::Version, {}};
        } else if (takesValue) {
            const std::optional<std::string_view> text = value();
            if (!text) {
                return Usage("option '" + std::string(name) + "' needs a value");
            }
            if (name == "--origin") {
                options.origin = ParseAddress(*text);
                if (!options.origin) {
                    return Usage("--origin takes a hexadecimal address from 0000 to FFFF, not '" +
                                 std::string(*text) + "'");
                }
            } else if (name == "--format") {
                const std::optional<InputFormat> format = ParseFormat(*text);
                if (!format) {
                    return Usage("--format takes bin, ihex or auto, not '" + std::string(*text) +
                                 "'");
                }
                options.format = *format;
            } else if (name == "--cpu") {
                const std::optional<CpuVariant> cpu = ParseCpuVariant(*text);
                if (!cpu) {
                    return Usage("--cpu takes one of " + std::string(kCpuNames) + ", not '" +
                                 std::string(*text) + "'");
                }
                options.cpu = *cpu;
            } else {
                options.output = *text;
            }
        } else {
            return Usage("unknown option '" + std::string(name) + "'");
        }
    }

    if (options.files.empty()) {
        return Usage("no FILE given");
    }
    if (options.toFile && options.output) {
        return Usage("--to-file and --output do not go together");
    }
    if (options.output && options.output->empty()) {
        return Usage("--output needs a path");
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

std::filesystem::path PathFromArgument(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Lines for standard output, gathered and written in large blocks.
class ChannelWriter {
public:
    ChannelWriter(OutputChannel& channel, std::string_view lineEnd)
        : channel_(channel), lineEnd_(lineEnd) {
        buffer_.reserve(kBlockSize + 512);
    }
    void Put(std::string_view line) {
        buffer_.append(line);
        buffer_.append(lineEnd_);
        if (buffer_.size() >= kBlockSize) {
            Flush();
        }
    }
    // Writes out the gathered lines; false once the channel has failed.
    bool Flush() {
        if (!buffer_.empty() && ok_) {
            ok_ = channel_.Write(buffer_);
        }
        buffer_.clear();
        return ok_;
    }

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    OutputChannel& channel_;
    std::string_view lineEnd_;
    std::string buffer_;
    bool ok_ = true;
};

class Lister {
public:
    Lister(const Options& options, std::istream& in, OutputChannel& out, OutputChannel& err)
        : options_(options), in_(in), out_(out), err_(err),
          image_(std::make_unique<ByteImage>()),
          set_(InstructionSetFor(options.cpu)),
          lineEnd_(options.lineFeedOnly ? std::string_view("\n") : kCrLf) {}

    // Lists one input; reports and returns false when it could not be listed.
    bool List(std::string_view file) {
        const bool fromStdin = file == kStandardInput;
        const std::filesystem::path path = PathFromArgument(file);
        concerned_ = fromStdin ? std::string("standard input") : std::string(file);

        std::ifstream stream;
        if (!fromStdin) {
            if (const std::error_code error = OpenInputFile(path, stream)) {
                return Report("cannot open: " + error.message());
            }
        }
        std::istream& source = fromStdin ? in_ : stream;
        std::int32_t length = 0;
        std::uint16_t origin = 0;
        if (!Load(source, length, origin)) {
            return false;
        }
        if (options_.origin) {
            origin = *options_.origin;
        }
        if (origin + length > 0x10000) {
            return Report("the image runs past address FFFF (" + std::to_string(length) +
                          " bytes from " + HexWord(origin) + ")");
        }

        if (options_.toFile) {
            return ListToFile(ListingPathFor(path), length, origin);
        }
        if (options_.output && *options_.output != kStandardInput) {
            const std::filesystem::path output = PathFromArgument(*options_.output);
            std::error_code ignored;
            if (!fromStdin && std::filesystem::equivalent(path, output, ignored)) {
                return Report("the listing would replace its own input");
            }
            return ListToFile(output, length, origin);
        }
        ChannelWriter writer(out_, lineEnd_);
        WalkImage(*image_, length, options_.remarks, origin, set_,
                  [&](std::string_view line, std::int32_t) { writer.Put(line); });
        if (!writer.Flush()) {
            concerned_ = "standard output";
            return Report("cannot write: " + LastSystemError().message());
        }
        return true;
    }

private:
    bool Load(std::istream& source, std::int32_t& length, std::uint16_t& origin) {
        std::string bytes;
        if (const std::error_code error = ReadAtMost(source, kMaxImageLength + 1, bytes)) {
            return Report("cannot read: " + error.message());
        }
        const bool hex = options_.format == InputFormat::IntelHex ||
                         (options_.format == InputFormat::Auto && LooksLikeIntelHex(bytes));
        if (!hex) {
            const LoadResult load = LoadImageBytes(bytes, *image_);
            if (load.outcome == LoadOutcome::TooBig) {
                return Report(std::string(kFileTooBig));
            }
            length = load.length;
            return true;
        }
        if (const std::error_code error = ReadAtMost(source, kHexTextLimit + 1 - bytes.size(), bytes)) {
            return Report("cannot read: " + error.message());
        }
        if (bytes.size() > kHexTextLimit) {
            return Report(std::string(kFileTooBig));
        }
        const IntelHexResult hexResult = ParseIntelHex(bytes, *image_);
        switch (hexResult.outcome) {
            case IntelHexResult::Outcome::BadRecord:
                return Report("line " + std::to_string(hexResult.errorLine) + " " + hexResult.error);
            case IntelHexResult::Outcome::TooBig:
                return Report(std::string(kFileTooBig));
            case IntelHexResult::Outcome::Loaded:
                break;
        }
        length = hexResult.length;
        origin = hexResult.lowestAddress;
        return true;
    }

    bool ListToFile(const std::filesystem::path& listingPath, std::int32_t length,
                    std::uint16_t origin) {
        concerned_ = PathText(listingPath);
        ListingFile listing(lineEnd_);
        if (const std::error_code error = listing.Create(listingPath)) {
            return Report("cannot create: " + error.message());
        }
        WalkImage(*image_, length, options_.remarks, origin, set_,
                  [&](std::string_view line, std::int32_t) { listing.WriteToListingFile(line); });
        if (const std::error_code error = listing.Close()) {
            return Report("cannot write: " + error.message());
        }
        return true;
    }

    bool Report(const std::string& what) {
        std::string message(kProgram);
        message += ": ";
        message += concerned_;
        message += ": ";
        message += what;
        message += '\n';
        err_.Write(message);
        return false;
    }

    const Options& options_;
    std::istream& in_;
    OutputChannel& out_;
    OutputChannel& err_;
    std::unique_ptr<ByteImage> image_;
    const InstructionSet& set_;
    std::string_view lineEnd_;
    std::string concerned_;
};

}  // namespace

int RunCommandLine(std::span<const std::string_view> args, std::istream& in, OutputChannel& out,
                   OutputChannel& err) {
    Options options;
    const ParseOutcome parsed = ParseArguments(args, options);
    switch (parsed.action) {
        case ParseOutcome::Action::Help:
            return out.Write(kHelp) ? kSuccess : kSomeInputFailed;
        case ParseOutcome::Action::Version:
            return out.Write(std::string(kProgram) + " " TARNWICK_VERSION "\n") ? kSuccess
                                                                                : kSomeInputFailed;
        case ParseOutcome::Action::Usage:
            err.Write(std::string(kProgram) + ": " + parsed.problem + "\nTry '" +
                      std::string(kProgram) + " --help'.\n");
            return kUsageError;
        case ParseOutcome::Action::Run:
            break;
    }
    Lister lister(options, in, out, err);
    bool allListed = true;
    for (const std::string_view file : options.files) {
        allListed = lister.List(file) && allListed;
    }
    return allListed ? kSuccess : kSomeInputFailed;
}

}  // namespace tarnwick::cli
