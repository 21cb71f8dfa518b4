#include "command_line.h"

#include <memory>
#include <optional>

#include "disassembly_run.h"

namespace tarnwick::cli {

namespace {

constexpr std::string_view kProgram = "tarnwick-cli";

constexpr std::string_view kHelp =
    "Usage: tarnwick-cli [--remarks] [--to-file] FILE\n"
    "\n"
    "Disassembles FILE, a raw CDP1802 memory image of at most 65,535 bytes, into\n"
    "one listing line per instruction, starting at address 0000. Lines end in\n"
    "carriage return and line feed.\n"
    "\n"
    "  --remarks   add an explanatory remark to each line\n"
    "  --to-file   write the listing to FILE-disasm.txt beside FILE instead of\n"
    "              standard output, and print nothing\n"
    "  --help      show this help and exit\n"
    "\n"
    "Exit status: 0 when the listing was made, 1 when it could not be made,\n"
    "2 for a usage error.\n";

struct Options {
    bool remarks = false;
    bool toFile = false;
    std::string_view file;
};

// Lines for standard output are gathered and written in large blocks.
class CommandLineHost final : public RunHost {
public:
    CommandLineHost(const Options& options, OutputChannel& out, OutputChannel& err)
        : options_(options), out_(out), err_(err) {
        buffer_.reserve(kBlockSize + 512);
    }

    OutputTarget Target() override {
        return options_.toFile ? OutputTarget::ToFile : OutputTarget::ToField;
    }
    bool RemarksOn() override { return options_.remarks; }
    void AppendToListingField(std::string_view line) override {
        buffer_.append(line);
        buffer_.append(kCrLf);
        if (buffer_.size() >= kBlockSize) {
            Flush();
        }
    }
    void ShowStatus(std::string_view) override {}
    void ShowError(std::string_view text) override { ReportError(text); }
    void EndProgram() override {}

    void ReportError(std::string_view text) {
        std::string message(kProgram);
        message += ": ";
        message += text;
        message += '\n';
        err_.Write(message);
    }

    // Writes out the gathered lines; false when standard output failed.
    bool Flush() {
        if (!buffer_.empty() && outputOk_) {
            outputOk_ = out_.Write(buffer_);
        }
        buffer_.clear();
        return outputOk_;
    }

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    const Options& options_;
    OutputChannel& out_;
    OutputChannel& err_;
    std::string buffer_;
    bool outputOk_ = true;
};

void Usage(OutputChannel& err, std::string_view problem) {
    std::string message(kProgram);
    message += ": ";
    message += problem;
    message += "\nTry 'tarnwick-cli --help'.\n";
    err.Write(message);
}

}  // namespace

int RunCommandLine(std::span<const std::string_view> args, OutputChannel& out,
                   OutputChannel& err) {
    Options options;
    bool haveFile = false;
    for (const std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            return out.Write(kHelp) ? 0 : 1;
        }
        if (arg == "--remarks") {
            options.remarks = true;
        } else if (arg == "--to-file") {
            options.toFile = true;
        } else if (arg.size() > 1 && arg.front() == '-') {
            Usage(err, "unknown option '" + std::string(arg) + "'");
            return 2;
        } else if (haveFile) {
            Usage(err, "only one FILE may be given");
            return 2;
        } else {
            options.file = arg;
            haveFile = true;
        }
    }
    if (!haveFile) {
        Usage(err, "no FILE given");
        return 2;
    }

    auto image = std::make_unique<ByteImage>();
    CommandLineHost host(options, out, err);
    const std::filesystem::path path(
        std::u8string(options.file.begin(), options.file.end()));
    const RunResult result = DisassembleFile(path, *image, host);
    if (result.outcome != RunOutcome::Listed) {
        return 1;
    }
    if (!host.Flush()) {
        host.ReportError(ErrorMessage("write", "standard output", LastSystemError()));
        return 1;
    }
    return 0;
}

}  // namespace tarnwick::cli
