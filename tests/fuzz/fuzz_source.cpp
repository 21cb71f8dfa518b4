// Traces arbitrary bytes with an arbitrary info file and writes the source:
// whatever the input, the trace claims each byte once and the source is
// printable ASCII whose comments give every loaded byte in order.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "emit/source_writer.h"
#include "fuzz_support.h"
#include "job/disassembly_run.h"
#include "knowledge/info_file.h"
#include "knowledge/trace_knowledge.h"
#include "text/text_format.h"
#include "trace/code_trace.h"

namespace {

using namespace tarnwick;

using fuzz::Require;

}  // namespace

// The input: one byte choosing the processor and the origin's high byte, one
// byte giving the length of the info text, the info text, then the image.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto cpu = static_cast<CpuVariant>(data[0] % 3);
    const auto origin = static_cast<std::uint16_t>((data[0] / 3) << 8);
    const std::size_t infoLength = std::min<std::size_t>(data[1], size - 2);
    const std::string_view infoText(reinterpret_cast<const char*>(data + 2), infoLength);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2 + infoLength),
                                 size - 2 - infoLength);
    if (bytes.size() > static_cast<std::size_t>(kMaxImageLength) || origin + bytes.size() > 0x10000) {
        return 0;
    }
    static auto image = std::make_unique<ByteImage>();
    Require(LoadImageBytes(bytes, *image).outcome == LoadOutcome::Loaded, "loaded");
    const InfoFileResult info = ParseInfoFile(infoText);
    Require((info.errorLine == 0) == info.error.empty(), "a bad line is named with its fault");

    const std::vector<ImageRun> runs = {{0, static_cast<std::int32_t>(bytes.size())}};
    const InstructionSet& set = InstructionSetFor(cpu);
    const TraceResult trace = TraceCode({*image, runs, origin, set, TraceKnowledgeOf(info.info), {}});
    // Past the file's bytes, the copies of what runs elsewhere, if anything does.
    Require(trace.roles.size() >= bytes.size() && (trace.running != nullptr || trace.roles.size() == bytes.size()),
            "a role for every byte");
    for (std::size_t i = 0; i < trace.roles.size(); ++i) {
        if (trace.roles[i] == ByteRole::Operand) {
            Require(i > 0 && (trace.roles[i - 1] == ByteRole::Opcode ||
                              trace.roles[i - 1] == ByteRole::Operand),
                    "an operand follows its opcode");
        }
    }

    // Every line with bytes ends in "; AAAA BB ..." for the next byte's
    // address (or, for fill, "; AAAA N bytes of BB"), so the comments walk
    // the image byte by byte; a byte that runs elsewhere gives the address
    // it runs at. Each such line's address in the line map is that address.
    const RunningMemory* running = trace.running.get();
    const auto addressAt = [&](std::uint32_t position) {
        if (running != nullptr) {
            for (const MovedRun& moved : running->moved) {
                const auto at = static_cast<std::int32_t>(position);
                if (at >= moved.source && at < moved.source + moved.length) {
                    return static_cast<std::uint16_t>(origin + moved.start + at - moved.source);
                }
            }
        }
        return static_cast<std::uint16_t>(origin + position);
    };
    std::uint32_t expected = 0;  // the next byte's position
    const ByteImage& memory = running != nullptr ? running->image : *image;
    const std::vector<ImageRun>& memoryRuns = running != nullptr ? running->runs : runs;
    const SymbolTable symbols({memory, memoryRuns, origin, set, info.info, trace});
    SourceInput input{{memory, memoryRuns, origin, set, info.info, trace}, symbols, true, true};
    if (running != nullptr) {
        input.fileRuns = &runs;
        input.moved = running->moved;
    }
    std::vector<std::int32_t> walked;  // the address each line's comment starts at, -1 for none
    const std::vector<std::int32_t> lineAddresses = WriteSource(input, [&](std::string_view line) {
                    walked.push_back(-1);
                    for (const char c : line) {
                        Require(c >= 0x20 && c <= 0x7E, "source is printable ASCII");
                    }
                    if (expected >= bytes.size()) {
                        return;
                    }
                    const std::string key = "; " + HexWord(addressAt(expected)) + " ";
                    const std::size_t comment = line.rfind(key);
                    if (comment == std::string_view::npos || line.starts_with(";")) {
                        return;
                    }
                    walked.back() = addressAt(expected);
                    // Fill is one line: "; AAAA 353 bytes of FF".
                    const std::string_view rest = line.substr(comment + key.size());
                    if (const std::size_t count = rest.find(" byte"); count != std::string_view::npos && count > 0 &&
                        rest.substr(0, count).find_first_not_of("0123456789") == std::string_view::npos) {
                        expected += static_cast<std::uint32_t>(std::stoul(std::string(rest.substr(0, count))));
                        return;
                    }
                    std::size_t at = comment + key.size() - 1;
                    while (at + 3 <= line.size() && line[at] == ' ' && HexDigitValue(line[at + 1]) >= 0 &&
                           HexDigitValue(line[at + 2]) >= 0 && (at + 3 == line.size() || line[at + 3] == ' ')) {
                        ++expected;
                        at += 3;
                    }
                });
    Require(expected == bytes.size(), "the comments cover every loaded byte once");
    Require(lineAddresses.size() == walked.size(), "an address for every line");
    for (std::size_t i = 0; i < walked.size(); ++i) {
        Require(walked[i] < 0 || lineAddresses[i] == walked[i], "a line with bytes has their address");
    }
    return 0;
}
