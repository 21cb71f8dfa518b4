#include "job.h"

#include <algorithm>

#include "analysis/trace_texts.h"
#include "load/image_description.h"

namespace tarnwick {

JobRun::JobRun(const Job& job, const ByteImage& image, LoadedImage& loaded)
    : job_(job), image_(image), loaded_(loaded), set_(InstructionSetFor(job.cpu)) {
    switch (PlaceImage(loaded_, job_.origin)) {
        case Placement::ProgramHasItsOwn:
            problem_ = "is an Elf/OS program, which loads where its header says (" + HexWord(loaded_.elfos->load) +
                       "): --origin does not apply to it (--format bin lists the whole file from any origin)";
            return;
        case Placement::PastFFFF:
            problem_ = "the image runs past address FFFF (" + std::to_string(loaded_.length) + " bytes from " +
                       HexWord(loaded_.origin) + ")";
            return;
        case Placement::Placed:
            break;
    }
    if (job_.source && loaded_.elfos && loaded_.elfos->load < kElfOsHeaderLength) {
        problem_ = "is an Elf/OS program loaded at " + HexWord(loaded_.elfos->load) +
                   ": its header would lie below 0000, where no source can put it";
        return;
    }
    if (job_.fillGaps && loaded_.format != InputFormat::IntelHex && loaded_.format != InputFormat::SRecord) {
        Note(JobMessage::Kind::Warning, "--fill does nothing here: it fills the gaps between records, and " +
                                            std::string(loaded_.format == InputFormat::ElfOs || loaded_.format == InputFormat::Library ? "an " : "a ") +
                                            std::string(FormatName(loaded_.format)) + " has none");
    } else if (job_.fillGaps && loaded_.length > 0) {
        loaded_.runs = {{0, loaded_.length}};
    }
    for (const std::string& warning : loaded_.warnings) {
        Note(JobMessage::Kind::Warning, warning);
    }
    if (loaded_.length == 0) {
        Note(JobMessage::Kind::Warning, "no bytes");  // the listing stays empty, as the window's does
    }
    if (job_.reports) {
        Note(JobMessage::Kind::Report, DescribeImage(loaded_));
    }
    if (!job_.source) {
        return;
    }
    knowledge_ = GatherKnowledge(image_, loaded_, job_.knowledge);
    for (const std::string& warning : knowledge_.warnings) {
        Note(JobMessage::Kind::Warning, warning);
    }
    if (!knowledge_.problem.empty()) {
        problem_ = knowledge_.problem;
        return;
    }
    for (const std::string& note : knowledge_.notes) {
        Note(JobMessage::Kind::Report, note);
    }
    // The syntax asked for, else the one the info file names.
    const std::string& named = knowledge_.info.syntax;
    if (job_.sourceOptions.syntax) {
        syntax_ = *job_.sourceOptions.syntax;
    } else if (!named.empty()) {
        const std::optional<SourceSyntax> syntax = ParseSourceSyntax(named);
        if (!syntax) {
            const std::string file = job_.knowledge.info ? job_.knowledge.info->name + ": " : std::string();
            problem_ = file + "line " + std::to_string(knowledge_.info.syntaxLine) + " names the syntax '" + named +
                       "'; the syntaxes are " + SourceSyntaxNames();
            return;
        }
        syntax_ = *syntax;
    }
}

const Analysis& JobRun::Analyze() {
    if (!analyzed_) {
        analysis_ = AnalyzeImage(image_, loaded_, set_, knowledge_.info, job_.knowledge.entries);
        analyzed_ = true;
        const TraceResult& trace = analysis_.trace;
        Note(JobMessage::Kind::Report, SharesText(trace));
        for (std::string& note : TraceNotes(trace)) {
            Note(JobMessage::Kind::Report, std::move(note));
        }
        const std::string infoName = job_.knowledge.info ? job_.knowledge.info->name : std::string("the info file");
        for (std::string& note : OverruledNotes(trace, loaded_.origin, knowledge_.info, infoName)) {
            Note(JobMessage::Kind::Report, std::move(note));
        }
        for (const std::uint16_t address : job_.sourceOptions.why) {
            Note(JobMessage::Kind::Answer, WhyText(trace, loaded_.origin, address));
        }
    }
    return analysis_;
}

JobResult RunJob(const Job& job, const ByteImage& image, LoadedImage& loaded, std::string_view lineEnd) {
    JobResult result;
    JobRun run(job, image, loaded);
    if (!run.Problem().empty()) {
        result.problem = run.Problem();
        result.messages = run.Messages();
        return result;
    }
    struct TextSink {
        std::string& text;
        std::string_view lineEnd;
        void Put(std::string_view put) {
            text += put;
            text += lineEnd;
        }
    } sink{result.text, lineEnd};
    result.text.reserve(static_cast<std::size_t>(loaded.length) * (job.source ? 64u : 40u));
    run.Write(sink);
    const std::int32_t end = run.Reached();
    result.origin = loaded.origin;
    result.reached = static_cast<std::uint32_t>(loaded.origin + end);
    if (job.source) {
        result.lineAddresses = run.LineAddresses();
        result.trace = std::make_shared<const TraceResult>(run.Analyze().trace);
    }
    result.messages = run.Messages();
    return result;
}

}  // namespace tarnwick
