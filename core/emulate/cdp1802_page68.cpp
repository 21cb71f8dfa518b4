// The 68 page of the CDP1804 and its successors: the register
// instructions (68 2N-68 CN), the counter, interrupt and decimal ones.
#include <utility>

#include "cdp1802.h"

namespace tarnwick {

namespace {

constexpr Known8 kUnknown{};

// Decimal a + b + carry, as DADD, DADC and DADI do: D and DF.
std::pair<std::uint8_t, bool> DecimalAdd(std::uint8_t a, std::uint8_t b, unsigned carry) {
    unsigned low = (a & 0xFu) + (b & 0xFu) + carry;
    unsigned high = (a >> 4) + (b >> 4);
    if (low > 9) {
        low += 6;
        high += 1;
    }
    if (high > 9) {
        high += 6;
    }
    return {static_cast<std::uint8_t>(((high & 0xFu) << 4) | (low & 0xFu)), high > 0xF};
}

// Decimal a - b - borrow, as DSM, DSMB and DSMI do: D, and DF 1 where
// nothing was borrowed.
std::pair<std::uint8_t, bool> DecimalSubtract(std::uint8_t a, std::uint8_t b, unsigned borrow) {
    int low = (a & 0xF) - (b & 0xF) - static_cast<int>(borrow);
    int high = (a >> 4) - (b >> 4);
    if (low < 0) {
        low += 10;
        high -= 1;
    }
    const bool noBorrow = high >= 0;
    if (high < 0) {
        high += 10;
    }
    return {static_cast<std::uint8_t>(((high & 0xF) << 4) | (low & 0xF)), noBorrow};
}


}  // namespace

void Cdp1802::Decimal(std::uint8_t code, Known8 operand) {
    const bool withCarry = (code & 0xF0u) == 0x70u;
    const unsigned carry = state_.df.value & 1u;
    const bool known = state_.d.Known() && operand.Known() && (!withCarry || state_.df.Known());
    const std::pair<std::uint8_t, bool> result =
        (code & 0x3u) == 0x3u ? DecimalSubtract(state_.d.value, operand.value, withCarry ? 1u - carry : 0u)
                              : DecimalAdd(state_.d.value, operand.value, withCarry ? carry : 0u);
    state_.d = known ? Known8::Of(result.first) : kUnknown;
    state_.df = Known8::Flag(result.second, known);
}

// The 68 page of the CDP1804 and later.
StepEnd Cdp1802::ExecutePage68(Schedule& schedule, StepRecord& record, std::uint64_t step) {
    const Known8 second = Immediate();
    if (!second.Known()) {
        return StepEnd::Unknown;
    }
    const std::uint8_t code = second.value;
    switch (code >> 4) {
        case 0x2:
        case 0x6:
        case 0x8:
        case 0x9:
        case 0xA:
        case 0xB:
        case 0xC:
            return ExecuteRegister68(code, record);
        default:
            return ExecuteOther68(code, schedule, record, step);
    }
}

// DBNZ, RLXA, SCAL, SRET, RSXD, RNX and RLDI.
StepEnd Cdp1802::ExecuteRegister68(std::uint8_t code, StepRecord& record) {
    const unsigned n = code & 0xFu;
    const unsigned x = state_.x;
    const unsigned p = state_.p;
    const bool aVersion = variant_ == CpuVariant::Cdp1804A;
    std::uint16_t address = 0;
    StepEnd end = StepEnd::Ran;
    switch (code >> 4) {
        case 0x2: {  // DBNZ
            if (!aVersion) {
                return StepEnd::Undefined;
            }
            // Where the counter is not known the run asks for both ways,
            // before the state changes; a forced way is taken once.
            const bool known = state_.Known(n);
            if (!known && !forced_) {
                return StepEnd::Choose;
            }
            Advance(n, -1);
            const bool taken = known ? state_.Value(n) != 0 : *forced_;
            forced_.reset();
            return Branch(taken, true, true);
        }
        case 0x6:  // RLXA
            if (end = Address(x, address, record); end == StepEnd::Choose) {
                return end;
            }
            state_.high[n] = end == StepEnd::Ran ? Read(address) : kUnknown;
            state_.low[n] = end == StepEnd::Ran ? Read(static_cast<std::uint16_t>(address + 1)) : kUnknown;
            Advance(x, 2);
            return StepEnd::Ran;
        case 0x8: {  // SCAL
            if (end = Store(x, 0, state_.low[n], record); end != StepEnd::Ran) {
                return end;
            }
            Store(x, -1, state_.high[n], record);
            Advance(x, -2);
            state_.high[n] = state_.high[p];
            state_.low[n] = state_.low[p];
            state_.high[p] = Read(state_.Value(n));
            state_.low[p] = Read(static_cast<std::uint16_t>(state_.Value(n) + 1));
            Advance(n, 2);
            return StepEnd::Ran;
        }
        case 0x9:  // SRET
            if (end = Address(x, address, record); end != StepEnd::Ran) {
                return end;
            }
            state_.high[p] = state_.high[n];
            state_.low[p] = state_.low[n];
            state_.high[n] = Read(static_cast<std::uint16_t>(address + 1));
            state_.low[n] = Read(static_cast<std::uint16_t>(address + 2));
            Advance(x, 2);
            return StepEnd::Ran;
        case 0xA:  // RSXD
            if (end = Store(x, 0, state_.low[n], record); end != StepEnd::Ran) {
                return end;
            }
            Store(x, -1, state_.high[n], record);
            Advance(x, -2);
            return StepEnd::Ran;
        case 0xB:  // RNX
            if (x == kUnknownX) {
                return StepEnd::Unknown;
            }
            state_.high[x] = state_.high[n];
            state_.low[x] = state_.low[n];
            return StepEnd::Ran;
        case 0xC:  // RLDI
            state_.high[n] = Immediate();
            state_.low[n] = Immediate();
            return StepEnd::Ran;
        default:
            return StepEnd::Undefined;
    }
}

// The counter, the interrupt enables, BCI and BXI, DSAV and the decimal
// arithmetic.
StepEnd Cdp1802::ExecuteOther68(std::uint8_t code, Schedule& schedule, StepRecord& record, std::uint64_t step) {
    const unsigned x = state_.x;
    const bool aVersion = variant_ == CpuVariant::Cdp1804A;
    StepEnd end = StepEnd::Ran;
    switch (code) {
        case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x09:
            return StepEnd::Ran;  // the counter: the run does not model it
        case 0x08:  // GEC
            state_.d = kUnknown;
            return StepEnd::Ran;
        case 0x0A:
        case 0x0B:
            state_.externalInterrupts = code == 0x0A;
            return StepEnd::Ran;
        case 0x0C:
        case 0x0D:
            state_.counterInterrupts = code == 0x0C;
            return StepEnd::Ran;
        case 0x3E:  // BCI: the counter never interrupts here
            return Branch(false, true, false);
        case 0x3F:  // BXI
            return Branch(schedule.Interrupt(step), true, false);
        case 0x76: {  // DSAV
            if (!aVersion) {
                return StepEnd::Undefined;
            }
            if (end = Store(x, -1, state_.t, record); end != StepEnd::Ran) {
                return end;
            }
            Store(x, -2, state_.d, record);
            const bool known = state_.d.Known() && state_.df.Known();
            const Known8 shifted = known ? Known8::Of(static_cast<std::uint8_t>((state_.d.value >> 1) |
                                                                               ((state_.df.value & 1u) << 7)))
                                         : kUnknown;
            state_.df = Known8::Flag((state_.d.value & 1u) != 0, (state_.d.mask & 1u) != 0);
            state_.d = shifted;
            Store(x, -3, state_.d, record);
            Advance(x, -3);
            return StepEnd::Ran;
        }
        case 0x74: case 0x77: case 0xF4: case 0xF7: {  // DADC, DSMB, DADD, DSM
            if (!aVersion) {
                return StepEnd::Undefined;
            }
            const Known8 operand = ReadData(x, record, end);
            if (end == StepEnd::Ran) {
                Decimal(code, operand);
            }
            return end;
        }
        case 0x7C: case 0x7F: case 0xFC: case 0xFF:  // DACI, DSBI, DADI, DSMI
            if (!aVersion) {
                return StepEnd::Undefined;
            }
            Decimal(code, Immediate());
            return StepEnd::Ran;
        default:
            return StepEnd::Undefined;
    }
}


}  // namespace tarnwick
