// Reads arbitrary text as Intel HEX, directly and through the command line.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "command_line.h"
#include "fuzz_support.h"
#include "load/intel_hex.h"

namespace {

using namespace tarnwick;

using fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static auto image = std::make_unique<ByteImage>();
    image->fill(0xAA);

    LooksLikeIntelHex(text);
    const IntelHexResult result = ParseIntelHex(text, *image);
    switch (result.outcome) {
        case IntelHexResult::Outcome::Loaded:
        {
            Require(result.length >= 0 && result.length <= kAddressSpace, "length in range");
            Require(result.lowestAddress + result.length <= kAddressSpace, "data stays below 10000");
            for (std::size_t i = static_cast<std::size_t>(result.length); i < image->size(); ++i) {
                Require((*image)[i] == 0, "image past the data is zero");
            }
            // The runs cover the image from its first byte to its last, in
            // order, with gaps of zeros between them.
            std::int32_t previousEnd = -1;
            for (const ImageRun& run : result.runs) {
                Require(run.start < run.end && run.start > previousEnd, "runs ordered, gaps between");
                for (std::int32_t gap = previousEnd < 0 ? 0 : previousEnd; gap < run.start; ++gap) {
                    Require((*image)[static_cast<std::size_t>(gap)] == 0, "gaps are zero");
                }
                previousEnd = run.end;
            }
            Require(result.runs.empty() ? result.length == 0
                                        : result.runs.front().start == 0 &&
                                              result.runs.back().end == result.length,
                    "runs span the image");
            break;
        }
        case IntelHexResult::Outcome::BadRecord:
            Require(result.errorLine >= 1 && !result.error.empty(), "bad record is named");
            break;
    }

    // The same text on standard input of the command line.
    for (const std::string_view format : {std::string_view("--format=ihex"), std::string_view("--format=auto")}) {
        const std::string_view args[] = {"--remarks", format, "-"};
        std::istringstream in{std::string(text)};
        cli::StringChannel out;
        cli::StringChannel err;
        const int code = cli::RunCommandLine(args, in, out, err);
        Require(code == cli::kSuccess || code == cli::kSomeInputFailed, "exit code 0 or 1");
        Require(code == cli::kSuccess ? fuzz::OnlyWarnings(err.text) : out.text.empty(),
                "output and at most warnings, or a message and no output");
        Require(code != cli::kSuccess || format != "--format=ihex" ||
                    (err.text.find("comes after the end-of-file record") != std::string::npos) ==
                        std::any_of(result.warnings.begin(), result.warnings.end(), [](const std::string& warning) {
                            return warning.find("comes after the end-of-file record") != std::string::npos;
                        }),
                "records after the end warned about exactly where the reader saw them");
        if (format == "--format=ihex") {
            Require((code == cli::kSuccess) ==
                        (result.outcome == IntelHexResult::Outcome::Loaded),
                    "command line agrees with the reader");
        }
        for (const char c : out.text) {
            Require(c == '\t' || c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7E),
                    "listing is ASCII");
        }
    }
    return 0;
}
