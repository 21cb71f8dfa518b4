#include "command_line.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "emit/source_writer.h"
#include "job/disassembly_run.h"
#include "job/image_output.h"
#include "knowledge/image_knowledge.h"
#include "knowledge/info_file.h"
#include "knowledge/system_packs.h"
#include "load/image_input.h"
#include "options.h"
#include "platform/system_error.h"
#include "trace/code_trace.h"

namespace tarnwick::cli {

namespace {

constexpr std::string_view kProgram = "tarnwick-cli";

#ifdef _WIN32
constexpr std::string_view kSystemLineEnd = "\r\n";
#else
constexpr std::string_view kSystemLineEnd = "\n";
#endif

std::filesystem::path PathFromArgument(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Lines gathered in a block and written to a channel a block at a time. A
// line longer than the block's spare room (a cross-reference line can hold
// thousands of uses) goes out after what was gathered before it.
class ChannelWriter {
public:
    ChannelWriter(OutputChannel& channel, std::string_view lineEnd)
        : channel_(channel), lineEnd_(lineEnd) {}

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
    // Where the next line may be written in place: room for the longest
    // line with its cut-off mark. Wrote(end) then ends it.
    char* Room() {
        if (kRoom > block_.size() - used_) {
            Flush();
        }
        return block_.data() + used_;
    }
    void Wrote(char* end) {
        for (const char c : lineEnd_) {
            *end++ = c;
        }
        used_ = static_cast<std::size_t>(end - block_.data());
        if (used_ >= kBlockSize) {
            Flush();
        }
    }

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
    static constexpr std::size_t kRoom = kMaxMarkedLineLength + 2;  // and the line end
    OutputChannel& channel_;
    std::string_view lineEnd_;
    std::array<char, kBlockSize + kRoom> block_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

class Lister {
public:
    Lister(const Options& options, const KnowledgeRequest& request, const InputOpener& in, OutputChannel& out,
           OutputChannel& err)
        : options_(options), request_(request), in_(in), out_(out), err_(err),
          // Every load fills the whole image, so it need not be zeroed first.
          image_(std::make_unique_for_overwrite<ByteImage>()),
          set_(InstructionSetFor(options.cpu)) {}

    // Lists one input; reports and returns false when it could not be listed.
    bool List(std::string_view file) {
        const bool fromStdin = file == kStandardInput;
        const std::filesystem::path path = PathFromArgument(file);
        concerned_ = fromStdin ? std::string("standard input") : std::string(file);
        input_ = concerned_;

        LoadResult load = fromStdin ? LoadInputStream(in_(), options_.format, *image_)
                                    : LoadInputFile(path, options_.format, SpecialFiles::Read, *image_);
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
        return ListImage(path, fromStdin, load.image);
    }

private:
    static std::string Article(std::string_view name) {
        const bool vowel = !name.empty() && std::string_view("AEIOUaeiou").find(name[0]) != std::string_view::npos;
        return (vowel ? "an " : "a ") + std::string(name);
    }

    // One loaded image to standard output, -o or beside its input (path).
    bool ListImage(const std::filesystem::path& path, bool fromStdin, LoadedImage& loaded) {
        switch (PlaceImage(loaded, options_.origin)) {
            case Placement::ProgramHasItsOwn:
                return Report("is an Elf/OS program, which loads where its header says (" +
                              HexWord(loaded.elfos->load) +
                              "): --origin does not apply to it (--format bin lists the whole file from "
                              "any origin)");
            case Placement::PastFFFF:
                return Report("the image runs past address FFFF (" + std::to_string(loaded.length) +
                              " bytes from " + HexWord(loaded.origin) + ")");
            case Placement::Placed:
                break;
        }
        if (options_.assemblerSource && loaded.elfos && loaded.elfos->load < kElfOsHeaderLength) {
            return Report("is an Elf/OS program loaded at " + HexWord(loaded.elfos->load) +
                          ": its header would lie below 0000, where no source can put it");
        }
        if (options_.fillGaps && loaded.length > 0) {
            loaded.runs = {{0, loaded.length}};
        }
        for (const std::string& warning : loaded.warnings) {
            Note(warning);
        }
        if (loaded.length == 0) {
            // The listing stays empty, as the window's does; say why.
            Note("no bytes");
        }
        if (options_.report) {
            Note(DescribeImage(loaded));
        }
        if (options_.assemblerSource) {
            knowledge_ = GatherKnowledge(*image_, loaded, request_);
            for (const std::string& warning : knowledge_.warnings) {
                Note(warning);
            }
            if (!knowledge_.problem.empty()) {
                return Report(knowledge_.problem);
            }
            if (options_.report) {
                for (const std::string& note : knowledge_.notes) {
                    Note(note);
                }
            }
        }

        if (options_.toFile) {
            // The file the window writes, byte for byte; or the source beside the input.
            std::filesystem::path besideInput = path;
            besideInput += options_.assemblerSource ? ".asm" : std::string(kListingSuffix);
            return ListToFile(besideInput, loaded, options_.lineEnd.value_or(kCrLf), false);
        }
        const std::string_view lineEnd = options_.lineEnd.value_or(kSystemLineEnd);
        if (options_.output && *options_.output != kStandardInput) {
            const std::filesystem::path output = PathFromArgument(*options_.output);
            std::error_code ignored;
            if (!fromStdin && std::filesystem::equivalent(path, output, ignored)) {
                return Report(std::string(options_.assemblerSource ? "the source" : "the listing") +
                              " would replace its own input");
            }
            return ListToFile(output, loaded, lineEnd, true);
        }
        ChannelWriter writer(out_, lineEnd);
        if (options_.assemblerSource) {
            Produce(loaded, true, [&](std::string_view line) { writer.Put(line); });
        } else {
            // Lines written in place, straight into the block that goes out.
            WriteListingInto(*image_, loaded, options_.remarks, true, set_, writer);
        }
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
                const LoadResult load = LoadInputBytes(member.bytes, member.name, InputFormat::Auto, *image_);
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
            LoadResult load = LoadInputBytes(member.bytes, member.name, InputFormat::Auto, *image_);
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
            allListed = ListImage(besideArchive, false, load.image) && allListed;
        }
        return allListed;
    }

    // A line on standard error about the input being listed, whatever the
    // output is called.
    void Note(const std::string& what) {
        err_.Write(std::string(kProgram) + ": " + PrintableText(input_ + ": " + what) + "\n");
    }

    // The listing, or with --asm the source, line by line.
    template <typename Put>
    void Produce(const LoadedImage& loaded, bool marks, Put&& put) {
        if (!options_.assemblerSource) {
            WriteListing(*image_, loaded, options_.remarks, marks, set_, put);
            return;
        }
        const InfoFile& info = knowledge_.info;
        const TraceResult trace = TraceImage(*image_, loaded, set_, info, options_.entries);
        WriteImageSource(*image_, loaded, set_, info, trace, options_.remarks, options_.crossReference, put);
        if (options_.report) {
            Note(SharesText(trace));
            for (const std::string& note : TraceNotes(trace)) {
                Note(note);
            }
        }
    }

    bool ListToFile(const std::filesystem::path& listingPath, const LoadedImage& loaded,
                    std::string_view lineEnd, bool marks) {
        concerned_ = PathText(listingPath);
        ListingFile listing(lineEnd);
        if (const std::error_code error = listing.Create(listingPath)) {
            return Report("cannot create: " + error.message());
        }
        Produce(loaded, marks, [&](std::string_view line) { listing.WriteToListingFile(line); });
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
    const KnowledgeRequest& request_;
    Knowledge knowledge_;
    std::string input_;  // the input's name, which every note gives
    const InputOpener& in_;
    OutputChannel& out_;
    OutputChannel& err_;
    std::unique_ptr<ByteImage> image_;
    const InstructionSet& set_;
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
    if (system.find_first_of("/\\.") != std::string_view::npos) {
        return ReadInfoText(system, pack.text, problem);
    }
    const SystemPack* found = FindSystemPack(system);
    if (found == nullptr) {
        problem = "no such system; the packs are " + SystemPackNames() + ", or give a file's path";
        return false;
    }
    pack.name = found->name;
    pack.text = found->text;
    problem = InfoTextProblem(pack.text);
    return problem.empty();
}

}  // namespace

int RunCommandLine(std::span<const std::string_view> args, const InputOpener& in, OutputChannel& out,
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
    KnowledgeRequest request;
    request.defaultPacks = options.defaultSystem;
    request.entries = options.entries;
    for (const std::string_view system : options.systems) {
        InfoText pack;
        std::string problem;
        if (!ReadSystem(system, pack, problem)) {
            err.Write(std::string(kProgram) + ": " + PrintableText(std::string(system) + ": " + problem) + "\n");
            return kSomeInputFailed;
        }
        request.packs.push_back(std::move(pack));
    }
    if (options.infoFile) {
        InfoText info{std::string(*options.infoFile), {}};
        std::string problem;
        if (!ReadInfoText(*options.infoFile, info.text, problem)) {
            err.Write(std::string(kProgram) + ": " + PrintableText(info.name + ": " + problem) + "\n");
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
