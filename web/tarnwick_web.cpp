// The browser page's way into the core: the page hands over a file's bytes
// and one object with the state of its controls (run), and reads back the
// listing or the source, the address reached, a message and what the trace
// made of each byte.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "isa/instruction_decoder.h"
#include "analysis/trace_texts.h"
#include "job/job.h"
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
    std::string list;  // a list the page asks for: formats, processors, system packs
    // What each address holds, for the picture: see RoleCode.
    std::vector<std::uint8_t> roles = std::vector<std::uint8_t>(kAddressSpace, 0);
    // With the source: each line's address, -1 for a line without bytes.
    std::vector<std::int32_t> lineAddresses;
    // With the source: the trace, which says why each byte is what it is.
    std::shared_ptr<const TraceResult> trace;
    std::uint16_t origin = 0;
    std::string why;
};

Page& ThePage() {
    static Page page;
    return page;
}

// What the page asks for, from the state of its controls: one object.
struct PageJob {
    std::string name;       // the file's name, which every message gives
    std::string format;     // as --format takes it: "auto", "ihex", ... (see tw_formats)
    int origin = -1;        // -1 for the file's own
    std::string cpu;        // as --cpu takes it: "1802", "1805A"
    bool remarks = false;
    bool source = false;
    bool crossReference = false;
    std::string syntax;     // the assembler the source is for, as --syntax takes it
    std::string system;     // "" for the file's own pack (Elf/OS, Studio II), "none" for none
    std::string infoName;
    std::string infoText;
    bool crlf = false;      // lines end in CR LF, else in LF
};

// What it made: tw_output and tw_roles hold the text and the picture.
struct PageResult {
    bool made = false;
    std::string message;    // what went wrong, or what is worth a warning though it was made
    std::string reached;    // the address the listing's walk reached
    std::string report;     // what --report says, a line each
};

// The picture's colours: 0 not loaded, 1 instruction, 2 operand, 3 data,
// 4 text, 5 argument, 6 code address, 7 fill.
std::uint8_t RoleCode(ByteRole role) {
    switch (role) {
        case ByteRole::Opcode:
            return 1;
        case ByteRole::Operand:
            return 2;
        case ByteRole::Text:
            return 4;
        case ByteRole::Fill:
            return 7;
        case ByteRole::Argument:
            return 5;
        case ByteRole::AddressHigh:
        case ByteRole::AddressLow:
            return 6;
        default:
            return 3;
    }
}

// The job the page's controls ask for, or why there is none.
std::string JobOf(const PageJob& asked, Job& job) {
    const std::optional<CpuVariant> processor = ParseCpuVariant(asked.cpu);
    if (!processor) {
        return "the page asked for the processor '" + asked.cpu + "'; it knows " + CpuNames();
    }
    job.cpu = *processor;
    job.origin = asked.origin >= 0 ? std::optional(static_cast<std::uint16_t>(asked.origin)) : std::nullopt;
    job.source = asked.source;
    job.listing.remarks = asked.remarks;
    job.sourceOptions.crossReference = asked.crossReference;
    // None named: the info file's, else asm80.
    if (!asked.syntax.empty()) {
        const std::optional<SourceSyntax> syntax = ParseSourceSyntax(asked.syntax);
        if (!syntax) {
            return "the page asked for the syntax '" + asked.syntax + "'; it knows " + SourceSyntaxNames();
        }
        job.sourceOptions.syntax = *syntax;
    }
    // The system named and the info file, as the command line gathers them.
    job.knowledge.defaultPacks = asked.system != "none";
    if (!asked.system.empty() && asked.system != "none") {
        const SystemPack* pack = FindSystemPack(asked.system);
        if (pack == nullptr) {
            return asked.system + ": no such system; the packs are " + SystemPackNames();
        }
        if (const std::string problem = InfoTextProblem(pack->text); !problem.empty()) {
            return asked.system + ": " + problem;
        }
        job.knowledge.packs.push_back({std::string(pack->name), std::string(pack->text), std::nullopt});
    }
    if (!asked.infoText.empty()) {
        if (const std::string problem = InfoTextProblem(asked.infoText); !problem.empty()) {
            return asked.infoName + ": " + problem;
        }
        job.knowledge.info = InfoText{asked.infoName, asked.infoText, std::nullopt};
    }
    return {};
}

std::string Syntaxes() {
    std::string list = "=the info file's, else asm80";
    for (const SourceSyntaxInfo& syntax : kSourceSyntaxes) {
        list += ";" + std::string(syntax.name) + "=" + std::string(syntax.assembler);
    }
    return list;
}

PageResult Run(const PageJob& asked) {
    Page& page = ThePage();
    page.output.clear();
    page.lineAddresses.clear();
    page.trace.reset();
    std::fill(page.roles.begin(), page.roles.end(), std::uint8_t{0});
    PageResult result;
    Job job;
    if (std::string problem = JobOf(asked, job); !problem.empty()) {
        result.message = std::move(problem);
        return result;
    }
    const std::optional<InputFormat> format = FormatByOption(asked.format);
    if (!format) {
        result.message = "the page asked for the format '" + asked.format + "'; it knows " + FormatOptions();
        return result;
    }
    // Every message names the file, as the command line's do.
    const std::string named = asked.name + ": ";
    const std::string_view bytes(reinterpret_cast<const char*>(page.input.data()), page.input.size());
    LoadResult load = LoadInputBytes(bytes, asked.name, *format, *page.image);
    if (load.outcome == LoadOutcome::TooBig) {
        result.message = named + std::string(kFileTooBig);  // as the window says it
        return result;
    }
    if (load.outcome != LoadOutcome::Loaded) {
        result.message = named + load.problem;
        return result;
    }
    if (load.image.format == InputFormat::Library) {
        result.message = named + "an Elf/OS library: the page lists one program at a time; "
                                 "tarnwick-cli --to-file lists each member of it.";
        return result;
    }
    JobResult made = RunJob(job, *page.image, load.image, asked.crlf ? "\r\n" : "\n");
    for (const JobMessage& message : made.messages) {
        std::string& to = message.kind == JobMessage::Kind::Warning ? result.message : result.report;
        to += to.empty() ? "" : "\n";
        to += message.kind == JobMessage::Kind::Warning ? named + message.text : message.text;
    }
    if (!made.problem.empty()) {
        result.message += (result.message.empty() ? "" : "\n") + named + made.problem;
        result.report.clear();
        return result;
    }
    page.output = std::move(made.text);
    page.lineAddresses = std::move(made.lineAddresses);
    page.trace = std::move(made.trace);
    page.origin = made.origin;
    // With the source, the picture: what the trace made of each loaded byte.
    for (std::size_t position = 0; page.trace && position < page.trace->roles.size(); ++position) {
        if (load.image.Holds(static_cast<std::uint16_t>(made.origin + position))) {
            page.roles[(made.origin + position) & 0xFFFF] = RoleCode(page.trace->roles[position]);
        }
    }
    result.reached = HexWord(made.reached);
    result.made = true;
    return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(tarnwick_page) {
    emscripten::value_object<PageJob>("PageJob")
        .field("name", &PageJob::name)
        .field("format", &PageJob::format)
        .field("origin", &PageJob::origin)
        .field("cpu", &PageJob::cpu)
        .field("remarks", &PageJob::remarks)
        .field("source", &PageJob::source)
        .field("crossReference", &PageJob::crossReference)
        .field("syntax", &PageJob::syntax)
        .field("system", &PageJob::system)
        .field("infoName", &PageJob::infoName)
        .field("infoText", &PageJob::infoText)
        .field("crlf", &PageJob::crlf);
    emscripten::value_object<PageResult>("PageResult")
        .field("made", &PageResult::made)
        .field("message", &PageResult::message)
        .field("reached", &PageResult::reached)
        .field("report", &PageResult::report);
    // Lists (or with source, traces and writes) the input tw_input holds.
    emscripten::function("runJob", &Run);
    // The assemblers the source can be for, after the info file's choice:
    // "=the info file's, else asm80;asm80=asm80 -m CDP1802;asm02=Asm/02 (asm02 -b)".
    emscripten::function("syntaxes", &Syntaxes);
}

extern "C" {

// Room for size bytes of input, which the page then fills.
EMSCRIPTEN_KEEPALIVE std::uint8_t* tw_input(int size) {
    Page& page = ThePage();
    page.input.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
    return page.input.data();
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
            page.list += ", CDP" + std::string(model.name);
        }
    }
    return page.list.c_str();
}

// The system packs' names, "elfos, idiot4, pixie, studio2", for the page's list.
EMSCRIPTEN_KEEPALIVE const char* tw_packs() {
    Page& page = ThePage();
    page.list = SystemPackNames();
    return page.list.c_str();
}

// Why the byte at an address is what the trace made it, the reasons
// followed back to where code starts ("why 0124: an instruction: ..."), or
// "" where the last run wrote no source.
EMSCRIPTEN_KEEPALIVE const char* tw_why(int address) {
    Page& page = ThePage();
    page.why = page.trace ? WhyText(*page.trace, page.origin, static_cast<std::uint16_t>(address)) : std::string();
    return page.why.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* tw_output() { return ThePage().output.data(); }
EMSCRIPTEN_KEEPALIVE int tw_output_length() { return static_cast<int>(ThePage().output.size()); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tw_roles() { return ThePage().roles.data(); }
EMSCRIPTEN_KEEPALIVE const std::int32_t* tw_line_addresses() { return ThePage().lineAddresses.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t tw_line_count() { return ThePage().lineAddresses.size(); }

}  // extern "C"
