#include "machine_state.h"

#include "isa/conventions.h"
#include "trace/byte_map.h"

namespace tarnwick {

MachineState MachineState::AfterReset() {
    MachineState state;
    state.p_ = conventions::kResetRegister;
    state.x_ = conventions::kResetRegister;
    return state;
}

std::optional<std::uint16_t> MachineState::Value(unsigned n) const {
    if (!high_[n] || !low_[n]) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((*high_[n] << 8) | *low_[n]);
}

void MachineState::Set(unsigned n, std::uint16_t value) {
    high_[n] = static_cast<std::uint8_t>(value >> 8);
    low_[n] = static_cast<std::uint8_t>(value & 0xFF);
}

void MachineState::Unset(unsigned n) {
    high_[n].reset();
    low_[n].reset();
}

void MachineState::SetProgramCounterValue(std::uint16_t address) {
    if (p_) {
        Set(*p_, address);
    }
}

std::optional<std::uint8_t> MachineState::Read(std::optional<std::uint16_t> address, const ByteMap& memory) const {
    return address ? memory.LoadedByte(*address) : std::nullopt;
}

void MachineState::NewD(const InstructionFacts& facts, const ByteMap& memory) {
    const auto with = [&](auto operation) -> std::optional<std::uint8_t> {
        if (!d_) {
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(operation(*d_, static_cast<std::uint8_t>(facts.value)));
    };
    const unsigned n = facts.number & 0xFu;
    switch (facts.d) {
        case DValue::Keep:
            break;
        case DValue::Unknown:
            d_.reset();
            break;
        case DValue::Byte:
            d_ = static_cast<std::uint8_t>(facts.value);
            break;
        case DValue::Low:
            d_ = low_[n];
            break;
        case DValue::High:
            d_ = high_[n];
            break;
        case DValue::Memory:
            d_ = Read(Value(n), memory);
            break;
        case DValue::MemoryX:
            d_ = x_ ? Read(Value(*x_), memory) : std::nullopt;
            break;
        case DValue::OrByte:
            d_ = with([](unsigned d, unsigned b) { return d | b; });
            break;
        case DValue::AndByte:
            d_ = with([](unsigned d, unsigned b) { return d & b; });
            break;
        case DValue::XorByte:
            d_ = with([](unsigned d, unsigned b) { return d ^ b; });
            break;
        case DValue::AddByte:
            d_ = with([](unsigned d, unsigned b) { return d + b; });
            break;
        case DValue::ByteMinusD:
            d_ = with([](unsigned d, unsigned b) { return b - d; });
            break;
        case DValue::DMinusByte:
            d_ = with([](unsigned d, unsigned b) { return d - b; });
            break;
        case DValue::ShiftRight:
            d_ = with([](unsigned d, unsigned) { return d >> 1; });
            break;
        case DValue::ShiftLeft:
            d_ = with([](unsigned d, unsigned) { return d << 1; });
            break;
    }
}

void MachineState::Apply(const InstructionFacts& facts, const ByteMap& memory) {
    NewD(facts, memory);
    const unsigned n = facts.number & 0xFu;
    switch (facts.change) {
        case RegisterChange::None:
        case RegisterChange::SetP:  // the trace itself follows P
            break;
        case RegisterChange::Increment:
        case RegisterChange::Decrement:
            if (p_ == n) {
                Step(n, facts.change == RegisterChange::Increment ? 1 : -1);
            } else {
                Unset(n);
            }
            break;
        case RegisterChange::PutLow:
            low_[n] = d_;
            break;
        case RegisterChange::PutHigh:
            high_[n] = d_;
            break;
        case RegisterChange::SetX:
            x_ = n;
            break;
        case RegisterChange::XUp:
        case RegisterChange::XDown:
        case RegisterChange::ReturnXP:  // the trace itself follows the new X and P
            UnsetX();
            break;
        case RegisterChange::Mark:  // the stack pointer moves and X becomes P
            Unset(conventions::kStackPointer);
            x_ = p_;
            break;
        case RegisterChange::LoadWord:
            Set(n, facts.value);
            break;
        case RegisterChange::Unknown:
            Forget();
            break;
    }
}

void MachineState::Meet(const MachineState& other) {
    if (d_ != other.d_) {
        d_.reset();
    }
    if (p_ != other.p_) {
        p_.reset();
    }
    if (x_ != other.x_) {
        x_.reset();
    }
    for (unsigned r = 0; r < 16; ++r) {
        if (high_[r] != other.high_[r]) {
            high_[r].reset();
        }
        if (low_[r] != other.low_[r]) {
            low_[r].reset();
        }
    }
}

bool MachineState::Within(const MachineState& other) const {
    const auto within = [](const auto& mine, const auto& theirs) { return !mine || mine == theirs; };
    for (unsigned r = 0; r < 16; ++r) {
        if (!within(high_[r], other.high_[r]) || !within(low_[r], other.low_[r])) {
            return false;
        }
    }
    return within(d_, other.d_) && within(x_, other.x_) && within(p_, other.p_);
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
    d_.reset();
    x_.reset();
}

void MachineState::Forget() {
    const std::optional<unsigned> p = p_;
    const std::optional<unsigned> x = x_;
    *this = MachineState();
    p_ = p;
    x_ = x;
}

void MachineState::UnsetX() {
    if (x_) {
        Unset(*x_);
    } else {
        const std::optional<std::uint8_t> d = d_;
        Forget();
        d_ = d;
    }
}

void MachineState::Step(unsigned n, int by) {
    if (const std::optional<std::uint16_t> value = Value(n)) {
        Set(n, static_cast<std::uint16_t>(*value + by));
    } else {
        Unset(n);
    }
}

}  // namespace tarnwick
