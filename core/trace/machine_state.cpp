#include "machine_state.h"

#include <algorithm>

#include "isa/conventions.h"

namespace tarnwick {

MachineState MachineState::AfterReset() {
    MachineState state;
    state.p_ = conventions::kResetRegister;
    state.x_ = conventions::kResetRegister;
    return state;
}

std::optional<std::uint16_t> MachineState::Value(unsigned n) const {
    if (!high_[n].Known() || !low_[n].Known()) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((high_[n].value << 8) | low_[n].value);
}

void MachineState::Set(unsigned n, std::uint16_t value) {
    high_[n] = Known8::Of(static_cast<std::uint8_t>(value >> 8));
    low_[n] = Known8::Of(static_cast<std::uint8_t>(value & 0xFF));
}

void MachineState::Unset(unsigned n) {
    high_[n] = {};
    low_[n] = {};
}

void MachineState::SetProgramCounterValue(std::uint16_t address) {
    if (p_) {
        Set(*p_, address);
    }
}

std::uint16_t MachineState::Counted(const InstructionFacts& facts, std::optional<unsigned> x) const {
    std::uint16_t counted = 0;
    switch (facts.change) {
        case RegisterChange::Increment:
        case RegisterChange::Decrement:
            counted = conventions::RegisterBit(facts.number & 0xFu);
            break;
        case RegisterChange::XUp:
        case RegisterChange::XDown:
        case RegisterChange::ReturnXP:
        case RegisterChange::Unknown:  // the 68 page's stack and table instructions move R(X)
            counted = x ? conventions::RegisterBit(*x) : 0;
            break;
        case RegisterChange::Mark:
            counted = conventions::RegisterBit(conventions::kStackPointer);
            break;
        default:
            break;
    }
    return p_ ? static_cast<std::uint16_t>(counted & ~conventions::RegisterBit(*p_)) : counted;
}

void MachineState::Apply(const InstructionFacts& facts, std::uint16_t address, LoadedMemory& memory,
                         CpuVariant variant) {
    Cdp1802 cpu(memory, variant);
    cpu.WithoutChoices();
    cpu.ForceCondition(false);  // the walk takes each way itself
    CpuState& run = cpu.State();
    run.d = d_;
    run.df = df_;
    std::copy(high_.begin(), high_.end(), run.high.begin());
    std::copy(low_.begin(), low_.end(), run.low.begin());
    run.x = x_.value_or(kUnknownX);
    run.p = p_.value_or(kUnknownP);
    run.Set(run.p, address);
    run.ie = false;  // no interrupt comes between two instructions of a path
    Schedule world(kUnknownWorld);
    StepRecord record;
    const StepEnd end = cpu.Step(world, record, 0);
    if (end != StepEnd::Ran && end != StepEnd::Idle) {
        // It depends on what the path does not know: an opcode the program
        // wrote, an address for the 68 page's return.
        Forget();
        return;
    }
    for (std::uint8_t k = 0; k < record.writes; ++k) {
        memory.Forget(record.written[k]);
    }
    const std::uint16_t counted = Counted(facts, x_);
    d_ = run.d;
    df_ = run.df;
    std::copy_n(run.high.begin(), high_.size(), high_.begin());
    std::copy_n(run.low.begin(), low_.size(), low_.begin());
    for (unsigned r = 0; r < 16; ++r) {
        if (counted & conventions::RegisterBit(r)) {
            Unset(r);
        }
    }
    x_ = run.x < 16 ? std::optional<unsigned>(run.x) : std::nullopt;
    const bool branches = facts.flow == Flow::Jump || facts.flow == Flow::Branch || facts.flow == Flow::Skip ||
                          facts.flow == Flow::MaybeSkip || facts.flow == Flow::Call;
    if (p_ && branches) {
        // Whichever way a branch or skip goes, the walk sets where.
        Set(*p_, static_cast<std::uint16_t>(address + facts.length));
    }
}

namespace {

// The bits both know alike.
Known8 Common(Known8 a, Known8 b) {
    const auto mask = static_cast<std::uint8_t>(a.mask & b.mask & ~(a.value ^ b.value));
    return {static_cast<std::uint8_t>(a.value & mask), mask};
}

// Whether theirs knows every bit mine knows, alike.
bool BitsWithin(Known8 mine, Known8 theirs) {
    return (mine.mask & ~theirs.mask) == 0 && ((mine.value ^ theirs.value) & mine.mask) == 0;
}

}  // namespace

void MachineState::Meet(const MachineState& other) {
    d_ = Common(d_, other.d_);
    df_ = Common(df_, other.df_);
    if (p_ != other.p_) {
        p_.reset();
    }
    if (x_ != other.x_) {
        x_.reset();
    }
    for (unsigned r = 0; r < 16; ++r) {
        high_[r] = Common(high_[r], other.high_[r]);
        low_[r] = Common(low_[r], other.low_[r]);
    }
}

bool MachineState::Within(const MachineState& other) const {
    const auto within = [](const auto& mine, const auto& theirs) { return !mine || mine == theirs; };
    for (unsigned r = 0; r < 16; ++r) {
        if (!BitsWithin(high_[r], other.high_[r]) || !BitsWithin(low_[r], other.low_[r])) {
            return false;
        }
    }
    return BitsWithin(d_, other.d_) && BitsWithin(df_, other.df_) && within(x_, other.x_) &&
           within(p_, other.p_);
}

void MachineState::CopyRegisters(std::uint16_t mask, const MachineState& other) {
    for (unsigned r = 0; r < 16; ++r) {
        if (mask & conventions::RegisterBit(r)) {
            high_[r] = other.high_[r];
            low_[r] = other.low_[r];
        }
    }
}

void MachineState::ForgetRegisters(std::uint16_t mask) {
    for (unsigned r = 0; r < 16; ++r) {
        if (mask & conventions::RegisterBit(r)) {
            Unset(r);
        }
    }
    d_ = {};
    df_ = {};
    x_.reset();
}

void MachineState::Forget() {
    const std::optional<unsigned> p = p_;
    const std::optional<unsigned> x = x_;
    *this = MachineState();
    p_ = p;
    x_ = x;
}

}  // namespace tarnwick
