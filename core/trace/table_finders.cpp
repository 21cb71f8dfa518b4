// Finders of tables: LBR vectors, two-byte code addresses, and commands
// (names, each followed by its routine's address).
#include <algorithm>
#include <optional>
#include <vector>

#include "isa/conventions.h"
#include "trace/finders.h"

namespace tarnwick {

namespace {

// How far a routine a table points at is read to see whether it is one.
constexpr std::int32_t kVouchedLength = 256;

// Whether a table's word may point at position: an instruction the trace
// knows, or free bytes that read as a routine (after an instruction that
// does not go on, where allowed, or by the rules for gaps).
bool Vouches(const ByteMap& map, const TraceTuning& tuning, std::int32_t target, bool afterEnd) {
    if (!map.Free(target)) {
        return false;
    }
    return (afterEnd && map.EndsPath(target)) ||
           !RoutinePieces(map, tuning, target, map.FreeEnd(target, kVouchedLength), true).empty();
}

bool KnownInstruction(const ByteMap& map, std::int32_t target) {
    return map.Loaded(target) && map.RoleAt(target) == ByteRole::Opcode;
}

// Whether the two bytes from position are free and in one run: room for a
// word no rule has claimed yet.
bool FreeWord(const ByteMap& map, std::int32_t position) {
    return map.Free(position) && map.Free(position + 1) && position + 2 <= map.RunEnd(position);
}

}  // namespace

void FindVectorTables(FinderContext& context, std::int32_t first, bool atStart) {
    const ByteMap& map = context.map;
    // The opcode first: the scan runs over every loaded byte.
    const auto branchAt = [&](std::int32_t position) {
        if (map.Byte(position) != conventions::kLongBranchOpcode || !map.Loaded(position) ||
            !map.Loaded(position + 2)) {
            return false;
        }
        return map.Loaded(map.PositionOf(map.WordAt(position + 1)));
    };
    const auto leavesAt = [&](std::int32_t position) {
        return map.Byte(position) == conventions::kLongBranchOpcode && map.Loaded(position) &&
               map.Loaded(position + 2) && !map.Loaded(map.PositionOf(map.WordAt(position + 1)));
    };
    for (std::int32_t start = 0; start < map.Size();) {
        if (!map.Loaded(start)) {
            ++start;
            continue;
        }
        const std::int32_t runEnd = map.RunEnd(start);
        for (std::int32_t position = start; position + 2 < runEnd;) {
            // A vector to an address outside the image (a ROM's jump into
            // the system it runs under) belongs to the table it stands in.
            std::int32_t end = position;
            while (branchAt(end) || (leavesAt(end) && (branchAt(end + 3) || end - position >= 9))) {
                end += 3;
            }
            const int count = (end - position) / 3;
            if (count >= context.tuning.vectorTable || (position == first && atStart && count >= 2)) {
                for (std::int32_t at = position; at < end; at += 3) {
                    if (at != first) {
                        context.walker.Entry(at, {}, EntryKind::Vector);
                    }
                }
                position = end;
            } else {
                ++position;
            }
        }
        start = runEnd;
    }
}

// Tables of two-byte code addresses (high byte first) no path reached: a run
// of at least tableWords words, right after an instruction that does not go
// on (or the standard return, where the program uses the standard call),
// each pointing at an instruction the trace knows or at free bytes where
// a routine would start, at least two at known instructions, none at fill
// (0000, FFFF) but a first null word, and mostly different. The words
// become code addresses and what they point at is traced.
bool FindAddressTables(FinderContext& context) {
    const auto tableWords = static_cast<std::size_t>(context.tuning.tableWords);
    const auto dispatchWords = static_cast<std::size_t>(context.tuning.dispatchWords);
    const auto dispatchTargets = static_cast<std::size_t>(context.tuning.dispatchTargets);
    ByteMap& map = context.map;
    bool found = false;
    for (std::int32_t position = 0; position + 1 < map.Size(); ++position) {
        if (!map.Free(position) || !(map.EndsPath(position) || AfterReturn(map, position, context))) {
            continue;
        }
        std::size_t words = 0;
        std::size_t known = 0;
        std::vector<std::uint16_t> seen;
        // A table may start with a null word: the entry of what has no routine.
        const std::int32_t start = FreeWord(map, position) && map.WordAt(position) == 0x0000 ? position + 2 : position;
        std::int32_t at = start;
        for (; FreeWord(map, at); at += 2) {
            const std::uint16_t word = map.WordAt(at);
            const std::int32_t target = map.PositionOf(word);
            const bool opcode = KnownInstruction(map, target);
            if (word == 0x0000 || word == 0xFFFF || !(opcode || Vouches(map, context.tuning, target, true))) {
                break;
            }
            known += opcode ? 1 : 0;
            if (std::find(seen.begin(), seen.end(), word) == seen.end()) {
                seen.push_back(word);
            }
            ++words;
        }
        // A long table needs no target known yet: a dispatch table whose
        // routines only it reaches.
        const bool dispatch = words >= dispatchWords && seen.size() >= dispatchTargets;
        if (words < tableWords || (!dispatch && (known < 2 || seen.size() * 2 < words))) {
            continue;
        }
        for (std::int32_t word = start; word < at; word += 2) {
            context.walker.AddressWord(word, {}, {Why::Kind::CodeAddress, map.AddressOf(position)});
        }
        found = true;
        position = at - 1;
    }
    return found;
}

// Tables of commands no path reached: records one after another, where
// free bytes start or after a zero byte, each a name (printable characters,
// after at most one other byte) ending in a zero byte and followed by the
// address of its routine, every address at an instruction the trace knows
// or where a routine would start. Three or more names of two characters or
// more, and at least two addresses at known instructions, or six records
// or more (a monitor's commands, none of them reached yet). The addresses
// become code addresses.
bool FindCommandTables(FinderContext& context) {
    const auto commands = static_cast<std::size_t>(context.tuning.commands);
    const auto unknownCommands = static_cast<std::size_t>(context.tuning.unknownCommands);
    constexpr std::int32_t kLongestName = 32;
    ByteMap& map = context.map;
    bool found = false;
    const auto printable = [&](std::int32_t at) { return IsPrintable(map.Byte(at)); };
    for (std::int32_t position = 0; position < map.Size(); ++position) {
        if (!map.Free(position) || (map.Free(position - 1) && map.Byte(position - 1) != 0)) {
            continue;
        }
        std::vector<std::int32_t> words;
        std::size_t known = 0;
        std::size_t names = 0;  // of two characters or more
        std::int32_t at = position;
        while (map.Free(at)) {
            const std::int32_t name = printable(at) ? at : at + 1;
            std::int32_t end = name;
            while (end - name < kLongestName && map.Free(end) && printable(end)) {
                ++end;
            }
            if (end == name || !map.Free(end) || map.Byte(end) != 0 || !map.Free(end + 1) ||
                !map.Free(end + 2)) {
                break;
            }
            names += end - name >= 2 ? 1 : 0;
            const std::int32_t target = map.PositionOf(map.WordAt(end + 1));
            const bool opcode = KnownInstruction(map, target);
            if (!opcode && !Vouches(map, context.tuning, target, false)) {
                break;
            }
            known += opcode ? 1 : 0;
            words.push_back(end + 1);
            at = end + 3;
        }
        if (names < commands || (known < 2 && words.size() < unknownCommands)) {
            continue;
        }
        for (const std::int32_t word : words) {
            context.walker.AddressWord(word, {}, {Why::Kind::CodeAddress, map.AddressOf(position)});
        }
        found = true;
        position = at - 1;
    }
    return found;
}

namespace {

// Where the code field of the word whose name field is at position lies, or
// nothing where no name field is there: a count byte with bit 7 set (bits
// 0-4 the length; precedence and smudge bits may be set too), the name in
// printable characters, the last with bit 7 set; then the link field (the
// name field of the word before) and the code field.
std::optional<std::int32_t> CodeFieldAfterName(const ByteMap& map, std::int32_t position) {
    if (!map.Loaded(position)) {
        return std::nullopt;
    }
    const std::uint8_t count = map.Byte(position);
    const std::int32_t length = count & 0x1F;
    if ((count & 0x80) == 0 || length == 0) {
        return std::nullopt;
    }
    for (std::int32_t k = 1; k <= length; ++k) {
        const std::int32_t at = position + k;
        if (!map.Loaded(at)) {
            return std::nullopt;
        }
        const std::uint8_t c = map.Byte(at);
        const bool last = k == length;
        const auto plain = static_cast<std::uint8_t>(c & 0x7F);
        if ((c >= 0x80) != last || plain <= 0x20 || plain >= 0x7F) {
            return std::nullopt;
        }
    }
    const std::int32_t field = position + length + 3;
    return map.Loaded(field + 1) ? std::optional(field) : std::nullopt;
}

// Every word's code field, found by following the dictionary's links back
// from the code fields that point right after themselves: each such field
// has a link field before it, which holds the name field of the word
// before, whose code field follows its own link field, and so on. Colon
// definitions, variables and constants get their code (the colon
// interpreter, the code that pushes a variable's address) this way.
std::vector<std::int32_t> DictionaryCodeFields(const ByteMap& map, const std::vector<std::int32_t>& known) {
    constexpr std::size_t kMostWords = 4096;
    std::vector<std::int32_t> fields;
    std::vector<bool> seen(static_cast<std::size_t>(map.Size()), false);
    for (const std::int32_t start : known) {
        std::int32_t field = start;
        while (fields.size() < kMostWords && field >= 2) {
            const std::int32_t name = map.PositionOf(map.WordAt(field - 2));
            const std::optional<std::int32_t> before = CodeFieldAfterName(map, name);
            if (!before || seen[static_cast<std::size_t>(*before)]) {
                break;
            }
            seen[static_cast<std::size_t>(*before)] = true;
            fields.push_back(*before);
            field = *before;
        }
    }
    return fields;
}

// Whether the routine at position uses register w before anything writes
// it, within its first instructions and before its first jump: reads a
// half of it, reads or writes memory through it, or makes it X.
bool UsesFirst(const ByteMap& map, std::int32_t position, unsigned w, int instructions) {
    for (int k = 0; k < instructions && map.Loaded(position); ++k) {
        const InstructionFacts facts = map.FactsAt(position);
        if (facts.name.empty() || facts.page68) {
            return false;
        }
        const bool ofW = (facts.number & 0xFu) == w;
        if (ofW && (facts.d == DValue::Low || facts.d == DValue::High || facts.memory == MemoryAt::N ||
                    facts.change == RegisterChange::SetX)) {
            return true;
        }
        if ((ofW && ChangesRegisterN(facts.change)) || facts.flow != Flow::Next) {
            return false;
        }
        position += facts.length;
    }
    return false;
}

// Whether the routine at position goes back to NEXT within its first
// instructions: SEP of NEXT's program counter, or a jump to NEXT (within
// the few bytes before its SEP, or right after it).
bool GoesBackToNext(const ByteMap& map, std::int32_t position, const ThreadedNext& next, int instructions) {
    const std::int32_t site = map.PositionOf(next.site);
    constexpr std::int32_t kNextBytes = 16;
    for (int k = 0; k < instructions && map.Loaded(position); ++k) {
        const InstructionFacts facts = map.FactsAt(position);
        if (facts.name.empty()) {
            return false;
        }
        if (facts.flow == Flow::SetProgramCounter) {
            return (facts.number & 0xFu) == next.p;
        }
        if (facts.flow == Flow::Jump) {
            const std::int32_t to = map.PositionOf(facts.value);
            return to >= site - kNextBytes && to <= site + 1;
        }
        if (facts.flow == Flow::End) {
            return false;
        }
        position += facts.length + (facts.flow == Flow::Skip ? facts.skipped : 0);
    }
    return false;
}

// The code fields of indirect-threaded code besides the primitives': NEXT
// leaves W at the word's parameter field and runs the routine the code
// field names, so the routines that code fields share (a colon
// definition's, a constant's, a variable's) use W first thing and go back
// to NEXT. Words in the bytes no path claimed whose value is such a
// routine, found at sharedFields places or more, are code fields, whatever
// the layout of the names and links around them.
std::vector<std::int32_t> SharedCodeFields(const FinderContext& context, const std::vector<ThreadedNext>& nexts) {
    const ByteMap& map = context.map;
    if (nexts.empty()) {
        return {};
    }
    std::vector<std::uint16_t> count(0x10000, 0);
    for (std::int32_t position = 0; position + 1 < map.Size(); ++position) {
        if (FreeWord(map, position)) {
            std::uint16_t& seen = count[map.WordAt(position)];
            seen = static_cast<std::uint16_t>(std::min<int>(seen + 1, 0xFFFF));
        }
    }
    std::vector<bool> shared(0x10000, false);
    for (std::uint32_t value = 0; value < 0x10000; ++value) {
        const std::int32_t target = map.PositionOf(static_cast<std::uint16_t>(value));
        // A word's code field is no routine, though its bytes may read as
        // one: words that name it stand in every body that uses the word.
        const bool field = map.Loaded(target + 1) && map.WordAt(target) == static_cast<std::uint16_t>(value + 2);
        shared[value] = count[value] >= context.tuning.sharedFields && map.Loaded(target) && !field &&
                        (KnownInstruction(map, target) || Vouches(map, context.tuning, target, false)) &&
                        std::any_of(nexts.begin(), nexts.end(), [&](const ThreadedNext& next) {
                            return UsesFirst(map, target, next.w, context.tuning.routineLooked) &&
                                   GoesBackToNext(map, target, next, context.tuning.routineLooked);
                        });
    }
    std::vector<std::int32_t> fields;
    for (std::int32_t position = 0; position + 1 < map.Size(); ++position) {
        if (shared[map.WordAt(position)] && FreeWord(map, position)) {
            fields.push_back(position);
            ++position;
        }
    }
    return fields;
}

}  // namespace

// Code fields of an indirect-threaded Forth: a word whose two bytes hold
// the address right after them, where a primitive's machine code starts
// (DW $+2). One such word means little (one in 65,536 pairs of bytes reads
// so by chance); a dictionary holds dozens, each before bytes that read as
// a routine.
bool FindCodeFields(FinderContext& context) {
    const ByteMap& map = context.map;
    std::vector<std::int32_t> fields;
    for (std::int32_t position = 0; position + 2 < map.Size(); ++position) {
        if (map.Free(position) && map.Free(position + 1) &&
            map.WordAt(position) == static_cast<std::uint16_t>(map.AddressOf(position) + 2) &&
            (KnownInstruction(map, position + 2) || Vouches(map, context.tuning, position + 2, false))) {
            fields.push_back(position);
        }
    }
    bool found = false;
    const auto claim = [&](std::int32_t field) {
        found = context.walker.AddressWord(field, {}, {Why::Kind::CodeAddress, map.AddressOf(field)}) || found;
    };
    if (fields.size() >= static_cast<std::size_t>(context.tuning.codeFields)) {
        for (const std::int32_t field : fields) {
            claim(field);
        }
        for (const std::int32_t field : DictionaryCodeFields(map, fields)) {
            claim(field);
        }
    }
    // With NEXT known, whatever the primitives' code fields hold.
    for (const std::int32_t field : SharedCodeFields(context, context.walker.ThreadedNexts())) {
        claim(field);
    }
    return found;
}

}  // namespace tarnwick
