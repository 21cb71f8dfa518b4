// The browser page's way into the core: the page hands over a file's bytes
// and the state of its controls, and reads back the listing or the source,
// the address reached, a message and what the trace made of each byte.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "isa/instruction_decoder.h"
#include "job/image_output.h"
#include "knowledge/image_knowledge.h"
#include "knowledge/info_file.h"
#include "knowledge/system_packs.h"
#include "load/image_input.h"

namespace {

using namespace tarnwick;

struct Page {
    std::vector<std::uint8_t> input;
    std::unique_ptr<ByteImage> image = std::make_unique<ByteImage>();
    std::string output;
    std::string message;
    std::string reached;
    std::string report;
    std::string list;  // a list the page asks for: formats, processors, system packs
    // What each address holds, for the picture: see RoleCode.
    std::vector<std::uint8_t> roles = std::vector<std::uint8_t>(kAddressSpace, 0);
};

Page& ThePage() {
    static Page page;
    return page;
}

// The picture's colours: 0 not loaded, 1 instruction, 2 operand, 3 data,
// 4 text, 5 argument, 6 code address.
std::uint8_t RoleCode(ByteRole role) {
    switch (role) {
        case ByteRole::Opcode:
            return 1;
        case ByteRole::Operand:
            return 2;
        case ByteRole::Text:
            return 4;
        case ByteRole::Argument:
            return 5;
        case ByteRole::AddressHigh:
        case ByteRole::AddressLow:
            return 6;
        default:
            return 3;
    }
}


bool Fail(Page& page, std::string message) {
    page.message = std::move(message);
    return false;
}

bool Run(Page& page, std::string_view name, std::string_view format, int origin, std::string_view cpu, bool remarks, bool source,
         bool crossReference, std::string_view system, std::string_view infoName, std::string_view infoText,
         std::string_view lineEnd) {
    const std::string_view bytes(reinterpret_cast<const char*>(page.input.data()), page.input.size());
    // Every message names the file, as the command line's do.
    const std::string named = std::string(name) + ": ";
    const std::optional<InputFormat> chosen = FormatByOption(format);
    const std::optional<CpuVariant> processor = ParseCpuVariant(cpu);
    if (!chosen || !processor) {
        return Fail(page, "the page asked for the format '" + std::string(format) + "' and the processor '" +
                              std::string(cpu) + "'; it knows " + FormatOptions() + " and " + CpuNames());
    }
    LoadResult load = LoadInputBytes(bytes, name, *chosen, *page.image);
    if (load.outcome == LoadOutcome::TooBig) {
        return Fail(page, named + std::string(kFileTooBig));  // as the window says it
    }
    if (load.outcome != LoadOutcome::Loaded) {
        return Fail(page, named + load.problem);
    }
    LoadedImage& loaded = load.image;
    if (loaded.format == InputFormat::Library) {
        return Fail(page, named + "an Elf/OS library: the page lists one program at a time; "
                                  "tarnwick-cli --to-file lists each member of it.");
    }
    const std::optional<std::uint16_t> at =
        origin >= 0 ? std::optional(static_cast<std::uint16_t>(origin)) : std::nullopt;
    switch (PlaceImage(loaded, at)) {
        case Placement::ProgramHasItsOwn:
            return Fail(page, named + "an Elf/OS program loads where its header says (" +
                                  HexWord(loaded.elfos->load) + "): the origin does not apply to it.");
        case Placement::PastFFFF:
            return Fail(page, named + "the image runs past address FFFF (" + std::to_string(loaded.length) +
                                  " bytes from " + HexWord(loaded.origin) + ").");
        case Placement::Placed:
            break;
    }
    // The system named ("" for the file's own, "none" for none) and the
    // info file, as the command line gathers them.
    KnowledgeRequest request;
    request.defaultPacks = system != "none";
    if (!system.empty() && system != "none") {
        const SystemPack* pack = FindSystemPack(system);
        if (pack == nullptr) {
            return Fail(page, std::string(system) + ": no such system; the packs are " + SystemPackNames());
        }
        request.packs.push_back({std::string(pack->name), std::string(pack->text)});
    }
    if (!infoText.empty()) {
        if (const std::string problem = InfoTextProblem(infoText); !problem.empty()) {
            return Fail(page, std::string(infoName) + ": " + problem);
        }
        request.info = InfoText{std::string(infoName), std::string(infoText)};
    }
    std::vector<std::string> warnings = loaded.warnings;
    Knowledge knowledge;
    if (source) {
        knowledge = GatherKnowledge(*page.image, loaded, request);
        if (!knowledge.problem.empty()) {
            return Fail(page, named + knowledge.problem);
        }
        warnings.insert(warnings.end(), knowledge.warnings.begin(), knowledge.warnings.end());
    }
    for (const std::string& warning : warnings) {
        page.message += (page.message.empty() ? "" : "\n") + named + warning;
    }
    const InfoFile& info = knowledge.info;

    const InstructionSet& set = InstructionSetFor(*processor);
    page.report = DescribeImage(loaded);
    const auto put = [&](std::string_view line) {
        page.output += line;
        page.output += lineEnd;
    };
    page.output.reserve(static_cast<std::size_t>(loaded.length) * (source ? 64u : 40u));
    std::fill(page.roles.begin(), page.roles.end(), std::uint8_t{0});
    if (source) {
        const TraceResult trace = TraceImage(*page.image, loaded, set, info, {});
        WriteImageSource(*page.image, loaded, set, info, trace, remarks, crossReference, put);
        for (const ImageRun& run : loaded.runs) {
            for (std::int32_t position = run.start; position < run.end; ++position) {
                page.roles[static_cast<std::size_t>(loaded.origin + position)] =
                    RoleCode(trace.roles[static_cast<std::size_t>(position)]);
            }
        }
        page.report += "; " + SharesText(trace);
        for (const std::string& note : knowledge.notes) {
            page.report += "; " + note;
        }
    }
    // The address reached is where the walk of the listing ends.
    const std::int32_t end = source ? ListingEnd(*page.image, loaded, set)
                                    : WriteListing(*page.image, loaded, remarks, false, set, put);
    page.reached = HexWord(static_cast<std::uint32_t>(loaded.origin + end));
    return true;
}

}  // namespace

extern "C" {

// Room for size bytes of input, which the page then fills.
EMSCRIPTEN_KEEPALIVE std::uint8_t* tw_input(int size) {
    Page& page = ThePage();
    page.input.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
    return page.input.data();
}

// Lists (or with source, traces and writes) the input. format as --format
// takes it ("auto", "ihex", ...: see tw_formats); origin -1 for the file's
// own; cpu as --cpu takes it ("1802", "1805A"); lines end
// in CR LF with crlf, else in LF; system "" applies the file's own pack
// (Elf/OS, Studio II), "none" none. Returns 1 when made (tw_message then
// holds what is worth a warning, if anything), 0 when tw_message says why.
EMSCRIPTEN_KEEPALIVE int tw_run(const char* name, const char* format, int origin, const char* cpu, int remarks, int source,
                                int crossReference, const char* system, const char* infoName,
                                const char* infoText, int crlf) {
    Page& page = ThePage();
    page.output.clear();
    page.message.clear();
    page.reached.clear();
    page.report.clear();
    return Run(page, name, format, origin, cpu, remarks != 0, source != 0, crossReference != 0, system,
               infoName, infoText, crlf != 0 ? "\r\n" : "\n") ? 1 : 0;
}

// What is wrong with an info file's text ("line 3 has ..."), or "" when
// nothing: the page checks a file as soon as it is chosen.
EMSCRIPTEN_KEEPALIVE const char* tw_check_info(const char* text) {
    Page& page = ThePage();
    page.message = InfoTextProblem(text);
    return page.message.c_str();
}

// The formats the page reads, for its list: "auto=any format;bin=raw
// image;..." (a library lists one member at a time only on the command line).
EMSCRIPTEN_KEEPALIVE const char* tw_formats() {
    Page& page = ThePage();
    page.list.clear();
    for (const InputFormatInfo& format : InputFormats()) {
        if (format.format != InputFormat::Library) {
            page.list += (page.list.empty() ? "" : ";") + std::string(format.option) + "=" + std::string(format.name);
        }
    }
    return page.list.c_str();
}

// The processors, a choice for each variant: "1802=CDP1802;1804=CDP1804,
// 1805, 1806;1804A=CDP1804A, 1805A, 1806A".
EMSCRIPTEN_KEEPALIVE const char* tw_cpus() {
    Page& page = ThePage();
    page.list.clear();
    const CpuModel* group = nullptr;
    for (const CpuModel& model : kCpuModels) {
        if (group == nullptr || model.variant != group->variant) {
            page.list += std::string(group == nullptr ? "" : ";") + std::string(model.name) + "=CDP" +
                          std::string(model.name);
            group = &model;
        } else {
            page.list += ", " + std::string(model.name);
        }
    }
    return page.list.c_str();
}

// The system packs' names, "elfos, idiot4, studio2", for the page's list.
EMSCRIPTEN_KEEPALIVE const char* tw_packs() {
    Page& page = ThePage();
    page.list = SystemPackNames();
    return page.list.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* tw_output() { return ThePage().output.data(); }
EMSCRIPTEN_KEEPALIVE int tw_output_length() { return static_cast<int>(ThePage().output.size()); }
EMSCRIPTEN_KEEPALIVE const char* tw_message() { return ThePage().message.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tw_reached() { return ThePage().reached.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tw_report() { return ThePage().report.c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tw_roles() { return ThePage().roles.data(); }

}  // extern "C"
