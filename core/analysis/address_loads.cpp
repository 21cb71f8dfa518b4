#include "address_loads.h"

#include <array>
#include <optional>

namespace tarnwick {

namespace {

// How far a path is followed from an LDI: an address is built and used
// within a few instructions.
constexpr int kLongestReach = 48;

constexpr std::int32_t kNone = -1;

// Where the bytes in D and in each register half came from along the path:
// the position of the LDI (or RLDI) that loaded them, or kNone.
struct Sources {
    std::int32_t d = kNone;
    std::array<std::int32_t, 16> high{};
    std::array<std::int32_t, 16> low{};
    std::array<std::int32_t, 16> word{};    // RLDI
    std::array<std::int32_t, 16> offset{};  // INC and DEC since the halves were put
    std::optional<unsigned> x;

    Sources() {
        high.fill(kNone);
        low.fill(kNone);
        word.fill(kNone);
    }
    void Forget(unsigned n) {
        high[n] = low[n] = word[n] = kNone;
        offset[n] = 0;
    }
};

class Finder {
public:
    explicit Finder(const AddressLoadInput& input) : input_(input) {}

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
                loads.emplace(position, *found);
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
    InstructionFacts Facts(std::int32_t position) const {
        return DecodeInstruction(input_.image, position, input_.origin, input_.set).facts;
    }
    std::uint8_t Immediate(std::int32_t position) const { return static_cast<std::uint8_t>(Facts(position).value); }

    // The instruction at position loads part of address; one that loads
    // something else elsewhere is no address load at all.
    void Note(std::int32_t position, std::uint16_t address, AddressLoad::Part part) {
        const AddressLoad load{address, part};
        const auto [at, added] = found_.try_emplace(position, load);
        if (!added && at->second && (at->second->address != address || at->second->part != part)) {
            at->second.reset();
        }
    }

    // Register n is used as an address: what built it, if the path shows.
    void Used(unsigned n, const Sources& sources) {
        if (sources.word[n] != kNone) {
            Note(sources.word[n], Facts(sources.word[n]).value, AddressLoad::Part::Word);
            return;
        }
        const std::int32_t high = sources.high[n];
        const std::int32_t low = sources.low[n];
        if (high == kNone || low == kNone || high == low) {
            return;
        }
        const auto address = static_cast<std::uint16_t>((Immediate(high) << 8) | Immediate(low));
        Note(high, address, AddressLoad::Part::High);
        Note(low, address, AddressLoad::Part::Low);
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
                return;  // the routine may change anything
            }
            if (!Apply(facts, position, sources)) {
                return;
            }
            switch (facts.flow) {
                case Flow::Next:
                case Flow::Branch:  // on along the path that does not branch
                    position += facts.length;
                    break;
                case Flow::Jump:
                    position = static_cast<std::int32_t>(facts.value) - input_.origin;
                    break;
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

    // What the instruction does to the sources; false where the path
    // cannot be followed on (X or P from memory, registers not followed).
    bool Apply(const InstructionFacts& facts, std::int32_t position, Sources& sources) {
        const unsigned n = facts.number & 0xFu;
        switch (facts.d) {
            case DValue::Keep:
                break;
            case DValue::Byte:
                sources.d = facts.operand == OperandKind::Immediate ? position : kNone;
                break;
            case DValue::Low:
                sources.d = sources.offset[n] == 0 ? sources.low[n] : kNone;
                break;
            case DValue::High:
                sources.d = sources.offset[n] == 0 ? sources.high[n] : kNone;
                break;
            default:
                sources.d = kNone;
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
                sources.word[n] = kNone;
                sources.low[n] = sources.d;
                sources.offset[n] = 0;
                NewValue(n, sources);
                break;
            case RegisterChange::PutHigh:
                sources.word[n] = kNone;
                sources.high[n] = sources.d;
                sources.offset[n] = 0;
                NewValue(n, sources);
                break;
            case RegisterChange::SetX:
                sources.x = n;
                break;
            case RegisterChange::XUp:
            case RegisterChange::XDown:
                if (!sources.x) {
                    return false;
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

    // R1 and R2 hold addresses by their use: the interrupt routine, the stack.
    void NewValue(unsigned n, const Sources& sources) {
        if (n == 1 || n == 2) {
            Used(n, sources);
        }
    }

    const AddressLoadInput& input_;
    std::map<std::int32_t, std::optional<AddressLoad>> found_;  // empty: loads two things
};

}  // namespace

std::map<std::int32_t, AddressLoad> FindAddressLoads(const AddressLoadInput& input) {
    return Finder(input).Find();
}

}  // namespace tarnwick
