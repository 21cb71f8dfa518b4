// Finders of routines: in the bytes no path reached, behind the interrupt's
// program counter, and behind registers that only ever held one routine.
#include <algorithm>

#include "isa/conventions.h"
#include "trace/finders.h"

namespace tarnwick {

namespace {

// An instruction of a gap, decoded.
struct Decoded {
    std::int32_t start;
    std::int32_t end;
    std::optional<std::int32_t> target;  // where it branches or skips to
    bool ends;                           // it does not go on to the next
};

// The gap decoded as far as it decodes at all (no IDL, no undefined
// opcodes, nothing cut off); vouched, only up to the first instruction that
// does not go on. position is left where decoding stopped.
std::vector<Decoded> DecodeGap(const ByteMap& map, std::int32_t& position, std::int32_t gapEnd, bool vouched,
                               std::optional<unsigned> standardCall) {
    std::vector<Decoded> decoded;
    while (position < gapEnd) {
        const InstructionFacts facts = map.FactsAt(position);
        const std::int32_t end = position + facts.length;
        if (facts.name.empty() || map.Byte(position) == 0x00 || end > gapEnd || end > map.RunEnd(position)) {
            break;
        }
        if (facts.flow == Flow::SetProgramCounter && (facts.number & 0xFu) == standardCall) {
            // The standard call: its routine's address after it, at code or
            // outside the image, and on after that.
            const std::int32_t callee = map.PositionOf(map.WordAt(end));
            if (end + 2 > gapEnd || end + 2 > map.RunEnd(position) ||
                (map.Loaded(callee) && map.RoleAt(callee) != ByteRole::Opcode && !map.Free(callee))) {
                break;
            }
            decoded.push_back({position, end + 2, std::nullopt, false});
            position = end + 2;
            continue;
        }
        Decoded instruction{position, end, std::nullopt,
                            facts.flow == Flow::Jump || facts.flow == Flow::End ||
                                facts.flow == Flow::SetProgramCounter};
        if (facts.flow == Flow::Jump || facts.flow == Flow::Branch || facts.flow == Flow::Call) {
            instruction.target = map.PositionOf(facts.value);
        } else if (facts.flow == Flow::Skip || facts.flow == Flow::MaybeSkip) {
            instruction.target = end + facts.skipped;
        }
        decoded.push_back(instruction);
        position = end;
        if (vouched && instruction.ends) {
            break;
        }
    }
    return decoded;
}

// How many of the decoded instructions make the routine, and where its
// pieces start: the first piece and each next one that branches into those
// before or that they branch into (a routine's exit just above its entry,
// say). 0 where no piece ends.
std::size_t RoutineLength(const std::vector<Decoded>& decoded, std::vector<std::int32_t>& pieces) {
    const auto inside = [&](std::optional<std::int32_t> target, std::size_t from, std::size_t to) {
        return target && from < to && *target >= decoded[from].start && *target < decoded[to - 1].end;
    };
    std::size_t routine = 0;
    for (std::size_t k = 0; k < decoded.size(); ++k) {
        if (!decoded[k].ends) {
            continue;
        }
        // Instructions (routine, k] are the next piece.
        bool linked = routine == 0;
        for (std::size_t i = routine; i <= k && !linked; ++i) {
            linked = inside(decoded[i].target, 0, routine);
        }
        for (std::size_t i = 0; i < routine && !linked; ++i) {
            linked = inside(decoded[i].target, routine, k + 1);
        }
        if (!linked) {
            break;
        }
        if (routine > 0) {
            pieces.push_back(decoded[routine].start);
        }
        routine = k + 1;
    }
    return routine;
}

// Whether the instruction at position is SEP of the standard return register.
bool IsStandardReturn(const ByteMap& map, std::int32_t position, const FinderContext& context) {
    const InstructionFacts facts = map.FactsAt(position);
    return context.standardReturn && facts.flow == Flow::SetProgramCounter &&
           (facts.number & 0xFu) == *context.standardReturn;
}

// Whether a traced instruction leaves the image for address.
bool LeavesForKnownPlace(const ByteMap& map, std::uint16_t address) {
    const std::vector<TraceResult::Exit>& exits = map.Result().exits;
    return std::any_of(exits.begin(), exits.end(), [&](const TraceResult::Exit& exit) {
        return exit.target == address && map.RoleAt(map.PositionOf(exit.site)) == ByteRole::Opcode;
    });
}

// Whether the routine's branches and skips all go to its own instructions,
// to known ones or (vouched) to free bytes.
bool BranchesStayInside(const ByteMap& map, const std::vector<Decoded>& decoded, std::size_t routine, bool vouched) {
    for (std::size_t k = 0; k < routine; ++k) {
        const std::optional<std::int32_t> target = decoded[k].target;
        if (!target) {
            continue;
        }
        const auto at = std::lower_bound(decoded.begin(), decoded.end(), *target,
                                         [](const Decoded& d, std::int32_t t) { return d.start < t; });
        const bool own = at != decoded.end() && at->start == *target;
        const bool known = map.Loaded(*target) && map.RoleAt(*target) == ByteRole::Opcode;
        // A long jump that ends the routine may leave the image for where
        // traced code leaves it too: into the system it runs under.
        const bool leaves = decoded[k].ends && !map.Loaded(*target) && map.FactsAt(decoded[k].start).length == 3 &&
                            LeavesForKnownPlace(map, map.AddressOf(*target));
        if (!own && !known && !leaves && !(vouched && map.Free(*target))) {
            return false;
        }
    }
    return true;
}

// Whether the bytes at start read as a name, mostly letters: a count and
// that many characters (the last may have bit 7 set), or three or more
// characters ended by one with bit 7 set, as Forth dictionaries and command
// tables keep their names.
bool StartsWithName(const ByteMap& map, std::int32_t start, std::int32_t gapEnd) {
    const auto character = [&](std::int32_t at, bool last) {
        return static_cast<std::uint8_t>(last ? map.Byte(at) & 0x7F : map.Byte(at));
    };
    const auto letter = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The characters from first to last (the last with bit 7 allowed): a
    // name where all are printable and at least half are letters.
    const auto name = [&](std::int32_t first, std::int32_t last) {
        std::int32_t letters = 0;
        for (std::int32_t at = first; at <= last; ++at) {
            const std::uint8_t c = character(at, at == last);
            if (!IsPrintable(c)) {
                return false;
            }
            letters += letter(c) ? 1 : 0;
        }
        return letters * 2 >= last - first + 1;
    };
    const std::int32_t count = map.Byte(start) & 0x1F;
    if (count >= 2 && start + count < gapEnd && name(start + 1, start + count)) {
        return true;
    }
    std::int32_t at = start;
    while (at < gapEnd && IsPrintable(map.Byte(at))) {
        ++at;
    }
    return at - start >= 3 && at < gapEnd && (map.Byte(at) & 0x80) && name(start, at);
}

// Whether the bytes from start to end read as text rather than code: three
// in four of them printable.
bool MostlyPrintable(const ByteMap& map, std::int32_t start, std::int32_t end) {
    std::size_t printable = 0;
    for (std::int32_t byte = start; byte < end; ++byte) {
        printable += IsPrintable(map.Byte(byte)) ? 1 : 0;
    }
    return printable * 4 >= static_cast<std::size_t>(end - start) * 3;
}

// Whether the instruction just before position puts D in the low half of a
// register and no path went on from it: that was the program counter's
// own, a jump within the page to where D said. Handlers often follow such a
// jump, each a few instructions ending in a jump or a SEP.
bool AfterPageJump(const ByteMap& map, std::int32_t position) {
    const std::optional<std::int32_t> before = map.InstructionBefore(position);
    return before && map.FactsAt(*before).change == RegisterChange::PutLow && map.Free(position);
}

// The handlers right after a jump within the page, up to the page's end:
// where the bytes read as code all through, each piece ending, into traced
// code or at the end of the gap, the start of each piece.
std::vector<std::int32_t> HandlerPieces(const ByteMap& map, std::int32_t start, std::int32_t gapEnd,
                                        const TraceTuning& tuning) {
    const std::int32_t pageEnd = map.PositionOf(static_cast<std::uint16_t>((map.AddressOf(start) | 0xFF))) + 1;
    const std::int32_t end = std::min(gapEnd, std::max(pageEnd, start + 1));
    std::int32_t position = start;
    const std::vector<Decoded> decoded = DecodeGap(map, position, end, false, {});
    if (position != end || decoded.size() < static_cast<std::size_t>(tuning.gapInstructions) ||
        !decoded.back().ends) {
        return {};
    }
    std::vector<std::int32_t> pieces = {start};
    for (std::size_t k = 0; k + 1 < decoded.size(); ++k) {
        if (decoded[k].ends) {
            pieces.push_back(decoded[k + 1].start);
        }
    }
    if (MostlyPrintable(map, start, end) || !BranchesStayInside(map, decoded, decoded.size(), false)) {
        return {};
    }
    return pieces;
}

// Routines one right after another, each ending in the standard return,
// in a gap that starts after a return: where the gap reads as such routines
// to its very end (two or more, of gapInstructions instructions together),
// where each starts.
std::vector<std::int32_t> ReturningPieces(const ByteMap& map, const FinderContext& context, std::int32_t start,
                                          std::int32_t gapEnd) {
    if (!context.standardReturn) {
        return {};
    }
    std::int32_t position = start;
    const std::vector<Decoded> decoded = DecodeGap(map, position, gapEnd, false, context.standardCall);
    const auto returns = [&](const Decoded& instruction) { return IsStandardReturn(map, instruction.start, context); };
    if (decoded.size() < static_cast<std::size_t>(context.tuning.gapInstructions) || position != gapEnd ||
        !returns(decoded.back())) {
        return {};
    }
    std::vector<std::int32_t> pieces = {start};
    for (std::size_t k = 0; k + 1 < decoded.size(); ++k) {
        if (returns(decoded[k])) {
            pieces.push_back(decoded[k + 1].start);
        }
    }
    if (pieces.size() < 2 || MostlyPrintable(map, start, gapEnd) ||
        !BranchesStayInside(map, decoded, decoded.size(), false)) {
        return {};
    }
    return pieces;
}

}  // namespace

// Whether the instruction just before position is SEP of the standard
// return register: a routine ended there, and nothing is ever read after
// that SEP, so the next routine may start right after it.
bool AfterReturn(const ByteMap& map, std::int32_t position, const FinderContext& context) {
    const std::optional<std::int32_t> before = map.InstructionBefore(position);
    return before && IsStandardReturn(map, *before, context);
}

std::vector<std::int32_t> RoutinePieces(const ByteMap& map, const TraceTuning& tuning, std::int32_t start,
                                        std::int32_t gapEnd, bool vouched, std::optional<unsigned> standardCall) {
    std::int32_t position = start;
    const std::vector<Decoded> decoded = DecodeGap(map, position, gapEnd, vouched, standardCall);
    std::vector<std::int32_t> pieces = {start};
    std::size_t routine = RoutineLength(decoded, pieces);
    if (routine == 0) {
        // All of the gap, where it runs into traced code without an end.
        const bool intoCode = position == gapEnd && map.Loaded(gapEnd) && map.RoleAt(gapEnd) == ByteRole::Opcode;
        if (!intoCode) {
            return {};
        }
        routine = decoded.size();
    }
    if (routine < static_cast<std::size_t>(vouched ? tuning.vouchedInstructions : tuning.gapInstructions)) {
        return {};
    }
    if (!vouched && (MostlyPrintable(map, start, decoded[routine - 1].end) || StartsWithName(map, start, gapEnd))) {
        return {};  // text, as far as anyone can tell
    }
    if (!BranchesStayInside(map, decoded, routine, vouched)) {
        return {};
    }
    return pieces;
}

// Bytes no path reached that read as a routine of their own: code reached
// through a table or a register the trace cannot see. A run of such bytes is
// taken only where it starts right after an instruction that does not go on
// (a jump, a skip, RET or DIS) or after two or more fill bytes (00 or FF),
// decodes as at least gapInstructions instructions without IDL or undefined
// opcodes, ends on a jump, SEP, RET or DIS or runs straight into traced
// code, and branches and skips only to its own instructions or to traced
// ones; text is never taken.
bool FindGapRoutines(FinderContext& context) {
    const ByteMap& map = context.map;
    bool found = false;
    std::int32_t position = 0;
    while (position < map.Size()) {
        if (!map.Free(position)) {
            ++position;
            continue;
        }
        const std::int32_t gapEnd = map.FreeEnd(position);
        std::int32_t start = position;
        while (start < gapEnd && (map.Byte(start) == 0x00 || map.Byte(start) == 0xFF)) {
            ++start;
        }
        const bool after = start == position ? map.EndsPath(position) || AfterReturn(map, position, context)
                                             : start - position >= 2;
        if (start == position && AfterPageJump(map, position)) {
            for (const std::int32_t piece : HandlerPieces(map, start, gapEnd, context.tuning)) {
                context.walker.Entry(piece, {}, EntryKind::Found);
                found = true;
            }
        } else if (after && start < gapEnd) {
            std::vector<std::int32_t> pieces =
                RoutinePieces(map, context.tuning, start, gapEnd, false, context.standardCall);
            if (pieces.empty() && AfterReturn(map, start, context)) {
                pieces = ReturningPieces(map, context, start, gapEnd);
            }
            for (const std::int32_t piece : pieces) {
                context.walker.Entry(piece, {}, EntryKind::Found);
                found = true;
            }
        }
        position = gapEnd;
    }
    return found;
}

// The interrupt routines, where R1 is no pointer: they run with P = R1 and
// X = R2.
bool FindInterruptRoutines(FinderContext& context) {
    const std::vector<std::uint16_t> routines = context.walker.TakeInterruptRoutines();
    for (const std::uint16_t address : routines) {
        PathState path;
        path.machine.SetProgramCounter(conventions::kInterruptCounter);
        path.machine.SetX(conventions::kInterruptX);
        context.walker.Entry(context.map.PositionOf(address), path, EntryKind::Interrupt);
    }
    return !routines.empty();
}

bool FindThroughDedicatedRegisters(FinderContext& context) {
    return context.walker.RetryThroughDedicatedRegisters();
}

}  // namespace tarnwick
