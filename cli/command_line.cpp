#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "emit/source_writer.h"
#include "job/disassembly_run.h"
#include "emit/listing_file.h"
#include "load/image_description.h"
#include "job/job.h"
#include "knowledge/image_knowledge.h"
#include "knowledge/info_file.h"
#include "knowledge/system_packs.h"
#include "load/image_input.h"
#include "options.h"
#include "platform/mapped_block.h"
#include "platform/mapped_file.h"
#include "platform/system_error.h"
#include "trace/code_trace.h"

#ifdef _WIN32
#include "wildcards.h"
#endif

namespace tarnwick::cli {

namespace {

constexpr std::string_view kProgram = "tarnwick-cli";

#ifdef _WIN32
constexpr std::string_view kSystemLineEnd = "\r\n";
#else
constexpr std::string_view kSystemLineEnd = "\n";
#endif

// Text for standard output, its lines ending the system's way.
std::string SystemLines(std::string_view text) {
    std::string lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.append(text.substr(start, end - start));
        if (end < text.size()) {
            lines.append(kSystemLineEnd);
        }
        start = end + 1;
    }
    return lines;
}

std::filesystem::path PathFromArgument(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Lines gathered in a block and written to a channel a block at a time. A
// line longer than the block's spare room (a cross-reference line can hold
// thousands of uses) goes out after what was gathered before it.
class ChannelWriter {
public:
    // lineEnd is "\n" or "\r\n".
    ChannelWriter(OutputChannel& channel, std::string_view lineEnd)
        : channel_(channel), lineEnd_(lineEnd.substr(0, kLongestLineEnd)) {}

    void Put(std::string_view line) {
        if (line.size() + lineEnd_.size() > block_.size() - used_) {
            Flush();
            if (line.size() + lineEnd_.size() > block_.size()) {
                if (ok_) {
                    ok_ = channel_.Write(line) && channel_.Write(lineEnd_);
                }
                return;
            }
        }
        std::memcpy(block_.data() + used_, line.data(), line.size());
        used_ += line.size();
        std::memcpy(block_.data() + used_, lineEnd_.data(), lineEnd_.size());
        used_ += lineEnd_.size();
        if (used_ >= kBlockSize) {
            Flush();
        }
    }
    // Listing lines are written in place: from Room() on, and the block goes
    // out once a line ends past its size (see ListingSink). What was gathered
    // never reaches that size: it goes out first.
    char* Room() { return block_.data() + used_; }
    const char* Limit() const { return block_.data() + kBlockSize; }
    std::string_view LineEnd() const { return lineEnd_; }
    char* Full(char* end) {
        Rest(end);
        Flush();
        return block_.data();
    }
    void Rest(char* end) { used_ = static_cast<std::size_t>(end - block_.data()); }

    // Writes out the gathered lines; false once the channel has failed.
    bool Flush() {
        if (used_ > 0 && ok_) {
            ok_ = channel_.Write({block_.data(), used_});
        }
        used_ = 0;
        return ok_;
    }

private:
    // Large enough to need few writes (a system call costs microseconds).
    static constexpr std::size_t kBlockSize = 64 * 1024;
    static constexpr std::size_t kLongestLineEnd = 2;
    static constexpr std::size_t kRoom = kMaxMarkedLineLength + kLongestLineEnd;
    OutputChannel& channel_;
    std::string_view lineEnd_;
    // Mapped at once: the block is filled to its end, page after page.
    MappedBlock memory_{kBlockSize + kRoom};
    std::span<char> block_{reinterpret_cast<char*>(memory_.Data()), memory_.Size()};
    std::size_t used_ = 0;
    bool ok_ = true;
};

// The job the options ask for, the same for every input.
Job JobOf(const Options& options, const KnowledgeRequest& request) {
    Job job;
    job.origin = options.origin;
    job.cpu = options.cpu;
    job.fillGaps = options.fillGaps;
    job.source = options.assemblerSource;
    job.listing.remarks = options.remarks;
    job.listing.cycles = options.cycles;
    // A listing to a file of the user's naming or to standard output marks
    // cut-off lines; beside the input it is the window's, byte for byte.
    job.listing.cutOffMarks = !options.toFile;
    job.sourceOptions.crossReference = options.crossReference;
    job.sourceOptions.syntax = options.syntax;
    job.sourceOptions.why = options.why;
    job.knowledge = request;
    job.reports = options.report;  // the job's report only where it is said
    return job;
}

class Lister {
public:
    Lister(const Options& options, const KnowledgeRequest& request, const InputOpener& in, OutputChannel& out,
           OutputChannel& err)
        : options_(options), job_(JobOf(options, request)), in_(in), out_(out), err_(err) {}

    // Lists one input; reports and returns false when it could not be listed.
    bool List(std::string_view file) {
        const bool fromStdin = file == kStandardInput;
        const std::filesystem::path path = PathFromArgument(file);
        concerned_ = fromStdin ? std::string("standard input") : std::string(file);
        input_ = concerned_;
#ifdef _WIN32
        // No Windows name holds * or ?: this is a pattern that matched nothing.
        if (HasWildcards(file)) {
            return Report("matches no file");
        }
#endif

        // A raw image in a file is mapped where it lies, not read (see
        // LoadInputFile); anything else is read into the image kept here.
        std::unique_ptr<MappedFile> mapped;
        LoadResult load = fromStdin ? LoadInputStream(in_(), options_.format, WritableImage())
                                    : LoadInputFile(
                                          path, options_.format, SpecialFiles::Read,
                                          [this]() -> ByteImage& { return WritableImage(); }, mapped);
        if (load.outcome != LoadOutcome::Loaded) {
            return Report(load.problem);
        }
        if (load.image.format == InputFormat::Library) {
            return ListLibrary(path, load.image.archive);
        }
        if (options_.listMembers) {
            return Report("is " + Article(FormatName(load.image.format)) +
                          ", not an Elf/OS library: --list shows the members of a library");
        }
        const bool listed = ListImage(mapped ? MappedImage(*mapped) : WritableImage(), path, fromStdin, load.image);
        if (mapped && mapped->Shrank()) {
            concerned_ = input_;
            return Report("shrank while it was read: the bytes it lost were taken as 00");
        }
        return listed;
    }

private:
    // The image inputs are read into, made for the first that is read.
    // Every load fills the whole image, so what it held before does not show.
    ByteImage& WritableImage() {
        if (!imageMemory_) {
            // Mapped at once, as a read fills it page after page.
            imageMemory_.emplace(sizeof(ByteImage));
            writable_ = ::new (imageMemory_->Data()) ByteImage;
        }
        return *writable_;
    }

    static std::string Article(std::string_view name) {
        const bool vowel = !name.empty() && std::string_view("AEIOUaeiou").find(name[0]) != std::string_view::npos;
        return (vowel ? "an " : "a ") + std::string(name);
    }

    // One loaded image to standard output, -o or beside its input (path).
    bool ListImage(const ByteImage& image, const std::filesystem::path& path, bool fromStdin,
                   LoadedImage& loaded) {
        JobRun run(job_, image, loaded);
        for (const JobMessage& message : run.Messages()) {
            Note(message.text);
        }
        if (!run.Problem().empty()) {
            return Report(run.Problem());
        }
        const std::size_t said = run.Messages().size();
        bool listed = false;
        if (options_.toFile) {
            // The file the window writes, byte for byte; or the source beside the input.
            std::filesystem::path besideInput = path;
            besideInput += options_.assemblerSource ? ".asm" : std::string(kListingSuffix);
            listed = ListToFile(besideInput, run, options_.lineEnd.value_or(kCrLf));
        } else if (options_.output && *options_.output != kStandardInput) {
            const std::filesystem::path output = PathFromArgument(*options_.output);
            std::error_code ignored;
            if (!fromStdin && std::filesystem::equivalent(path, output, ignored)) {
                return Report(std::string(options_.assemblerSource ? "the source" : "the listing") +
                              " would replace its own input");
            }
            listed = ListToFile(output, run, options_.lineEnd.value_or(kSystemLineEnd));
        } else {
            listed = ListToStandardOutput(run);
        }
        // What the trace found, after the source.
        for (std::size_t i = said; i < run.Messages().size(); ++i) {
            Note(run.Messages()[i].text);
        }
        return listed;
    }

    bool ListToStandardOutput(JobRun& run) {
        ChannelWriter writer(out_, options_.lineEnd.value_or(kSystemLineEnd));
        run.Write(writer);  // listing lines written in place, straight into the block that goes out
        if (!writer.Flush()) {
            concerned_ = "standard output";
            return Report("cannot write: " + LastSystemError().message());
        }
        return true;
    }

    // A library: its members named (--list), or each listed beside it as
    // ARCHIVE-MEMBER-disasm.txt (--to-file).
    bool ListLibrary(const std::filesystem::path& path, const std::string& archive) {
        const LibraryResult library = ReadLibrary(archive);
        if (!library.error.empty()) {
            return Report("is no Elf/OS library: " + library.error);
        }
        if (options_.listMembers) {
            ChannelWriter writer(out_, options_.lineEnd.value_or(kSystemLineEnd));
            for (const LibraryMember& member : library.members) {
                const LoadResult load = LoadInputBytes(member.bytes, member.name, InputFormat::Auto, WritableImage());
                std::string line = PrintableText(member.name) + "\t" + std::to_string(member.bytes.size()) + "\t";
                line += load.outcome == LoadOutcome::Loaded ? DescribeImage(load.image) : load.problem;
                writer.Put(line);
            }
            if (!writer.Flush()) {
                concerned_ = "standard output";
                return Report("cannot write: " + LastSystemError().message());
            }
            return true;
        }
        if (!options_.toFile) {
            return Report("is an Elf/OS library of " + std::to_string(library.members.size()) +
                          " members: --list names them, --to-file lists each beside the library");
        }
        const std::string archiveName = concerned_;
        bool allListed = true;
        for (const LibraryMember& member : library.members) {
            // Notes and errors alike name the member.
            input_ = concerned_ = archiveName + ": member " + member.name;
            // A library was read as one, so its members are told each by its own name and bytes.
            LoadResult load = LoadInputBytes(member.bytes, member.name, InputFormat::Auto, WritableImage());
            if (load.outcome != LoadOutcome::Loaded) {
                allListed = Report(load.problem) && allListed;
                continue;
            }
            if (load.image.format == InputFormat::Library) {
                allListed = Report("is a library inside a library, which is not listed") && allListed;
                continue;
            }
            std::filesystem::path besideArchive = path;
            besideArchive += "-" + SafeMemberName(member.name);
            allListed = ListImage(WritableImage(), besideArchive, false, load.image) && allListed;
        }
        return allListed;
    }

    // A line on standard error about the input being listed, whatever the
    // output is called.
    void Note(const std::string& what) {
        err_.Write(std::string(kProgram) + ": " + PrintableText(input_ + ": " + what) + "\n");
    }

    bool ListToFile(const std::filesystem::path& listingPath, JobRun& run, std::string_view lineEnd) {
        concerned_ = PathText(listingPath);
        ListingFile listing(lineEnd);
        if (const std::error_code error = listing.Create(listingPath)) {
            if (!listing.FailedFolder().empty()) {
                // The file could be written, but a listing is made beside it and renamed over it.
                concerned_ = PathText(listing.FailedFolder());
                return Report("cannot make a file in this folder: " + error.message() + " (the new listing of " +
                              PathText(listingPath) + " is made beside it, then renamed over it)");
            }
            return Report("cannot create: " + error.message());
        }
        struct FileSink {
            ListingFile& listing;
            void Put(std::string_view text) { listing.WriteToListingFile(text); }
        } sink{listing};
        run.Write(sink);
        if (const std::error_code error = listing.Close()) {
            return Report("cannot write: " + error.message());
        }
        return true;
    }

    bool Report(const std::string& what) {
        err_.Write(std::string(kProgram) + ": " + PrintableText(concerned_ + ": " + what) + "\n");
        return false;
    }


    const Options& options_;
    Job job_;
    std::string input_;  // the input's name, which every note gives
    const InputOpener& in_;
    OutputChannel& out_;
    OutputChannel& err_;
    std::optional<MappedBlock> imageMemory_;
    ByteImage* writable_ = nullptr;
    std::string concerned_;
};

// Reads an info file's text; on failure says why in problem.
bool ReadInfoText(std::string_view name, std::string& text, std::string& problem) {
    // Far more than any program's description needs.
    constexpr std::size_t kInfoFileLimit = 4 * 1024 * 1024;
    std::ifstream stream;
    if (const std::error_code error = OpenInputFile(PathFromArgument(name), stream)) {
        problem = "cannot open: " + error.message();
        return false;
    }
    if (const std::error_code error = ReadAtMost(stream, kInfoFileLimit + 1, text)) {
        problem = "cannot read: " + error.message();
        return false;
    }
    if (text.size() > kInfoFileLimit) {
        problem = "more than " + std::to_string(kInfoFileLimit) + " bytes: not an info file";
        return false;
    }
    problem = InfoTextProblem(text);
    return problem.empty();
}

// A system pack by name, or an info file by path: a name with a slash, a
// backslash or a dot in it is a path.
bool ReadSystem(std::string_view system, InfoText& pack, std::string& problem) {
    pack.name = system;
    // NAME@ADDR: the pack applied where its system lies at ADDR.
    if (const std::size_t at = system.rfind('@'); at != std::string_view::npos) {
        pack.at = ParseHexAddress(system.substr(at + 1));
        if (!pack.at) {
            problem = "'" + std::string(system.substr(at + 1)) +
                      "' after '@' is no hexadecimal address from 0000 to FFFF (NAME@ADDR applies a pack where "
                      "its system lies at ADDR)";
            return false;
        }
        system = system.substr(0, at);
    }
    if (system.find_first_of("/\\.") != std::string_view::npos) {
        return ReadInfoText(system, pack.text, problem);
    }
    const SystemPack* found = FindSystemPack(system);
    if (found == nullptr) {
        problem = "no such system; the packs are " + SystemPackNames() + ", or give a file's path";
        return false;
    }
    pack.name = std::string(found->name) + (pack.at ? "@" + HexWord(*pack.at) : std::string());
    pack.text = found->text;
    problem = InfoTextProblem(pack.text);
    return problem.empty();
}

// Says on standard error what is wrong with the file named: each line of
// the problem on a line of its own.
void WriteProblem(OutputChannel& err, std::string_view name, std::string_view problem) {
    std::string text;
    for (std::size_t at = 0; at <= problem.size();) {
        const std::size_t end = std::min(problem.find('\n', at), problem.size());
        text += std::string(kProgram) + ": " + PrintableText(std::string(name) + ": " + std::string(problem.substr(at, end - at))) + "\n";
        at = end + 1;
    }
    err.Write(text);
}

}  // namespace

int RunCommandLine(std::span<const std::string_view> args, const InputOpener& in, OutputChannel& out,
                   OutputChannel& err) {
    Options options;
    const ParseOutcome parsed = ParseArguments(args, options);
    switch (parsed.action) {
        case ParseOutcome::Action::Help:
            return out.Write(SystemLines(HelpText())) ? kSuccess : kSomeInputFailed;
        case ParseOutcome::Action::Version:
            return out.Write(SystemLines(std::string(kProgram) + " " TARNWICK_VERSION "\n")) ? kSuccess
                                                                                             : kSomeInputFailed;
        case ParseOutcome::Action::Usage:
            err.Write(std::string(kProgram) + ": " + parsed.problem + "\nTry '" +
                      std::string(kProgram) + " --help'.\n");
            return kUsageError;
        case ParseOutcome::Action::Run:
            break;
    }
    for (const std::string& warning : options.warnings) {
        err.Write(std::string(kProgram) + ": " + warning + "\n");
    }
    KnowledgeRequest request;
    request.defaultPacks = options.defaultSystem;
    request.entries = options.entries;
    for (const std::string_view system : options.systems) {
        InfoText pack;
        std::string problem;
        if (!ReadSystem(system, pack, problem)) {
            WriteProblem(err, system, problem);
            return kSomeInputFailed;
        }
        request.packs.push_back(std::move(pack));
    }
    if (options.infoFile) {
        InfoText info{std::string(*options.infoFile), {}, std::nullopt};
        std::string problem;
        if (!ReadInfoText(*options.infoFile, info.text, problem)) {
            WriteProblem(err, info.name, problem);
            return kSomeInputFailed;
        }
        request.info = std::move(info);
    }
    Lister lister(options, request, in, out, err);
    bool allListed = true;
    for (const std::string_view file : options.files) {
        allListed = lister.List(file) && allListed;
    }
    return allListed ? kSuccess : kSomeInputFailed;
}

}  // namespace tarnwick::cli
