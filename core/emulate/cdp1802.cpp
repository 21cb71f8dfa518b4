#include "cdp1802.h"

#include <bit>
#include <utility>

namespace tarnwick {

namespace {

constexpr Known8 kUnknown{};
// A register may stand for this many values, at most, before a run is made
// for each (four unknown bits: a nibble).
constexpr int kChoiceBits = 4;


Known8 And(Known8 a, Known8 b) {
    // A bit is known where both are, or where either is a known 0.
    const auto mask = static_cast<std::uint8_t>((a.mask & b.mask) | (a.mask & ~a.value) | (b.mask & ~b.value));
    return {static_cast<std::uint8_t>(a.value & b.value & mask), mask};
}

Known8 Or(Known8 a, Known8 b) {
    // Where both are known, or either is a known 1.
    const auto mask = static_cast<std::uint8_t>((a.mask & b.mask) | (a.mask & a.value) | (b.mask & b.value));
    return {static_cast<std::uint8_t>((a.value | b.value) & mask), mask};
}

Known8 Xor(Known8 a, Known8 b) {
    const auto mask = static_cast<std::uint8_t>(a.mask & b.mask);
    return {static_cast<std::uint8_t>((a.value ^ b.value) & mask), mask};
}

}  // namespace

std::uint32_t Schedule::Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

std::optional<bool> Schedule::Ef(unsigned line, std::uint64_t step) {
    if (seed_ < 2) {
        return seed_ == 1;
    }
    if (seed_ == kUnknownWorld) {
        return std::nullopt;
    }
    if (step >= efUntil_) {
        efLines_ = static_cast<std::uint8_t>(Next());
        efUntil_ = step + 64 + (Next() % 1024);
    }
    return (efLines_ >> (line - 1)) & 1u;
}

Known8 Schedule::Input(unsigned) {
    if (seed_ < 2) {
        return Known8::Of(seed_ == 1 ? 0xFF : 0x00);
    }
    if (seed_ == kUnknownWorld) {
        return {};
    }
    return Known8::Of(static_cast<std::uint8_t>(Next()));
}

bool Schedule::Interrupt(std::uint64_t step) const {
    // A video chip's display interrupt comes about every thousand
    // instructions; with the plain schedules it never does.
    return seed_ > kUnknownWorld && step % 997 == 996;
}

LoadedMemory::LoadedMemory(const ByteImage& image, const std::vector<ImageRun>& runs, std::uint16_t origin)
    : store_(std::make_unique<std::array<Known8, kAddressSpace>>()), bytes_(*store_) {
    for (const ImageRun& run : runs) {
        for (std::int32_t position = run.start; position < run.end; ++position) {
            bytes_[static_cast<std::uint16_t>(origin + position)] = Known8::Of(image[static_cast<std::size_t>(position)]);
        }
    }
}

Cdp1802::Cdp1802(const LoadedMemory& memory, CpuVariant variant)
    : memory_(&memory), variant_(variant), choiceBits_(kChoiceBits) {}

Known8 Cdp1802::Read(std::uint16_t address) const {
    if (writes_) {
        const Page* page = (*writes_)[address >> 8].get();
        if (page != nullptr && page->written[address & 0xFFu]) {
            return page->bytes[address & 0xFFu];
        }
    }
    return memory_->At(address);
}

void Cdp1802::Write(std::uint16_t address, Known8 byte) {
    if (!writes_) {
        writes_ = std::make_shared<Pages>();
    } else if (writes_.use_count() > 1) {
        writes_ = std::make_shared<Pages>(*writes_);  // pages of its own from now on
    }
    std::shared_ptr<Page>& page = (*writes_)[address >> 8];
    if (!page) {
        page = std::make_shared<Page>();
    } else if (page.use_count() > 1) {
        page = std::make_shared<Page>(*page);
    }
    page->written[address & 0xFFu] = true;
    page->bytes[address & 0xFFu] = byte;
}

bool Cdp1802::Written(std::uint16_t address) const {
    if (!writes_) {
        return false;
    }
    const Page* page = (*writes_)[address >> 8].get();
    return page != nullptr && page->written[address & 0xFFu];
}

StepEnd Cdp1802::Store(unsigned n, int offset, Known8 byte, StepRecord& record) {
    std::uint16_t address = 0;
    const StepEnd end = Address(n, address, record);
    if (end == StepEnd::Ran) {
        const auto at = static_cast<std::uint16_t>(address + offset);
        Write(at, byte);
        if (record.writes < record.written.size()) {
            record.written[record.writes++] = at;
        }
    } else if (end == StepEnd::Unknown) {
        writes_.reset();
        return StepEnd::Ran;
    }
    return end;
}

void Cdp1802::Advance(unsigned n, int by) {
    if (n == kUnknownX) {
        // Some register moved, which the run cannot tell: all but the
        // program counter's are unknown now.
        for (unsigned r = 0; r < 16; ++r) {
            if (r != state_.p) {
                state_.Forget(r);
            }
        }
        return;
    }
    Known8& low = state_.low[n];
    Known8& high = state_.high[n];
    if (!low.Known()) {
        // Where the low byte is not known, neither is whether it carries.
        low = {};
        high = {};
        return;
    }
    const int sum = low.value + by;
    low.value = static_cast<std::uint8_t>(sum);
    if (sum < 0 || sum > 0xFF) {
        high = high.Known() ? Known8::Of(static_cast<std::uint8_t>(high.value + (sum < 0 ? -1 : 1))) : Known8{};
    }
}

Known8 Cdp1802::XP() const {
    if (state_.x == kUnknownX || state_.p == kUnknownP) {
        return {};
    }
    return Known8::Of(static_cast<std::uint8_t>((state_.x << 4) | state_.p));
}

Known8 Cdp1802::Immediate() {
    const Known8 byte = Read(state_.Value(state_.p));
    Advance(state_.p, 1);
    return byte;
}

StepEnd Cdp1802::Address(unsigned n, std::uint16_t& address, StepRecord& record) const {
    address = state_.Value(n);
    const int unknown = std::popcount(state_.UnknownBits(n));
    if (unknown == 0) {
        return StepEnd::Ran;
    }
    if (unknown <= choiceBits_) {
        record.choose = n;
        return StepEnd::Choose;
    }
    return StepEnd::Unknown;
}

// The byte at R(n) for an instruction that reads data: unknown where the
// address is, unless a few values remain (then the run chooses).
Known8 Cdp1802::ReadData(unsigned n, StepRecord& record, StepEnd& end) {
    std::uint16_t address = 0;
    end = Address(n, address, record);
    if (end == StepEnd::Unknown) {
        end = StepEnd::Ran;
        return kUnknown;
    }
    if (end != StepEnd::Ran) {
        return kUnknown;
    }
    record.readsData = true;
    record.dataAddress = address;
    return Read(address);
}

StepEnd Cdp1802::Branch(bool taken, bool known, bool longBranch) {
    const unsigned p = state_.p;
    if (!known) {
        return StepEnd::Choose;
    }
    if (!longBranch) {
        const Known8 low = Read(state_.Value(p));
        if (!taken) {
            Advance(p, 1);
        } else {
            state_.low[p] = low;
        }
        return StepEnd::Ran;
    }
    const Known8 high = Read(state_.Value(p));
    const Known8 low = Read(static_cast<std::uint16_t>(state_.Value(p) + 1));
    if (!taken) {
        Advance(p, 2);
    } else {
        state_.high[p] = high;
        state_.low[p] = low;
    }
    return StepEnd::Ran;
}

// The condition of a branch or skip by the low nibble of its opcode (3x
// and Cx share it for Q, D = 0 and DF; 3x adds the EF lines): whether it
// holds, and whether the run knows.
bool Cdp1802::Condition(unsigned low, Schedule& schedule, bool& known, std::uint64_t step) {
    if (forced_) {
        known = true;
        const bool taken = *forced_;
        forced_.reset();
        return taken;
    }
    known = true;
    bool holds = false;
    switch (low & 7u) {
        case 0:
            holds = true;
            break;
        case 1:
            holds = state_.q;
            break;
        case 2:
            // A known 1 anywhere says D is not 0.
            known = state_.d.Known() || (state_.d.value & state_.d.mask) != 0;
            holds = state_.d.Known() && state_.d.value == 0;
            break;
        case 3:
            known = state_.df.Known();
            holds = state_.df.value != 0;
            break;
        default: {
            const std::optional<bool> line = schedule.Ef((low & 7u) - 3u, step);
            known = line.has_value();
            holds = line.value_or(false);
            break;
        }
    }
    return (low & 8u) ? !holds : holds;
}

StepEnd Cdp1802::Step(Schedule& schedule, StepRecord& record, std::uint64_t step) {
    record = {};
    if ((idle_ || schedule.Interrupt(step)) && CanWake() && !forced_) {
        idle_ = false;
        state_.t = XP();
        state_.p = 1;
        state_.x = 2;
        state_.ie = false;
        record.interrupted = true;
        return StepEnd::Ran;
    }
    const unsigned p = state_.p;
    std::uint16_t address = 0;
    if (const StepEnd end = Address(p, address, record); end != StepEnd::Ran) {
        return end;
    }
    record.address = address;
    const Known8 opcode = Read(address);
    if (!opcode.Known()) {
        // An instruction the program built, but for a few bits.
        if (std::popcount(static_cast<std::uint8_t>(~opcode.mask)) <= choiceBits_) {
            record.choose = kOpcodeByte;
            return StepEnd::Choose;
        }
        return StepEnd::Unknown;
    }
    record.opcode = opcode.value;
    Advance(p, 1);
    return Execute(opcode.value, schedule, record, step);
}

StepEnd Cdp1802::Execute(std::uint8_t opcode, Schedule& schedule, StepRecord& record, std::uint64_t step) {
    const unsigned n = opcode & 0xFu;
    switch (opcode >> 4) {
        case 0x0:
        case 0x4:
        case 0x5:
            return ExecuteMemory(opcode, record);
        case 0x1:
            Advance(n, 1);
            return StepEnd::Ran;
        case 0x2:
            Advance(n, -1);
            return StepEnd::Ran;
        case 0x3: {
            if (opcode == 0x38) {  // SKP
                Advance(state_.p, 1);
                return StepEnd::Ran;
            }
            bool known = true;
            const bool taken = Condition(n, schedule, known, step);
            return Branch(taken, known, false);
        }
        case 0x6:
            return ExecuteInputOutput(opcode, schedule, record, step);
        case 0x8:
            state_.d = state_.low[n];
            return StepEnd::Ran;
        case 0x9:
            state_.d = state_.high[n];
            return StepEnd::Ran;
        case 0xA:
            state_.low[n] = state_.d;
            return StepEnd::Ran;
        case 0xB:
            state_.high[n] = state_.d;
            return StepEnd::Ran;
        case 0xC:
            return ExecuteLong(opcode, schedule, step);
        case 0xD:
            state_.p = n;
            return StepEnd::Ran;
        case 0xE:
            state_.x = n;
            return StepEnd::Ran;
        default:
            return ExecuteControl(opcode, schedule, record, step);
    }
}

// IDL, LDN, LDA and STR.
StepEnd Cdp1802::ExecuteMemory(std::uint8_t opcode, StepRecord& record) {
    const unsigned n = opcode & 0xFu;
    if (opcode == 0x00) {
        idle_ = true;
        return StepEnd::Idle;
    }
    if ((opcode >> 4) == 0x5) {
        return Store(n, 0, state_.d, record);
    }
    StepEnd end = StepEnd::Ran;
    const Known8 byte = ReadData(n, record, end);
    if (end != StepEnd::Ran) {
        return end;
    }
    state_.d = byte;
    if ((opcode >> 4) == 0x4) {
        Advance(n, 1);
    }
    return StepEnd::Ran;
}

// IRX, OUT and INP (and the 68 prefix).
StepEnd Cdp1802::ExecuteInputOutput(std::uint8_t opcode, Schedule& schedule, StepRecord& record,
                                    std::uint64_t step) {
    const unsigned x = state_.x;
    if (opcode == 0x68) {
        return variant_ == CpuVariant::Cdp1802 ? StepEnd::Undefined : ExecutePage68(schedule, record, step);
    }
    if (opcode == 0x60) {  // IRX
        Advance(x, 1);
        return StepEnd::Ran;
    }
    if (opcode < 0x68) {  // OUT: the byte at R(X) goes out
        StepEnd end = StepEnd::Ran;
        ReadData(x, record, end);
        if (end != StepEnd::Ran) {
            return end;
        }
        Advance(x, 1);
        return StepEnd::Ran;
    }
    // INP: the byte read goes to M(R(X)) and D.
    const Known8 input = schedule.Input(opcode & 7u);
    const StepEnd end = Store(x, 0, input, record);
    if (end == StepEnd::Ran) {
        state_.d = input;
    }
    return end;
}

// Long branches and skips, NOP and LSIE.
StepEnd Cdp1802::ExecuteLong(std::uint8_t opcode, Schedule& schedule, std::uint64_t step) {
    const unsigned low = opcode & 0xFu;
    bool known = true;
    if (low == 0x4) {  // NOP
        return StepEnd::Ran;
    }
    if (low == 0xC) {  // LSIE
        if (state_.ie) {
            Advance(state_.p, 2);
        }
        return StepEnd::Ran;
    }
    if (low == 0x8) {  // LSKP
        Advance(state_.p, 2);
        return StepEnd::Ran;
    }
    if ((low & 4u) == 0) {  // C0-C3, C9-CB
        const bool taken = Condition(low & 0xBu, schedule, known, step);
        return Branch(taken, known, true);
    }
    // C5 LSNQ, C6 LSNZ, C7 LSNF, CD LSQ, CE LSZ, CF LSDF.
    const bool holds = Condition((low & 3u) | ((low & 8u) ^ 8u), schedule, known, step);
    if (!known) {
        return StepEnd::Choose;
    }
    if (holds) {
        Advance(state_.p, 2);
    }
    return StepEnd::Ran;
}

// 7x and Fx.
StepEnd Cdp1802::ExecuteControl(std::uint8_t opcode, Schedule& schedule, StepRecord& record, std::uint64_t step) {
    (void)schedule;
    (void)step;
    const unsigned x = state_.x;
    StepEnd end = StepEnd::Ran;
    switch (opcode) {
        case 0x70:    // RET
        case 0x71: {  // DIS
            const Known8 xp = ReadData(x, record, end);
            if (end != StepEnd::Ran) {
                return end;
            }
            Advance(x, 1);
            // Where the byte is not known, neither are X and P after it:
            // the run cannot fetch from there on.
            state_.x = xp.Known() ? xp.value >> 4 : kUnknownX;
            state_.p = xp.Known() ? xp.value & 0xFu : kUnknownP;
            state_.ie = opcode == 0x70;
            return StepEnd::Ran;
        }
        case 0x72:  // LDXA
            state_.d = ReadData(x, record, end);
            if (end == StepEnd::Ran) {
                Advance(x, 1);
            }
            return end;
        case 0x73:  // STXD
        case 0x78:  // SAV
            if (end = Store(x, 0, opcode == 0x73 ? state_.d : state_.t, record); end == StepEnd::Ran && opcode == 0x73) {
                Advance(x, -1);
            }
            return end;
        case 0x79: {  // MARK
            const Known8 t = XP();
            if (end = Store(2, 0, t, record); end != StepEnd::Ran) {
                return end;
            }
            state_.t = t;
            state_.x = state_.p == kUnknownP ? kUnknownX : state_.p;
            Advance(2, -1);
            return StepEnd::Ran;
        }
        case 0x7A:
        case 0x7B:
            state_.q = opcode == 0x7B;
            return StepEnd::Ran;
        case 0xF0:  // LDX
            state_.d = ReadData(x, record, end);
            return end;
        case 0xF8:  // LDI
            state_.d = Immediate();
            return StepEnd::Ran;
        default:
            break;
    }
    // The ALU, with the byte at R(X) or (7C-7F, F9-FF) the byte after; the
    // shifts (x6, xE) take none.
    const bool immediate = (opcode >> 4) == 0x7 ? (opcode & 0xCu) == 0xCu : (opcode & 0x8u) != 0;
    Known8 operand;
    if ((opcode & 0x7u) != 0x6u) {
        operand = immediate ? Immediate() : ReadData(x, record, end);
    }
    if (end == StepEnd::Ran) {
        Arithmetic(opcode, operand);
    }
    return end;
}

// OR, AND, XOR, ADD, SD, SHR, SM, SHL and their carry and immediate forms:
// the low three bits say which, 7x takes DF in.
void Cdp1802::Arithmetic(std::uint8_t opcode, Known8 operand) {
    Known8& d = state_.d;
    Known8& df = state_.df;
    const bool withCarry = (opcode >> 4) == 0x7;
    const unsigned carry = df.value & 1u;
    const bool carryKnown = !withCarry || df.Known();
    const unsigned borrow = withCarry ? 1u - carry : 0u;
    const bool known = d.Known() && operand.Known() && carryKnown;
    unsigned result = 0;
    bool out = false;
    switch (opcode & 0x7u) {
        case 1:
            d = Or(d, operand);
            return;
        case 2:
            d = And(d, operand);
            return;
        case 3:
            d = Xor(d, operand);
            return;
        case 6: {  // SHR, SHRC (x6); SHL, SHLC (xE)
            const bool left = (opcode & 0x8u) != 0;
            const std::uint8_t edge = left ? 0x80 : 0x01;
            const Known8 shiftedOut = Known8::Flag((d.value & edge) != 0, (d.mask & edge) != 0);
            const Known8 in = withCarry ? Known8::Flag(carry != 0, df.Known()) : Known8::Of(0);
            if (left) {
                d = {static_cast<std::uint8_t>((unsigned{d.value} << 1) | (in.value & 1u)),
                     static_cast<std::uint8_t>((unsigned{d.mask} << 1) | (in.Known() ? 1u : 0u))};
            } else {
                d = {static_cast<std::uint8_t>((unsigned{d.value} >> 1) | ((in.value & 1u) << 7)),
                     static_cast<std::uint8_t>((unsigned{d.mask} >> 1) | (in.Known() ? 0x80u : 0u))};
            }
            df = shiftedOut;
            return;
        }
        case 4:  // ADD, ADC
            result = d.value + operand.value + (withCarry ? carry : 0u);
            out = result > 0xFF;
            break;
        case 5:  // SD, SDB: the byte minus D
            result = operand.value - d.value - borrow;
            out = operand.value >= d.value + borrow;
            break;
        default:  // 7: SM, SMB: D minus the byte
            result = d.value - operand.value - borrow;
            out = d.value >= operand.value + borrow;
            break;
    }
    d = known ? Known8::Of(static_cast<std::uint8_t>(result)) : kUnknown;
    df = Known8::Flag(out, known);
}

}  // namespace tarnwick
