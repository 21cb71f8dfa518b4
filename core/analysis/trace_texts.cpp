#include "trace_texts.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "isa/byte_image.h"
#include "text/text_format.h"

namespace tarnwick {

std::string SharesText(const TraceResult& trace) {
    const Shares shares = SharesOf(trace);
    return "source: " + std::to_string(shares.code) + " of " + Plural(shares.all, "byte") +
           " written as instructions (" + std::to_string(shares.percent) + "%), " +
           std::to_string(shares.all - shares.code) + " as data";
}

std::vector<std::string> TraceNotes(const TraceResult& trace) {
    std::vector<std::string> notes;
    for (const MovedBytes& copy : trace.copies) {
        notes.push_back(HexWord(copy.first) + "-" + HexWord(copy.last) + " runs at " + HexWord(copy.at) +
                        ": the emulated processor copied it there and ran it; it is traced there "
                        "('rule copies off' leaves it where the file holds it)");
    }
    // Each routine once: how many places call it and what it reads after the call.
    for (const auto& [routine, calls] : CallsByRoutine(trace)) {
        std::string note = "routine " + HexWord(routine) + ": " + Plural(calls.sites.size(), "call");
        for (const std::string& read : calls.reads) {
            note += ", " + read;
        }
        notes.push_back(std::move(note));
    }
    std::vector<TraceResult::Unresolved> unresolved = trace.unresolved;
    std::sort(unresolved.begin(), unresolved.end(),
              [](const auto& a, const auto& b) { return a.site != b.site ? a.site < b.site : a.n < b.n; });
    unresolved.erase(std::unique(unresolved.begin(), unresolved.end()), unresolved.end());
    // A SEP that one path could not follow may be followed as a call on
    // another: a path ends there only where the result stops at it.
    std::set<std::uint16_t> called;
    for (const TraceResult::Call& call : trace.calls) {
        called.insert(call.site);
    }
    for (const TraceResult::Unresolved& end : unresolved) {
        if (called.contains(end.site)) {
            continue;
        }
        const std::string r = "R" + std::to_string(end.n);
        notes.push_back("path ends at the SEP " + r + " at " + HexWord(end.site) + ": the address in " + r +
                        " is not known; an info line 'call " + r +
                        " bytes N' (N: the bytes its routine reads after the call) would go on after it");
    }
    // Where a path stopped for want of P and no path that knew it came by.
    std::vector<TraceResult::WaitsForP> waits = trace.waitsForP;
    std::sort(waits.begin(), waits.end(), [](const auto& a, const auto& b) { return a.site < b.site; });
    waits.erase(std::unique(waits.begin(), waits.end()), waits.end());
    for (const TraceResult::WaitsForP& wait : waits) {
        const auto after = static_cast<std::size_t>(wait.position);
        if (after < trace.roles.size() &&
            (trace.roles[after] == ByteRole::Opcode || trace.roles[after] == ByteRole::Argument)) {
            continue;
        }
        const std::string x = "R" + std::to_string(wait.x);
        notes.push_back("path stops at the " + std::string(wait.name.View()) + " at " + HexWord(wait.site) +
                        ": X is " + x + " and P is not known, so the byte after is its own (P = " + x +
                        ") or the next instruction; an entry line with P= would go on");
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

namespace {

std::string RoleText(ByteRole role, const Why& why) {
    switch (role) {
        case ByteRole::Opcode:
            return "an instruction";
        case ByteRole::Operand:
            return "a byte of the instruction at " + HexWord(why.from);
        case ByteRole::AddressHigh:
        case ByteRole::AddressLow:
            return "a code address";
        case ByteRole::Argument:
            return "a byte a call or instruction reads after it";
        case ByteRole::Text:
            return "text";
        case ByteRole::Fill:
            return "fill";
        case ByteRole::Data:
            return "data";
        case ByteRole::Unknown:
            break;
    }
    return "data";
}

std::string WhyKindText(const TraceResult& trace, std::int32_t position, const Why& why) {
    const std::string from = HexWord(why.from);
    switch (why.kind) {
        case Why::Kind::Nothing:
            return "no path, table or rule reaches it";
        case Why::Kind::Entry: {
            const auto entry = trace.entries.find(position);
            return "code starts there (" +
                   std::string(EntryKindText(entry == trace.entries.end() ? EntryKind::Continue : entry->second)) +
                   ")";
        }
        case Why::Kind::FallsThrough:
            return "the instruction at " + from + " goes on to it";
        case Why::Kind::Branch:
            return "the branch, jump or call at " + from + " goes there";
        case Why::Kind::Return:
            return "the call at " + from + " comes back there";
        case Why::Kind::Skip:
            return "the skip at " + from + " passes over to it";
        case Why::Kind::Computed:
            return "the instruction at " + from + " sets the program counter to it";
        case Why::Kind::Operand:
            return "the instruction at " + from + " holds it";
        case Why::Kind::CodeAddress:
            return "the call or table at " + from + " holds it";
        case Why::Kind::Argument:
            return "the call at " + from + " reads it";
        case Why::Kind::ProgramByte:
            return "the instruction at " + from + " takes it from the program";
        case Why::Kind::Declared:
            return "the info file says so (its range from " + from + ")";
        case Why::Kind::Executed:
            return "the emulated processor ran it";
    }
    return {};
}

// A user's line as messages name it: "rom.info: line 4: code 0004-0009",
// "rom.info: line 2: entry 0005", "--entry 8000".
std::string UserLineText(const UserLine& line, const InfoFile& info, std::string_view infoName) {
    switch (line.kind) {
        case UserLine::Kind::CodeRange:
            return std::string(infoName) + ": line " + std::to_string(info.codeLines[line.index]) + ": code " +
                   HexWord(info.code[line.index].first) + "-" + HexWord(info.code[line.index].last);
        case UserLine::Kind::Entry:
            return std::string(infoName) + ": line " + std::to_string(info.entryLines[line.index]) + ": entry " +
                   HexWord(info.entries[line.index]);
        case UserLine::Kind::CommandLine:
            break;
    }
    return "--entry " + HexWord(static_cast<std::uint16_t>(line.index));
}

// Addresses in order, each run of them as FIRST-LAST: "0000-0002, 0006".
std::string AddressRuns(const std::set<std::uint16_t>& addresses) {
    std::string text;
    for (auto at = addresses.begin(); at != addresses.end();) {
        auto last = at;
        while (std::next(last) != addresses.end() && *std::next(last) == *last + 1) {
            ++last;
        }
        text += (text.empty() ? "" : ", ") + HexWord(*at) + (last == at ? "" : "-" + HexWord(*last));
        at = std::next(last);
    }
    return text;
}

}  // namespace

std::vector<std::string> OverruledNotes(const TraceResult& trace, std::uint16_t origin, const InfoFile& info,
                                        std::string_view infoName) {
    // A line for each user's line, rule and reason, with every place.
    using Key = std::tuple<UserLine, ByteRole, Why::Kind, std::uint16_t>;
    std::map<Key, std::pair<std::int32_t, std::set<std::uint16_t>>> places;
    for (const TraceResult::Overruled& overruled : trace.overruled) {
        auto& [first, addresses] =
            places.try_emplace({overruled.line, overruled.role, overruled.why.kind, overruled.why.from},
                               overruled.position, std::set<std::uint16_t>{})
                .first->second;
        addresses.insert(static_cast<std::uint16_t>(origin + overruled.position));
    }
    std::vector<std::string> notes;
    for (const auto& [key, found] : places) {
        const auto& [line, role, kind, from] = key;
        const auto& [position, addresses] = found;
        std::string note = UserLineText(line, info, infoName) + " holds over ";
        if (role == ByteRole::Fill) {
            note += "the fill rule at " + AddressRuns(addresses) + " (two IDLs or four FF bytes in a row are no code)";
        } else {
            const Why why{kind, from};
            const std::string_view what = role == ByteRole::Opcode        ? "an instruction"
                                          : role == ByteRole::AddressHigh ? "a code address"
                                          : role == ByteRole::Text        ? "text"
                                                                          : "an argument";
            note += std::string(what) + " at " + AddressRuns(addresses) + " (" + WhyKindText(trace, position, why) + ")";
        }
        notes.push_back(std::move(note));
    }
    return notes;
}

std::string WhyText(const TraceResult& trace, std::uint16_t origin, std::uint16_t address) {
    constexpr int kLongestChain = 24;
    const auto whyAt = [&](std::uint16_t at) -> const Why* {
        const std::int32_t position = PositionAt(at, origin);
        if (static_cast<std::size_t>(position) >= trace.roles.size()) {
            return nullptr;
        }
        return &trace.why[static_cast<std::size_t>(position)];
    };
    std::string text = "why ";
    std::set<std::uint16_t> seen;
    for (int step = 0; step < kLongestChain && seen.insert(address).second; ++step) {
        const std::int32_t position = PositionAt(address, origin);
        text += (step > 0 ? "; " : "") + HexWord(address) + ": ";
        const Why* why = whyAt(address);
        if (why == nullptr) {
            return text + "outside the image";
        }
        text += RoleText(trace.roles[static_cast<std::size_t>(position)], *why) + ": ";
        if (why->kind == Why::Kind::FallsThrough) {
            // A straight run of instructions: said once, from its first.
            std::uint16_t start = why->from;
            for (const Why* before = whyAt(start); before != nullptr && before->kind == Why::Kind::FallsThrough &&
                                                   seen.insert(start).second;
                 before = whyAt(start)) {
                start = before->from;
            }
            text += "the instructions from " + HexWord(start) + " go straight on to it";
            address = start;
            continue;
        }
        text += WhyKindText(trace, position, *why);
        if (why->kind == Why::Kind::Nothing || why->kind == Why::Kind::Entry || why->kind == Why::Kind::Declared) {
            return text;
        }
        address = why->from;
    }
    return text;
}

}  // namespace tarnwick
