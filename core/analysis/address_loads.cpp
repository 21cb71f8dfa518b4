#include "address_loads.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "isa/conventions.h"

namespace tarnwick {

namespace {

// How far a path is followed from an LDI: an address is built and used
// within a few instructions.
constexpr int kLongestReach = 48;

constexpr std::int32_t kNone = -1;

// How many instructions of a routine are read for the registers it takes as pointers.
constexpr std::size_t kLongestRoutineLook = 64;
// How deep calls inside a routine are followed for what they use.
constexpr int kDeepestCall = 3;

using conventions::EachRegister;

// Where the bytes in D and in each register half came from along the path:
// the position of the LDI (or RLDI) that loaded them, or kNone.
struct Sources {
    std::int32_t d = kNone;
    // The LDI a value was computed from (a table's base, indexed): D's, and
    // each half's where it is no longer the LDI's byte itself.
    std::int32_t dBase = kNone;
    std::array<std::int32_t, 16> highBase{};
    std::array<std::int32_t, 16> lowBase{};
    std::array<std::int32_t, 16> high{};
    std::array<std::int32_t, 16> low{};
    std::array<std::int32_t, 16> word{};    // RLDI
    std::array<std::int32_t, 16> offset{};  // INC and DEC since the halves were put
    std::optional<unsigned> x;
    bool drifted = false;  // a register the path does not know moved

    Sources() {
        high.fill(kNone);
        low.fill(kNone);
        word.fill(kNone);
        highBase.fill(kNone);
        lowBase.fill(kNone);
    }
    void Forget(unsigned n) {
        high[n] = low[n] = word[n] = highBase[n] = lowBase[n] = kNone;
        offset[n] = 0;
    }
    // Whether nothing the path follows comes from an LDI any more.
    bool Empty() const {
        const auto none = [](const std::array<std::int32_t, 16>& halves) {
            return std::all_of(halves.begin(), halves.end(), [](std::int32_t at) { return at == kNone; });
        };
        return d == kNone && dBase == kNone && none(high) && none(low) && none(word) && none(highBase) &&
               none(lowBase);
    }
};

class Finder {
public:
    explicit Finder(const AddressLoadInput& input)
        : input_(input), facts_(input.trace.roles.size()), decoded_(input.trace.roles.size(), false),
          seenIn_(input.trace.roles.size(), 0) {
        for (const TraceResult::Call& call : input_.trace.calls) {
            callsAt_[PositionAt(call.site, input_.origin)].push_back(call);
            if (!call.standard) {
                calledThrough_[call.via & 0xFu].insert(call.routine);
            }
        }
    }

    std::map<std::int32_t, AddressLoad> Find() {
        for (const ImageRun& run : input_.runs) {
            for (std::int32_t position = run.start; position < run.end; ++position) {
                if (Role(position) != ByteRole::Opcode) {
                    continue;
                }
                const InstructionFacts facts = Facts(position);
                if (facts.d == DValue::Byte && facts.operand == OperandKind::Immediate) {
                    Sources sources;
                    sources.d = position;
                    Follow(position + facts.length, sources);
                } else if (facts.change == RegisterChange::LoadWord) {
                    Sources sources;
                    sources.word[facts.number & 0xFu] = position;
                    Follow(position + facts.length, sources);
                }
            }
        }
        std::map<std::int32_t, AddressLoad> loads;
        for (const auto& [position, found] : found_) {
            if (found) {
                loads.emplace(position, found->load);
            }
        }
        return loads;
    }

private:
    ByteRole Role(std::int32_t position) const {
        return position >= 0 && static_cast<std::size_t>(position) < input_.trace.roles.size()
                   ? input_.trace.roles[static_cast<std::size_t>(position)]
                   : ByteRole::Unknown;
    }
    bool Loaded(std::int32_t position) const { return RunsHold(input_.runs, position); }
    // Each instruction is decoded once, however many paths pass it.
    const InstructionFacts& Facts(std::int32_t position) {
        const auto at = static_cast<std::size_t>(position);
        if (!decoded_[at]) {
            facts_[at] = DecodeInstruction(input_.image, position, input_.origin, input_.set).facts;
            decoded_[at] = true;
        }
        return facts_[at];
    }
    std::uint8_t Immediate(std::int32_t position) { return static_cast<std::uint8_t>(Facts(position).value); }

    // The instruction at position loads part of address; one that loads
    // something else elsewhere is no address load at all.
    // A page alone (pageOnly) gives way to a whole address on that page.
    void Note(std::int32_t position, std::uint16_t address, AddressLoad::Part part, bool pageOnly = false) {
        const Found load{{address, part}, pageOnly};
        const auto [at, added] = found_.try_emplace(position, load);
        if (added || !at->second) {
            return;
        }
        Found& found = *at->second;
        const bool samePage = found.load.part == AddressLoad::Part::High && part == AddressLoad::Part::High &&
                              (found.load.address >> 8) == (address >> 8);
        if (samePage && (found.pageOnly || pageOnly)) {
            if (found.pageOnly && !pageOnly) {
                found = load;
            }
        } else if (found.load.address != address || found.load.part != part) {
            at->second.reset();
        }
    }

    // Register n is used as an address: what built it, if the path shows.
    void Used(unsigned n, const Sources& sources) {
        if (sources.word[n] != kNone) {
            Note(sources.word[n], Facts(sources.word[n]).value, AddressLoad::Part::Word);
            return;
        }
        // A half computed from an LDI (a table's base plus an index) counts as that LDI's.
        const std::int32_t high = sources.high[n] != kNone ? sources.high[n] : sources.highBase[n];
        const std::int32_t low = sources.low[n] != kNone ? sources.low[n] : sources.lowBase[n];
        if (high != kNone && low != kNone && high != low) {
            const auto address = static_cast<std::uint16_t>((Immediate(high) << 8) | Immediate(low));
            Note(high, address, AddressLoad::Part::High);
            Note(low, address, AddressLoad::Part::Low);
        } else if (high != kNone && low == kNone) {
            // The page of a table the low half indexes: its first loaded address stands for it.
            if (const std::optional<std::uint16_t> page = FirstLoadedIn(Immediate(high))) {
                Note(high, *page, AddressLoad::Part::High, true);
            } else if (const auto start = static_cast<std::uint16_t>(Immediate(high) << 8); input_.namedOutside(start)) {
                Note(high, start, AddressLoad::Part::High, true);
            }
        }
    }

    std::optional<std::uint16_t> FirstLoadedIn(std::uint8_t page) const {
        for (const ImageRun& run : input_.runs) {
            const std::int32_t start = static_cast<std::uint16_t>(input_.origin + run.start);
            const std::int32_t first = std::max(start, page << 8);
            if (first < std::min(start + run.end - run.start, (page + 1) << 8)) {
                return static_cast<std::uint16_t>(first);
            }
        }
        return std::nullopt;
    }

    // What a routine does with the registers: the ones it reads or writes
    // memory through before it puts anything in them (what its callers pass
    // it as pointers), and the ones it puts something in.
    struct Use {
        std::uint16_t pointers = 0;
        std::uint16_t written = 0;
    };

    // The routine's use, over its first instructions and the routines it
    // calls; the registers the call itself sets (notTheCallers: the program
    // counter, and the standard call's stack, call, return and link
    // registers) are not the caller's.
    Use RoutineUse(std::uint16_t routine, std::uint16_t notTheCallers, int depth = 0) {
        const auto known = uses_.find(routine);
        if (known != uses_.end()) {
            return known->second;
        }
        uses_.emplace(routine, Use{0, 0xFFFF});  // a routine that calls itself: as if it wrote everything
        Use use;
        struct Place {
            std::int32_t position;
            std::uint16_t written;
            std::optional<unsigned> x;
        };
        std::vector<Place> work = {{PositionAt(routine, input_.origin), notTheCallers, std::nullopt}};
        // Each instruction once per look: marked with this look's number.
        const std::uint32_t look = ++looks_;
        std::size_t seen = 0;
        while (!work.empty() && seen < kLongestRoutineLook) {
            Place at = work.back();
            work.pop_back();
            if (!Loaded(at.position) || Role(at.position) != ByteRole::Opcode ||
                seenIn_[static_cast<std::size_t>(at.position)] == look) {
                continue;
            }
            seenIn_[static_cast<std::size_t>(at.position)] = look;
            ++seen;
            const InstructionFacts facts = Facts(at.position);
            const unsigned n = facts.number & 0xFu;
            const auto reads = [&](unsigned r) {
                if ((at.written & (1u << r)) == 0) {
                    use.pointers = static_cast<std::uint16_t>(use.pointers | (1u << r));
                }
            };
            const auto writes = [&](std::uint16_t registers) {
                at.written = static_cast<std::uint16_t>(at.written | registers);
                use.written = static_cast<std::uint16_t>(use.written | registers);
            };
            if (facts.memory == MemoryAt::N) {
                reads(n);
            } else if (facts.memory == MemoryAt::X && at.x) {
                reads(*at.x);
            }
            const std::int32_t next = at.position + facts.length;
            switch (facts.change) {
                case RegisterChange::PutLow:
                case RegisterChange::PutHigh:
                case RegisterChange::LoadWord:
                    writes(static_cast<std::uint16_t>(1u << n));
                    break;
                case RegisterChange::SetX:
                    at.x = n;
                    break;
                case RegisterChange::SetP: {
                    // A call the trace saw come back goes on after what it reads.
                    const std::optional<std::int32_t> after = depth < kDeepestCall ? AfterCall(at.position) : std::nullopt;
                    if (!after) {
                        continue;
                    }
                    for (const TraceResult::Call& call : CallsAt(at.position)) {
                        const Use inner = RoutineUse(call.routine, CallSets(call, n), depth + 1);
                        EachRegister(inner.pointers, reads);
                        writes(inner.written);
                    }
                    at.x.reset();
                    work.push_back({*after, at.written, at.x});
                    continue;
                }
                case RegisterChange::ReturnXP:
                case RegisterChange::Unknown:
                    continue;
                default:
                    break;
            }
            switch (facts.flow) {
                case Flow::Next:
                    work.push_back({next, at.written, at.x});
                    break;
                case Flow::Branch:
                case Flow::MaybeSkip:
                    work.push_back({next, at.written, at.x});
                    work.push_back({facts.flow == Flow::Branch ? PositionAt(facts.value, input_.origin)
                                                               : next + facts.skipped,
                                    at.written, at.x});
                    break;
                case Flow::Jump:
                    work.push_back({PositionAt(facts.value, input_.origin), at.written, at.x});
                    break;
                case Flow::Skip:
                    work.push_back({next + facts.skipped, at.written, at.x});
                    break;
                case Flow::Call:
                case Flow::SetProgramCounter:
                case Flow::End:
                    break;
            }
        }
        uses_[routine] = use;
        return use;
    }

    const std::vector<TraceResult::Call>& CallsAt(std::int32_t position) const {
        static const std::vector<TraceResult::Call> kNoCalls;
        const auto calls = callsAt_.find(position);
        return calls == callsAt_.end() ? kNoCalls : calls->second;
    }

    // Where the path goes on after the call at position, when every call
    // there reads the same number of bytes after it (not a string).
    std::optional<std::int32_t> AfterCall(std::int32_t position) const {
        std::optional<std::int32_t> after;
        for (const TraceResult::Call& call : CallsAt(position)) {
            if (call.string) {
                return std::nullopt;
            }
            const std::int32_t next = position + 1 + (call.standard ? 2 : 0) + call.bytes;
            if (after && *after != next) {
                return std::nullopt;
            }
            after = next;
        }
        return after;
    }

    // The registers a call sets for its routine, which are not the caller's.
    static std::uint16_t CallSets(const TraceResult::Call& call, unsigned n) {
        constexpr std::uint16_t kStandardCallRegisters = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6);
        return call.standard ? kStandardCallRegisters : static_cast<std::uint16_t>(1u << n);
    }

    // A SEP that calls routines the trace saw come back: the registers the
    // path built and the routines read memory through are addresses.
    void Calls(std::int32_t position, unsigned n, const Sources& sources) {
        const auto pass = [&](std::uint16_t pointers) {
            EachRegister(pointers, [&](unsigned r) {
                if (sources.high[r] != kNone && sources.low[r] != kNone) {
                    Used(r, sources);
                }
            });
        };
        for (const TraceResult::Call& call : CallsAt(position)) {
            pass(static_cast<std::uint16_t>(RoutineUse(call.routine, CallSets(call, n)).pointers |
                                            input_.takes(call.routine)));
        }
        // A standard call into a system outside the image: its address follows the SEP.
        if (Role(position + 1) == ByteRole::AddressHigh && Role(position + 2) == ByteRole::AddressLow) {
            const auto routine = static_cast<std::uint16_t>((input_.image[static_cast<std::size_t>(position + 1)] << 8) |
                                                            input_.image[static_cast<std::size_t>(position + 2)]);
            pass(input_.takes(routine));
        }
    }

    void Follow(std::int32_t position, Sources sources) {
        for (int step = 0; step < kLongestReach; ++step) {
            if (!Loaded(position) || Role(position) != ByteRole::Opcode) {
                return;
            }
            const InstructionFacts facts = Facts(position);
            const unsigned n = facts.number & 0xFu;
            // What the instruction uses as an address, before it changes anything.
            switch (facts.memory) {
                case MemoryAt::N:
                    Used(n, sources);
                    break;
                case MemoryAt::X:
                    if (sources.x) {
                        Used(*sources.x, sources);
                    }
                    break;
                case MemoryAt::R2:
                    Used(2, sources);
                    break;
                case MemoryAt::None:
                    break;
            }
            if (facts.change == RegisterChange::SetP) {
                Used(n, sources);
                Calls(position, n, sources);
                // A call the trace saw come back goes on after it, without
                // what its routines put in registers.
                const std::optional<std::int32_t> after = AfterCall(position);
                if (!after) {
                    return;
                }
                for (const TraceResult::Call& call : CallsAt(position)) {
                    const std::uint16_t sets = CallSets(call, n);
                    EachRegister(static_cast<std::uint16_t>(RoutineUse(call.routine, sets).written | sets),
                                 [&](unsigned r) { sources.Forget(r); });
                }
                sources.d = sources.dBase = kNone;
                sources.x.reset();
                position = *after;
                continue;
            }
            if (facts.change == RegisterChange::PutLow && sources.d != kNone && GoesTo(position, sources.d)) {
                return;  // the end of a thin call: the LDI's byte is where it goes back to
            }
            if (!Apply(facts, position, sources) || sources.Empty()) {
                return;
            }
            switch (facts.flow) {
                case Flow::Next:
                case Flow::Branch:  // on along the path that does not branch
                    position += facts.length;
                    break;
                case Flow::Jump: {
                    const auto site = static_cast<std::uint16_t>(input_.origin + position);
                    position = PositionAt(facts.value, input_.origin);
                    if (!Loaded(position)) {
                        // Into a system outside the image, which may take addresses (a return address in R6).
                        EachRegister(input_.takes(static_cast<std::uint16_t>(facts.value)),
                                     [&](unsigned r) { Used(r, sources); });
                        ReturnsThrough(site, sources);
                        return;
                    }
                    break;
                }
                case Flow::Skip:
                    position += facts.length + facts.skipped;
                    break;
                case Flow::MaybeSkip:
                case Flow::Call:
                case Flow::SetProgramCounter:
                case Flow::End:
                    return;
            }
        }
    }

    // A jump out of the image that the trace saw come back to where a
    // register the path built pointed (a link loaded before it): that
    // register held an address.
    void ReturnsThrough(std::uint16_t site, const Sources& sources) {
        for (unsigned r = 0; r < 16; ++r) {
            const std::optional<std::uint16_t> to = Built(r, sources);
            if (!to || sources.offset[r] != 0) {
                continue;
            }
            const std::int32_t at = PositionAt(*to, input_.origin);
            if (Loaded(at) && input_.trace.why[static_cast<std::size_t>(at)].kind == Why::Kind::Return &&
                input_.trace.why[static_cast<std::size_t>(at)].from == site) {
                Used(r, sources);
            }
        }
    }

    // Whether the PLO at position moved the program counter, as the trace
    // saw, to the low byte the LDI at ldi loaded (on the page P points
    // into): then the LDI loads that address's low byte.
    bool GoesTo(std::int32_t position, std::int32_t ldi) {
        const auto site = static_cast<std::uint16_t>(input_.origin + position);
        const auto to = static_cast<std::uint16_t>(((site + 1) & 0xFF00) | Immediate(ldi));
        const auto target = input_.trace.targets.find(PositionAt(to, input_.origin));
        if (target == input_.trace.targets.end() ||
            std::find(target->second.begin(), target->second.end(), site) == target->second.end()) {
            return false;
        }
        Note(ldi, to, AddressLoad::Part::Low);
        return true;
    }

    // What the instruction does to the sources; false where the path
    // cannot be followed on (X or P from memory, registers not followed).
    bool Apply(const InstructionFacts& facts, std::int32_t position, Sources& sources) {
        const unsigned n = facts.number & 0xFu;
        const std::int32_t before = sources.d != kNone ? sources.d : sources.dBase;
        switch (facts.d) {
            case DValue::Keep:
                break;
            case DValue::Byte:
                sources.d = facts.operand == OperandKind::Immediate ? position : kNone;
                sources.dBase = kNone;
                break;
            case DValue::Low:
            case DValue::High: {
                const bool low = facts.d == DValue::Low;
                const std::int32_t exact = low ? sources.low[n] : sources.high[n];
                const std::int32_t base = low ? sources.lowBase[n] : sources.highBase[n];
                const bool as = sources.offset[n] == 0 && !sources.drifted;
                sources.d = as ? exact : kNone;
                sources.dBase = as ? base : (exact != kNone ? exact : base);
                break;
            }
            case DValue::OrByte:
            case DValue::AndByte:
            case DValue::XorByte:
            case DValue::AddByte:
            case DValue::ByteMinusD:
            case DValue::DMinusByte:
            case DValue::ShiftRight:
            case DValue::ShiftLeft:
                // Computed from what D was: an index added to a base, say.
                sources.d = kNone;
                sources.dBase = before;
                break;
            case DValue::Unknown:
                // Arithmetic with memory keeps D's base; input does not.
                sources.d = kNone;
                sources.dBase = facts.memory == MemoryAt::X && facts.name.View() != "INP" ? before : kNone;
                break;
            default:
                sources.d = kNone;
                sources.dBase = kNone;
                break;
        }
        const auto step = [&](unsigned r, int by) {
            if (sources.word[r] != kNone || sources.high[r] != kNone || sources.low[r] != kNone) {
                sources.offset[r] += by;
            }
        };
        switch (facts.change) {
            case RegisterChange::None:
            case RegisterChange::SetP:
                break;
            case RegisterChange::Increment:
                step(n, 1);
                break;
            case RegisterChange::Decrement:
                step(n, -1);
                break;
            case RegisterChange::PutLow:
            case RegisterChange::PutHigh: {
                const bool low = facts.change == RegisterChange::PutLow;
                sources.word[n] = kNone;
                (low ? sources.low : sources.high)[n] = sources.d;
                (low ? sources.lowBase : sources.highBase)[n] = sources.d == kNone ? sources.dBase : kNone;
                sources.offset[n] = 0;
                NewValue(n, sources);
                break;
            }
            case RegisterChange::SetX:
                sources.x = n;
                break;
            case RegisterChange::XUp:
            case RegisterChange::XDown:
                if (!sources.x) {
                    // Some register moved, which one the path does not say: no half is copied as it was.
                    sources.drifted = true;
                    break;
                }
                step(*sources.x, facts.change == RegisterChange::XUp ? 1 : -1);
                break;
            case RegisterChange::Mark:
                step(2, -1);
                sources.x.reset();  // X = P, which the path does not know
                break;
            case RegisterChange::LoadWord:
                sources.Forget(n);
                sources.word[n] = position;
                break;
            case RegisterChange::ReturnXP:
            case RegisterChange::Unknown:
                return false;
        }
        return true;
    }

    // R1 and R2 hold addresses by their use: the interrupt routine, the
    // stack; and so does a register set to a routine the trace saw called
    // through it (set at the start and called far from there).
    void NewValue(unsigned n, const Sources& sources) {
        if (n == 1 || n == 2) {
            Used(n, sources);
        } else if (const std::optional<std::uint16_t> built = Built(n, sources);
                   built && calledThrough_[n].contains(*built)) {
            Used(n, sources);
        }
    }

    // The address register n holds where two LDIs put its halves, one each.
    std::optional<std::uint16_t> Built(unsigned n, const Sources& sources) {
        if (sources.high[n] == kNone || sources.low[n] == kNone || sources.high[n] == sources.low[n]) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>((Immediate(sources.high[n]) << 8) | Immediate(sources.low[n]));
    }

    const AddressLoadInput& input_;
    struct Found {
        AddressLoad load;
        bool pageOnly = false;  // the low half came from elsewhere
    };
    std::map<std::int32_t, std::optional<Found>> found_;  // empty: loads two things
    std::map<std::uint16_t, Use> uses_;                          // by routine
    std::map<std::int32_t, std::vector<TraceResult::Call>> callsAt_;  // by the SEP's position
    std::array<std::set<std::uint16_t>, 16> calledThrough_;           // the routines each register called
    std::vector<InstructionFacts> facts_;  // by position, where decoded_
    std::vector<bool> decoded_;
    std::vector<std::uint32_t> seenIn_;     // by position: the last look of a routine that passed it
    std::uint32_t looks_ = 0;
};

}  // namespace

std::map<std::int32_t, AddressLoad> FindAddressLoads(const AddressLoadInput& input) {
    return Finder(input).Find();
}

}  // namespace tarnwick
