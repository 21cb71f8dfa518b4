/*
 * Builds the knowledge of one image by reading info texts one on top of another into a single
 * InfoFile, and checks addresses against the loaded bytes. GatherKnowledge sets the order, and
 * Apply takes each text in only when its expected bytes agree with the image. A text that does not
 * apply costs a warning and the rest go on, while a bad entry or a bad move of code sets a problem
 * and ends the work. As texts add to the ends of the lists, what one text gave is the tail beyond
 * the earlier size.
 */
#include "image_knowledge.h"

#include <algorithm>
#include <span>

#include "system_packs.h"
#include "text/text_format.h"

namespace tarnwick {

namespace {

// The system a file's format says its program runs on: its pack applies
// unless it is named anyway or switched off.
std::string_view DefaultPack(InputFormat format) {
    switch (format) {
        case InputFormat::ElfOs:
            return "elfos";
        case InputFormat::Studio2:
            return "studio2";
        default:
            return {};
    }
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += text.empty() ? "" : " ";
        AppendHexByte(text, byte);
    }
    return text;
}

// Why an info file does not describe this image: the first bytes it expects
// that the image loads otherwise. Empty when it may describe it.
std::string Mismatch(const ByteImage& image, const LoadedImage& loaded, std::span<const ExpectedBytes> expectations) {
    for (const ExpectedBytes& expected : expectations) {
        std::vector<std::uint8_t> held;
        bool differs = false;
        for (std::size_t k = 0; k < expected.bytes.size(); ++k) {
            // The address wraps at 16 bits, so bytes expected from FFFF go on at 0000.
            const auto address = static_cast<std::uint16_t>(expected.address + k);
            // A byte the image does not load counts as the expected one, so it can never differ; a
            // text about a system wholly outside the image therefore passes. The loop runs on
            // after a difference because the message shows the whole stretch.
            const std::uint8_t byte =
                loaded.Holds(address) ? image[static_cast<std::size_t>(address - loaded.origin)] : expected.bytes[k];
            differs = differs || byte != expected.bytes[k];
            held.push_back(byte);
        }
        if (differs) {
            return "the image holds " + HexBytes(held) + " at " + HexWord(expected.address) + ", where it expects " +
                   HexBytes(expected.bytes) + " (line " + std::to_string(expected.line) + ")";
        }
    }
    return {};
}

// Parses text on top of info where the image is what it describes (the
// bytes the text expects, checked on what it added); says in knowledge when
// it is not, and leaves info as it was. When it applies, the report says
// so: how it came, and what it gave. A pack none of whose entries the
// image holds is said always, with the origin that would hold them.
bool Apply(const ByteImage& image, const LoadedImage& loaded, const InfoText& source, std::string_view kind,
           std::string_view how, InfoFile& info, Knowledge& knowledge) {
    // Only expectations past this count are compared below: with 3 known and 5 after parsing, the
    // last 2. The earlier ones were checked when their own text was applied.
    const std::size_t known = info.expected.size();
    std::int32_t shift = 0;
    if (source.at) {
        // The text is parsed once on its own just to learn its lowest address. The shift is signed
        // because a system can move down: lowest 8000 placed at 0800 gives 2048 - 32768 = -30720.
        shift = static_cast<std::int32_t>(*source.at) - ParseInfoFile(source.text).lowest;
    }
    InfoFileResult parsed = ParseInfoFile(source.text, info, shift);
    if (!parsed.error.empty()) {  // only a move can make a checked text bad
        knowledge.warnings.push_back(std::string(kind) + " " + source.name + " does not apply: line " +
                                     std::to_string(parsed.errorLine) + " " + parsed.error);
        return false;
    }
    InfoFile read = std::move(parsed.info);
    const std::span<const ExpectedBytes> added = std::span(read.expected).subspan(known);
    if (const std::string mismatch = Mismatch(image, loaded, added); !mismatch.empty()) {
        knowledge.warnings.push_back(std::string(kind) + " " + source.name + " does not apply: " + mismatch);
        return false;
    }
    // The addresses this text added, entries first and then vectors, so places.front() below is a
    // vector only when the text brought no entries.
    std::vector<std::uint16_t> places(read.entries.begin() + static_cast<std::ptrdiff_t>(info.entries.size()),
                                      read.entries.end());
    for (std::size_t i = info.vectors.size(); i < read.vectors.size(); ++i) {
        places.push_back(read.vectors[i].address);
    }
    std::string note = std::string(kind) + " " + source.name + " applied, " + std::string(how) + ": " +
                       Plural(read.labels.size() - info.labels.size(), "name") + ", " +
                       Plural(read.entries.size() - info.entries.size(), "entry", "entries") + ", " +
                       Plural(read.vectors.size() - info.vectors.size(), "vector");
    const std::size_t held = static_cast<std::size_t>(
        std::count_if(places.begin(), places.end(), [&](std::uint16_t place) { return loaded.Holds(place); }));
    if (!places.empty()) {
        note += "; the image holds " + std::to_string(held) + " of them";
    }
    knowledge.notes.push_back(std::move(note));
    // This is a warning and not a refusal: the text still applies, as a program may call a system
    // that lies outside its own image. An empty image is left out, having no range to name.
    if (!places.empty() && held == 0 && loaded.length > 0) {
        std::string warning = std::string(kind) + " " + source.name + ": none of its entries and vectors (" +
                              HexWord(places.front()) + (places.size() > 1 ? ", ..." : "") +
                              ") lies in the image (" + HexWord(loaded.origin) + "-" +
                              HexWord(static_cast<std::uint32_t>(loaded.origin + loaded.length - 1)) + ")";
        if (const std::optional<std::uint16_t> origin = OriginHolding(loaded, places.front())) {
            warning += "; with --origin " + HexWord(*origin) + " the image would hold " +
                       (places.size() > 1 ? "them" : "it");
        }
        knowledge.warnings.push_back(std::move(warning));
    }
    // Replaced only now, since the counts in the note are differences between read and info, and
    // the early returns must leave info untouched.
    info = std::move(read);
    return true;
}

}  // namespace

// Parses the text alone, without earlier texts or a shift, and joins the problems with line breaks
// that go between them and not after the last.
std::string InfoTextProblem(std::string_view text) {
    const InfoFileResult parsed = ParseInfoFile(text);
    std::string problems;
    for (const InfoLineProblem& problem : parsed.problems) {
        problems += (problems.empty() ? "" : "\n") + ("line " + std::to_string(problem.line) + " ") + problem.text;
    }
    if (parsed.moreProblems) {
        problems += "\nand more lines after these; the first " + std::to_string(kMostInfoProblems) + " are named";
    }
    return problems;
}

// For 256 bytes loaded at 0000, entry 8000 gives "--entry 8000 lies outside the loaded bytes
// (0000-00FF); with --origin 8000 the image would hold it".
std::string EntryOutside(const LoadedImage& loaded, std::uint16_t entry, std::string_view what) {
    if (loaded.Holds(entry)) {
        return {};
    }
    std::string problem = std::string(what) + " lies outside the loaded bytes (";
    problem += loaded.length == 0 ? std::string("none")
                                  : HexWord(loaded.origin) + "-" +
                                        HexWord(static_cast<std::uint32_t>(loaded.origin + loaded.length - 1));
    problem += ")";
    if (const std::optional<std::uint16_t> origin = OriginHolding(loaded, entry)) {
        problem += "; with --origin " + HexWord(*origin) + " the image would hold it";
    }
    return problem;
}

// Both ends of the range count: code from 0100-01FF that runs at 8000 covers 8000-80FF, as the
// largest offset is FF.
bool RunsElsewhereAt(const InfoFile& info, std::uint16_t address) {
    return std::any_of(info.moved.begin(), info.moved.end(), [&](const MovedCode& moved) {
        return address >= moved.at && address - moved.at <= moved.range.last - moved.range.first;
    });
}

// The size starts at 256 and doubles until the image fits, and clearing the address bits below it
// gives the origin. An image of 3000 bytes rounds up to 4096, so address 8123 gives 8000.
std::optional<std::uint16_t> OriginHolding(const LoadedImage& loaded, std::uint16_t address) {
    std::uint32_t size = 0x100;
    while (size < static_cast<std::uint32_t>(loaded.length)) {
        size *= 2;
    }
    const std::uint32_t origin = address & ~(size - 1);
    // The address must fall within the real length, not just the rounded one: 3000 bytes at 8000
    // end at 8BB7, so 8F00 gets no origin. An Elf/OS program gets none because its header fixes
    // where it loads, and the present origin would be no news.
    if (!loaded.elfos && loaded.length > 0 && origin + static_cast<std::uint32_t>(loaded.length) <= 0x10000 &&
        address < origin + static_cast<std::uint32_t>(loaded.length) && origin != loaded.origin) {
        return static_cast<std::uint16_t>(origin);
    }
    return std::nullopt;
}

Knowledge GatherKnowledge(const ByteImage& image, const LoadedImage& loaded, const KnowledgeRequest& request) {
    Knowledge knowledge;
    InfoFile info;
    const std::string_view byFormat = DefaultPack(loaded.format);
    // A default pack the user also names, in upper or lower case, is left to the loop over
    // request.packs, so it is applied once and at the place asked for.
    const bool named = std::any_of(request.packs.begin(), request.packs.end(), [&](const InfoText& pack) {
        return AsciiUppercase(pack.name) == AsciiUppercase(byFormat);
    });
    if (const SystemPack* pack = FindSystemPack(byFormat); pack != nullptr && request.defaultPacks && !named) {
        const std::string how = "as to every " + std::string(FormatName(loaded.format)) + " (--system none does not)";
        Apply(image, loaded, {std::string(pack->name), std::string(pack->text), std::nullopt}, "system", how, info,
              knowledge);
    }
    for (const InfoText& pack : request.packs) {
        Apply(image, loaded, pack, "system", "as --system asks", info, knowledge);
    }
    // Has to stand between the packs and the info file: the entry check further down starts at
    // info.packEntries, so that pack entries may lie outside the image while the user's may not.
    info.EndOfPacks();
    if (request.info) {
        Apply(image, loaded, *request.info, "info file", "as --info asks", info, knowledge);
        for (std::size_t k = 0; k < info.moved.size(); ++k) {
            if (std::string problem = MovedCodeProblem(loaded.runs, loaded.origin, info.moved, k); !problem.empty()) {
                const MovedCode& moved = info.moved[k];
                knowledge.problem = request.info->name + ": line " + std::to_string(moved.line) + ": runs " +
                                    HexWord(moved.range.first) + "-" + HexWord(moved.range.last) + " at " +
                                    HexWord(moved.at) + ": " + problem;
                // Returning early leaves knowledge.info empty, so callers must look at the problem
                // before they use it.
                return knowledge;
            }
        }
    }
    // An entry may lie in code that runs elsewhere, at the address it runs at.
    const auto outside = [&](std::uint16_t entry, const std::string& what) {
        return RunsElsewhereAt(info, entry) ? std::string() : EntryOutside(loaded, entry, what);
    };
    for (const std::uint16_t entry : request.entries) {
        if (std::string problem = outside(entry, "--entry " + HexWord(entry)); !problem.empty()) {
            knowledge.problem = std::move(problem);
            return knowledge;
        }
    }
    if (request.info) {
        for (std::size_t i = info.packEntries; i < info.entries.size(); ++i) {
            const std::string what = request.info->name + ": line " + std::to_string(info.entryLines[i]) +
                                     ": entry " + HexWord(info.entries[i]);
            if (std::string problem = outside(info.entries[i], what); !problem.empty()) {
                knowledge.problem = std::move(problem);
                return knowledge;
            }
        }
    }
    knowledge.info = std::move(info);
    return knowledge;
}

}  // namespace tarnwick
