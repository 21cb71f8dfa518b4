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
            const auto address = static_cast<std::uint16_t>(expected.address + k);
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
// it is not, and leaves info as it was. True when it applies.
bool Apply(const ByteImage& image, const LoadedImage& loaded, const InfoText& source, std::string_view kind,
           InfoFile& info, Knowledge& knowledge) {
    const std::size_t known = info.expected.size();
    InfoFile read = ParseInfoFile(source.text, info).info;
    const std::span<const ExpectedBytes> added = std::span(read.expected).subspan(known);
    if (const std::string mismatch = Mismatch(image, loaded, added); !mismatch.empty()) {
        knowledge.warnings.push_back(std::string(kind) + " " + source.name + " does not apply: " + mismatch);
        return false;
    }
    info = std::move(read);
    return true;
}

}  // namespace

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

std::string EntryOutside(const LoadedImage& loaded, std::uint16_t entry, std::string_view what) {
    if (loaded.Holds(entry)) {
        return {};
    }
    std::string problem = std::string(what) + " lies outside the loaded bytes (";
    problem += loaded.length == 0 ? std::string("none")
                                  : HexWord(loaded.origin) + "-" +
                                        HexWord(static_cast<std::uint32_t>(loaded.origin + loaded.length - 1));
    problem += ")";
    // The origin of a ROM is a multiple of its size, rounded up to a power of two.
    std::uint32_t size = 0x100;
    while (size < static_cast<std::uint32_t>(loaded.length)) {
        size *= 2;
    }
    const std::uint32_t origin = entry & ~(size - 1);
    if (!loaded.elfos && loaded.length > 0 && origin + static_cast<std::uint32_t>(loaded.length) <= 0x10000 &&
        entry < origin + static_cast<std::uint32_t>(loaded.length)) {
        problem += "; with --origin " + HexWord(origin) + " the image would hold it";
    }
    return problem;
}

Knowledge GatherKnowledge(const ByteImage& image, const LoadedImage& loaded, const KnowledgeRequest& request) {
    Knowledge knowledge;
    InfoFile info;
    const std::string_view byFormat = DefaultPack(loaded.format);
    const bool named = std::any_of(request.packs.begin(), request.packs.end(), [&](const InfoText& pack) {
        return AsciiUppercase(pack.name) == AsciiUppercase(byFormat);
    });
    if (const SystemPack* pack = FindSystemPack(byFormat); pack != nullptr && request.defaultPacks && !named &&
        Apply(image, loaded, {std::string(pack->name), std::string(pack->text)}, "system", info, knowledge)) {
        knowledge.notes.push_back("system " + std::string(pack->name) + " applied, as to every " +
                                  std::string(FormatName(loaded.format)) + " (--system none does not)");
    }
    for (const InfoText& pack : request.packs) {
        Apply(image, loaded, pack, "system", info, knowledge);
    }
    info.EndOfPacks();
    for (const std::uint16_t entry : request.entries) {
        if (std::string problem = EntryOutside(loaded, entry, "--entry " + HexWord(entry)); !problem.empty()) {
            knowledge.problem = std::move(problem);
            return knowledge;
        }
    }
    if (request.info) {
        Apply(image, loaded, *request.info, "info file", info, knowledge);
        for (std::size_t i = info.packEntries; i < info.entries.size(); ++i) {
            const std::string what = request.info->name + ": line " + std::to_string(info.entryLines[i]) +
                                     ": entry " + HexWord(info.entries[i]);
            if (std::string problem = EntryOutside(loaded, info.entries[i], what); !problem.empty()) {
                knowledge.problem = std::move(problem);
                return knowledge;
            }
        }
    }
    knowledge.info = std::move(info);
    return knowledge;
}

}  // namespace tarnwick
