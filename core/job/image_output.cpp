#include "image_output.h"

#include <algorithm>
#include <map>
#include <set>

namespace tarnwick {

TraceResult TraceImage(const ByteImage& image, const LoadedImage& loaded, const InstructionSet& set,
                       const InfoFile& info, const std::vector<std::uint16_t>& entries) {
    std::vector<std::uint16_t> all = entries;
    for (const std::uint16_t start : loaded.starts) {
        if (loaded.Holds(start)) {
            all.push_back(start);
        }
    }
    TraceInput input{image, loaded.runs, loaded.origin, set, info, all};
    if (loaded.elfos) {
        // Elf/OS runs a program as a routine called the standard way: with
        // P = R3 and X = R2 (R4 and R5 its call and return, R6 the link).
        input.firstByteIsEntry = false;
        input.startRegisters.push_back({loaded.elfos->start, kElfOsStartP, kElfOsStartX});
    }
    return TraceCode(input);
}

char* PutCycles(char* out, std::uint8_t cycles) {
    constexpr std::string_view kLead = "\t; ";
    constexpr std::string_view kCycles = " cycles";
    out = std::copy(kLead.begin(), kLead.end(), out);
    if (cycles >= 10) {
        *out++ = static_cast<char>('0' + cycles / 10);
    }
    *out++ = static_cast<char>('0' + cycles % 10);
    return std::copy(kCycles.begin(), kCycles.end(), out);
}

std::uint8_t CyclesAt(const ByteImage& image, std::int32_t position, const InstructionSet& set) {
    return DecodeInstruction(image, position, 0, set).facts.cycles;
}

std::int32_t ListingEnd(const ByteImage& image, const LoadedImage& loaded, const InstructionSet& set) {
    if (loaded.runs.empty()) {
        return 0;
    }
    const ImageRun& last = loaded.runs.back();
    std::int32_t position = last.start;
    while (position < last.end) {
        position = DecodeInstruction(image, position, loaded.origin, set).nextPosition;
    }
    return position;
}

std::string SharesText(const TraceResult& trace) {
    const Shares shares = SharesOf(trace);
    return "source: " + std::to_string(shares.code) + " of " + Plural(shares.all, "byte") +
           " written as instructions (" + std::to_string(shares.percent) + "%), " +
           std::to_string(shares.all - shares.code) + " as data";
}

std::vector<std::string> TraceNotes(const TraceResult& trace) {
    std::vector<std::string> notes;
    // Each routine once: how many places call it and what it reads after
    // the call (a call followed in more than one context counts once).
    std::map<std::uint16_t, std::set<std::uint16_t>> sites;
    std::map<std::uint16_t, std::set<std::string>> reads;
    for (const TraceResult::Call& call : trace.calls) {
        sites[call.routine].insert(call.site);
        reads[call.routine].insert(ReturnsAfter(call));
    }
    for (const auto& [routine, from] : sites) {
        std::string note = "routine " + HexWord(routine) + ": " + Plural(from.size(), "call");
        for (const std::string& read : reads[routine]) {
            note += ", " + read;
        }
        notes.push_back(std::move(note));
    }
    std::vector<TraceResult::Unresolved> unresolved = trace.unresolved;
    std::sort(unresolved.begin(), unresolved.end(),
              [](const auto& a, const auto& b) { return a.site != b.site ? a.site < b.site : a.n < b.n; });
    unresolved.erase(std::unique(unresolved.begin(), unresolved.end()), unresolved.end());
    for (const TraceResult::Unresolved& end : unresolved) {
        const std::string r = "R" + std::to_string(end.n);
        notes.push_back("path ends at the SEP " + r + " at " + HexWord(end.site) + ": the address in " + r +
                        " is not known; an info line 'call " + r +
                        " bytes N' (N: the bytes its routine reads after the call) would go on after it");
    }
    // The paths that leave the loaded bytes, by where they go.
    std::map<std::uint16_t, std::set<std::uint16_t>> exits;
    for (const TraceResult::Exit& exit : trace.exits) {
        exits[exit.target].insert(exit.site);
    }
    for (const auto& [target, from] : exits) {
        std::string note = "path leaves the image for " + HexWord(target) + " from";
        for (const std::uint16_t site : from) {
            note += " " + HexWord(site);
        }
        notes.push_back(std::move(note));
    }
    return notes;
}

std::string DescribeImage(const LoadedImage& loaded) {
    std::string text(FormatName(loaded.format));
    text += ": ";
    if (loaded.length == 0) {
        text += "no bytes";
    } else {
        // The span, then the bytes loaded in it, which gaps make fewer.
        text += HexWord(loaded.origin) + "-" +
                HexWord(static_cast<std::uint32_t>(loaded.origin + loaded.length - 1));
        text += " (" + Plural(LoadedByteCount(loaded.runs), "byte");
        if (loaded.runs.size() > 1) {
            text += " in " + std::to_string(loaded.runs.size()) + " runs";
        }
        text += ")";
    }
    for (std::size_t i = 0; i < loaded.starts.size(); ++i) {
        text += i == 0 ? ", start " : " ";
        text += HexWord(loaded.starts[i]);
    }
    return text;
}

}  // namespace tarnwick
