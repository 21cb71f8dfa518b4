// Runs the whole command line in process with fuzz-chosen options, image and
// info file, the output going through the same writer as standard output:
// whatever the input, the run ends with exit 0 or 1, says why it failed (and
// at most warns where it did not), and writes only printable text.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "command_line.h"
#include "fuzz_support.h"
#include "text/text_format.h"

namespace {

using namespace tarnwick;

using fuzz::Require;

class CheckedChannel final : public cli::OutputChannel {
public:
    bool Write(std::string_view bytes) override {
        for (const char c : bytes) {
            Require((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n', "output is printable text");
        }
        written += bytes.size();
        return true;
    }
    std::size_t written = 0;
};

// One info file for the whole process, rewritten for each input.
const std::filesystem::path& InfoPath() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tarnwick-fuzz-" + std::to_string(::getpid()) + ".info");
    return path;
}

// Option bits of the first byte.
enum : std::uint8_t {
    kAsm = 1, kXref = 2, kRemarks = 4, kFill = 8, kInfo = 16, kOrigin = 32, kSystem = 64
};

}  // namespace

// The input: option bits, the processor and the format, the origin's high byte, the length
// of the info text, the info text, then the image read from standard input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::uint8_t bits = data[0];
    const std::size_t infoLength = std::min<std::size_t>(data[3], size - 4);
    const std::string_view infoText(reinterpret_cast<const char*>(data + 4), infoLength);
    const std::string image(reinterpret_cast<const char*>(data + 4 + infoLength), size - 4 - infoLength);

    static const char* const kCpus[] = {"1802", "1805", "1806A"};
    static const char* const kFormats[] = {"auto", "bin", "ihex", "srec", "elfos", "lbr", "st2", "auto"};
    const std::string origin = HexWord(static_cast<std::uint32_t>(data[2]) << 8);
    std::vector<std::string> args = {"--lf", "--cpu", kCpus[data[1] % 3], "--format",
                                      kFormats[(data[1] / 3) % 8]};
    if (bits & kRemarks) {
        args.push_back("--remarks");
    }
    if (bits & kFill) {
        args.push_back("--fill");
    }
    if (bits & kOrigin) {
        args.insert(args.end(), {"--origin", origin});
    }
    if (bits & kAsm) {
        args.push_back("--asm");
        if (bits & kXref) {
            args.push_back("--xref");
        }
        if (bits & kSystem) {
            args.insert(args.end(), {"--system", data[2] % 2 == 0 ? "elfos" : "idiot4"});
        }
        if (bits & kInfo) {
            std::ofstream(InfoPath(), std::ios::binary | std::ios::trunc) << infoText;
            args.insert(args.end(), {"--info", InfoPath().string()});
        }
    }
    args.push_back("-");
    const std::vector<std::string_view> views(args.begin(), args.end());

    std::istringstream in(image);
    CheckedChannel out;
    cli::StringChannel err;
    const int code = cli::RunCommandLine(views, in, out, err);
    Require(code == cli::kSuccess || code == cli::kSomeInputFailed, "exit 0 or 1");
    Require(code == cli::kSuccess ? fuzz::OnlyWarnings(err.text) : !err.text.empty(),
            "a failure says why, a success says nothing but warnings");
    // Text formats may hold no data at all; a raw image listed has lines.
    const bool raw = std::string_view(kFormats[(data[1] / 3) % 8]) == "bin";
    Require(code != cli::kSuccess || !raw || image.empty() || out.written > 0, "a listed raw image has lines");
    if (code != cli::kSuccess) {
        Require(err.text.starts_with("tarnwick-cli: ") && err.text.ends_with("\n"), "message form");
    }
    return 0;
}
