// One job for every front end: what to make of a loaded image (the listing,
// or the assembler source from a trace), with the knowledge that goes with
// it. The command line, the window and the page build a Job, run it, and
// show what it gives back; the core never reaches into a front end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "analysis/analyze_image.h"
#include "emit/image_source.h"
#include "emit/listing_writer.h"
#include "knowledge/image_knowledge.h"
#include "load/image_input.h"
#include "trace/code_trace.h"

namespace tarnwick {

struct SourceOptions {
    bool crossReference = false;  // labels and their users at the end
    // The assembler the source is for; none: the info file's, else asm80.
    std::optional<SourceSyntax> syntax;
    std::vector<std::uint16_t> why;  // addresses to say why each byte is what it is
};

struct Job {
    std::optional<std::uint16_t> origin;  // where a raw image lies; none for the file's own
    CpuVariant cpu = CpuVariant::Cdp1802;
    bool fillGaps = false;                // one run from the first loaded byte to the last
    bool source = false;                  // the assembler source, not the listing
    ListingOptions listing;
    SourceOptions sourceOptions;
    KnowledgeRequest knowledge;           // packs, info file and entries, for the source
    bool reports = true;                  // the report's lines among the messages
};

// A line for the user about the input, in the order it arises.
struct JobMessage {
    enum class Kind {
        Warning,  // always worth saying
        Report,   // what --report says
        Answer,   // what the job was asked (--why)
    } kind;
    std::string text;
};

// One job on one loaded image. Constructing it places the image and
// gathers what is known of it; Problem() says why nothing can be made, else
// Write makes it.
class JobRun {
public:
    JobRun(const Job& job, const ByteImage& image, LoadedImage& loaded);

    const std::string& Problem() const { return problem_; }
    const std::vector<JobMessage>& Messages() const { return messages_; }
    const LoadedImage& Loaded() const { return loaded_; }

    // Writes every line: listing lines in place into a ListingSink, else
    // through sink.Put(line) as source lines are. Adds the trace's figures to
    // the messages.
    template <typename Sink>
    void Write(Sink& sink) {
        if (!job_.source) {
            if constexpr (ListingSink<Sink>) {
                reached_ = WriteListingInto(image_, loaded_, job_.listing, set_, sink);
            } else {
                // A sink may take the position after each line too (the window shows it).
                reached_ = WriteListing(image_, loaded_, job_.listing, set_,
                                        [&](std::string_view line, std::int32_t next) {
                                            if constexpr (requires { sink.Put(line, next); }) {
                                                sink.Put(line, next);
                                            } else {
                                                sink.Put(line);
                                            }
                                        });
            }
            return;
        }
        // Source lines have no position after them: a sink that takes none
        // (the window's, which lists only) is never given a source job.
        if constexpr (requires(std::string_view line) { sink.Put(line); }) {
            Analyze();
            lineAddresses_ = WriteImageSource(image_, loaded_, set_, knowledge_.info, analysis_, job_.listing,
                                              job_.sourceOptions.crossReference, syntax_,
                                              [&](std::string_view line) { sink.Put(line); });
        }
    }

    // The position the listing's walk ends at (after Write), from which the
    // address reached follows.
    std::int32_t Reached() {
        if (!reached_) {
            reached_ = ListingEnd(image_, loaded_, set_);
        }
        return *reached_;
    }

    // With the source: what the trace made of each loaded position, and
    // the names.
    const Analysis& Analyze();
    // After Write, with the source: each line's address, -1 where the line
    // writes no bytes.
    const std::vector<std::int32_t>& LineAddresses() const { return lineAddresses_; }

private:
    void Note(JobMessage::Kind kind, std::string text) {
        if (kind != JobMessage::Kind::Report || job_.reports) {
            messages_.push_back({kind, std::move(text)});
        }
    }

    const Job& job_;
    const ByteImage& image_;
    LoadedImage& loaded_;
    const InstructionSet& set_;
    Knowledge knowledge_;
    bool analyzed_ = false;
    Analysis analysis_;
    std::vector<std::int32_t> lineAddresses_;
    std::string problem_;
    std::vector<JobMessage> messages_;
    SourceSyntax syntax_ = SourceSyntax::Asm80;
    std::optional<std::int32_t> reached_;
};

// What a job made, all at once: for front ends that show the whole text.
struct JobResult {
    std::string problem;              // why nothing was made; empty when made
    std::vector<JobMessage> messages;
    std::string text;                 // the lines, each ended by lineEnd
    std::uint32_t reached = 0;        // the address the listing's walk reached (10000 past the top)
    std::vector<std::int32_t> lineAddresses;  // with the source: each line's address, -1 for none
    // With the source: what the trace made of each byte (roles, one per
    // position from the origin) and why.
    std::shared_ptr<const TraceResult> trace;
    std::uint16_t origin = 0;
};

JobResult RunJob(const Job& job, const ByteImage& image, LoadedImage& loaded, std::string_view lineEnd);

}  // namespace tarnwick
