#include "machine_state.h"

#include <algorithm>
#include <bit>

#include "isa/conventions.h"

namespace tarnwick {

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

// The bits all of values share.
Known8 CommonOf(const std::uint8_t* values, std::size_t count) {
    std::uint8_t all = 0xFF;
    std::uint8_t any = 0;
    for (std::size_t k = 0; k < count; ++k) {
        all = static_cast<std::uint8_t>(all & values[k]);
        any = static_cast<std::uint8_t>(any | values[k]);
    }
    const auto mask = static_cast<std::uint8_t>(~(all ^ any));
    return {static_cast<std::uint8_t>(all & mask), mask};
}

// The values an instruction runs once for, at most.
constexpr std::size_t kCombinations = 64;

// The unknown bits of a half whose values can be counted through.
constexpr int kCountedBits = std::bit_width(kValuesPerRegister) - 1;

}  // namespace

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
    ClearRegisterSets(n);
    high_[n] = Known8::Of(static_cast<std::uint8_t>(value >> 8));
    low_[n] = Known8::Of(static_cast<std::uint8_t>(value & 0xFF));
}

void MachineState::Unset(unsigned n) {
    ClearRegisterSets(n);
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

void MachineState::ApplyOne(const InstructionFacts& facts, std::uint16_t address, LoadedMemory& memory,
                            CpuVariant variant) {
    Cdp1802 cpu(memory, variant);
    cpu.SetChoiceBits(0);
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
    // A read of the byte last stored through the register it reads
    // through sees that byte, wherever the register points: the run reads
    // it from a scratch address of its own, and the register is as it was.
    const std::optional<unsigned> xBefore = x_;
    const auto at = static_cast<unsigned>(stored_.reg);
    const bool readsStored = stored_.reg >= 0 && stored_.offset == 0 && !facts.page68 &&
                             facts.write == MemoryWrite::None && p_ != at &&
                             ((facts.memory == MemoryAt::N && (facts.number & 0xFu) == at) ||
                              (facts.memory == MemoryAt::X && x_ == at));
    constexpr std::uint16_t kScratch = 0xFFFF;
    if (readsStored) {
        run.Set(at, kScratch);
        cpu.Know(kScratch, stored_.byte);
    }
    Schedule world(kUnknownWorld);
    StepRecord record;
    const StepEnd end = cpu.Step(world, record, 0);
    if (readsStored) {
        run.high[at] = high_[at];
        run.low[at] = low_[at];
    }
    if (end != StepEnd::Ran && end != StepEnd::Idle) {
        // It depends on what the path does not know: an opcode the program
        // may have written, an address for the 68 page's return.
        Forget();
        if (end == StepEnd::Unknown && !cpu.Read(address).Known()) {
            x_.reset();  // whatever instruction it is, it may set X
        }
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
    NoteStored(facts, xBefore);
    const bool branches = facts.flow == Flow::Jump || facts.flow == Flow::Branch || facts.flow == Flow::Skip ||
                          facts.flow == Flow::MaybeSkip || facts.flow == Flow::Call;
    if (p_ && branches) {
        // Whichever way a branch or skip goes, the walk sets where.
        Set(*p_, static_cast<std::uint16_t>(address + facts.length));
    }
}

void MachineState::NoteStored(const InstructionFacts& facts, std::optional<unsigned> x) {
    const unsigned n = facts.number & 0xFu;
    if (facts.page68 || facts.change == RegisterChange::Unknown) {
        stored_ = {};  // it stores or moves registers in ways not followed here
        return;
    }
    if (facts.write == MemoryWrite::DAtN) {
        stored_ = {static_cast<std::int8_t>(n), 0, d_};
        return;
    }
    if (facts.write == MemoryWrite::DAtX) {
        // STXD: at R(X), which then steps down past it.
        stored_ = x ? Stored{static_cast<std::int8_t>(*x), 1, d_} : Stored{};
        return;
    }
    if (facts.write != MemoryWrite::None) {
        stored_ = {};  // another byte stored (T, the input): perhaps over it
        return;
    }
    if (stored_.reg < 0) {
        return;
    }
    const auto at = static_cast<unsigned>(stored_.reg);
    int step = 0;
    switch (facts.change) {
        case RegisterChange::Increment:
            step = n == at ? 1 : 0;
            break;
        case RegisterChange::Decrement:
            step = n == at ? -1 : 0;
            break;
        case RegisterChange::PutLow:
        case RegisterChange::PutHigh:
        case RegisterChange::LoadWord:
            if (n == at) {
                stored_ = {};
                return;
            }
            break;
        case RegisterChange::XUp:
        case RegisterChange::ReturnXP:
        case RegisterChange::XDown:
            if (!x) {
                stored_ = {};
                return;
            }
            step = *x != at ? 0 : facts.change == RegisterChange::XDown ? -1 : 1;
            break;
        default:
            break;
    }
    constexpr int kFarthest = 8;  // a few bytes of a stack frame
    const int offset = stored_.offset - step;
    if (offset < -kFarthest || offset > kFarthest) {
        stored_ = {};
    } else {
        stored_.offset = static_cast<std::int8_t>(offset);
    }
}

std::vector<std::uint8_t> MachineState::SetAt(std::size_t slot) const {
    if (!sets_ || (*sets_)[slot].count == 0) {
        return {};
    }
    const ValueSet& set = (*sets_)[slot];
    return {set.values.begin(), set.values.begin() + set.count};
}

std::vector<std::uint8_t> MachineState::Exact(std::size_t slot) const {
    if (std::vector<std::uint8_t> few = SetAt(slot); !few.empty()) {
        return few;
    }
    const Known8 bits = Bits(slot);
    return bits.Known() ? std::vector<std::uint8_t>{bits.value} : std::vector<std::uint8_t>{};
}

void MachineState::PutValues(std::size_t slot, const std::vector<std::uint8_t>& given) {
    std::vector<std::uint8_t> values = given;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    ClearSet(slot);
    Known8& bits = Bits(slot);
    if (values.empty()) {
        bits = {};
        return;
    }
    bits = CommonOf(values.data(), values.size());
    if (values.size() == 1 || values.size() > kValuesPerRegister) {
        return;
    }
    ValueSet& set = (*Own())[slot];
    std::copy(values.begin(), values.end(), set.values.begin());
    set.count = static_cast<std::uint8_t>(values.size());
}

MachineState::ValueSets* MachineState::Own() {
    if (!sets_) {
        sets_ = std::make_shared<ValueSets>();
    } else if (sets_.use_count() > 1) {
        sets_ = std::make_shared<ValueSets>(*sets_);  // shared with a copy of this state: a copy of its own
    }
    return sets_.get();
}

void MachineState::ClearSet(std::size_t slot) {
    if (!sets_ || (*sets_)[slot].count == 0) {
        return;
    }
    ValueSets& sets = *Own();
    sets[slot].count = 0;
    if (std::none_of(sets.begin(), sets.end(), [](const ValueSet& set) { return set.count != 0; })) {
        sets_.reset();
    }
}

std::vector<std::uint16_t> MachineState::Values(unsigned n) const {
    const std::vector<std::uint8_t> high = Exact(n);
    const std::vector<std::uint8_t> low = Exact(16 + n);
    const std::size_t count = high.size() * low.size();
    if (count < 2 || count > kValuesPerRegister) {
        return {};
    }
    std::vector<std::uint16_t> values;
    for (const std::uint8_t h : high) {
        for (const std::uint8_t l : low) {
            values.push_back(static_cast<std::uint16_t>((h << 8) | l));
        }
    }
    return values;
}

void MachineState::Apply(const InstructionFacts& facts, std::uint16_t address, LoadedMemory& memory,
                         CpuVariant variant) {
    Step(facts, address, memory, variant);
    // What the instruction leaves in D with a few bits unknown (ANI 0FH of
    // a byte it read, a shift of that) is each value those bits can make.
    const auto unknown = static_cast<std::uint8_t>(~d_.mask);
    if (unknown != 0 && std::popcount(unknown) <= kCountedBits && DValues().empty()) {
        std::vector<std::uint8_t> values;
        EachValue(d_, [&](std::uint8_t value) { values.push_back(value); });
        PutValues(kDSlot, values);
    }
}

void MachineState::Step(const InstructionFacts& facts, std::uint16_t address, LoadedMemory& memory,
                        CpuVariant variant) {
    if (!sets_) {
        ApplyOne(facts, address, memory, variant);
        return;
    }
    // The instruction runs once for each of the few values of what it
    // reads (D, R(N), R(X), the stack's R2 for MARK), and what comes of
    // each is joined.
    const unsigned n = facts.number & 0xFu;
    const std::size_t stack = facts.change == RegisterChange::Mark ? conventions::kStackPointer : n;
    // D only where the instruction reads it; one that only puts a value
    // there (LDI, GLO, LDN) makes D that value whatever it held.
    const bool readsD = facts.page68 || facts.write == MemoryWrite::DAtN || facts.write == MemoryWrite::DAtX ||
                        facts.change == RegisterChange::PutLow ||
                        facts.change == RegisterChange::PutHigh ||
                        (facts.d != DValue::Keep && facts.d != DValue::Byte && facts.d != DValue::Low &&
                         facts.d != DValue::High && facts.d != DValue::Memory && facts.d != DValue::MemoryX);
    std::vector<std::size_t> inputs;
    std::size_t combinations = 1;
    for (const std::size_t slot : {readsD ? kDSlot : std::size_t{n}, std::size_t{n}, std::size_t{16 + n},
                                   std::size_t{x_.value_or(n)}, std::size_t{16 + x_.value_or(n)}, stack,
                                   16 + stack}) {
        if ((*sets_)[slot].count != 0 && std::find(inputs.begin(), inputs.end(), slot) == inputs.end()) {
            inputs.push_back(slot);
            combinations *= (*sets_)[slot].count;
        }
    }
    if (combinations > kCombinations) {
        for (const std::size_t slot : inputs) {
            ClearSet(slot);  // its bits stay
        }
        inputs.clear();
        combinations = 1;
    }
    // The slots with a few values the instruction does not read: each run
    // holds the first of them there, and where every run leaves it so, the
    // instruction did not touch it and it keeps them all.
    // D is among them only where the instruction leaves it as it was; where
    // it neither reads nor keeps D, what D held does not matter.
    std::vector<std::size_t> others;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        if (sets_ && (*sets_)[slot].count != 0 && std::find(inputs.begin(), inputs.end(), slot) == inputs.end() &&
            (slot != kDSlot || facts.d == DValue::Keep)) {
            others.push_back(slot);
        }
    }
    // LDA through a register that holds one of a few addresses (an entry of
    // a table, made from an index) reads each entry's next byte after it:
    // the register holds each address one on, not a counter of a loop.
    const std::vector<std::uint16_t> entries =
        facts.change == RegisterChange::Increment && facts.d == DValue::Memory && !facts.page68 && p_ != n
            ? Values(n)
            : std::vector<std::uint16_t>{};
    const std::shared_ptr<ValueSets> sets = sets_;  // held: what the runs below start from
    std::vector<bool> untouched(others.size(), true);
    std::optional<MachineState> joined;
    for (std::size_t k = 0; k < combinations; ++k) {
        MachineState one = *this;
        one.sets_.reset();
        std::size_t rest = k;
        for (const std::size_t slot : inputs) {
            const ValueSet& set = (*sets)[slot];
            one.Bits(slot) = Known8::Of(set.values[rest % set.count]);
            rest /= set.count;
        }
        for (const std::size_t slot : others) {
            one.Bits(slot) = Known8::Of((*sets)[slot].values[0]);
        }
        one.ApplyOne(facts, address, memory, variant);
        for (std::size_t k2 = 0; k2 < others.size(); ++k2) {
            untouched[k2] = untouched[k2] && one.Bits(others[k2]) == Known8::Of((*sets)[others[k2]].values[0]);
        }
        if (!joined) {
            joined = std::move(one);
        } else {
            joined->Join(one);
        }
    }
    const auto withValues = sets ? static_cast<std::size_t>(std::count_if(
                                       sets->begin(), sets->end(), [](const ValueSet& set) { return set.count != 0; }))
                                 : 0;
    if (inputs.empty() && !joined->sets_ && others.size() == withValues &&
        std::all_of(untouched.begin(), untouched.end(), [](bool u) { return u; })) {
        // The instruction read and wrote none of them (the common case):
        // they stand as they were.
        for (const std::size_t slot : others) {
            joined->Bits(slot) = Bits(slot);
        }
        joined->sets_ = sets;
    } else {
        for (std::size_t k = 0; k < others.size(); ++k) {
            if (untouched[k]) {
                const ValueSet& set = (*sets)[others[k]];
                joined->PutValues(others[k], {set.values.begin(), set.values.begin() + set.count});
            }
        }
    }
    *this = std::move(*joined);
    if (!entries.empty()) {
        std::vector<std::uint8_t> highs;
        std::vector<std::uint8_t> lows;
        for (const std::uint16_t entry : entries) {
            const auto next = static_cast<std::uint16_t>(entry + 1);
            highs.push_back(static_cast<std::uint8_t>(next >> 8));
            lows.push_back(static_cast<std::uint8_t>(next));
        }
        PutValues(n, highs);
        PutValues(16 + n, lows);
    }
}

void MachineState::Join(const MachineState& other) {
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const bool few = (sets_ && (*sets_)[slot].count != 0) || (other.sets_ && (*other.sets_)[slot].count != 0);
        const Known8 mine = Bits(slot);
        const Known8 theirs = other.Bits(slot);
        if (!few) {
            // One value each: both, where they differ; else what both know.
            if (mine.Known() && theirs.Known() && mine.value != theirs.value) {
                PutValues(slot, {mine.value, theirs.value});
            } else {
                Bits(slot) = Common(mine, theirs);
            }
            continue;
        }
        std::vector<std::uint8_t> values = Exact(slot);
        const std::vector<std::uint8_t> added = other.Exact(slot);
        if (!values.empty() && !added.empty()) {
            if (values != added) {
                values.insert(values.end(), added.begin(), added.end());
                PutValues(slot, values);
            }
        } else {
            ClearSet(slot);
            Bits(slot) = Common(mine, theirs);
        }
    }
    df_ = Common(df_, other.df_);
    if (p_ != other.p_) {
        p_.reset();
    }
    if (x_ != other.x_) {
        x_.reset();
    }
    MeetStored(other);
}

void MachineState::MeetStored(const MachineState& other) {
    if (stored_.reg != other.stored_.reg || stored_.offset != other.stored_.offset) {
        stored_ = {};
    } else {
        stored_.byte = Common(stored_.byte, other.stored_.byte);
    }
}

bool operator==(const MachineState& a, const MachineState& b) {
    if (a.d_ != b.d_ || a.df_ != b.df_ || a.high_ != b.high_ || a.low_ != b.low_ || a.x_ != b.x_ || a.p_ != b.p_ ||
        a.stored_ != b.stored_) {
        return false;
    }
    if (!a.sets_ && !b.sets_) {
        return true;
    }
    for (std::size_t slot = 0; slot < MachineState::kSlots; ++slot) {
        if (a.SetAt(slot) != b.SetAt(slot)) {
            return false;
        }
    }
    return true;
}

void MachineState::Meet(const MachineState& other) {
    sets_.reset();  // what both know, as bits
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
    MeetStored(other);
}

bool MachineState::Within(const MachineState& other) const {
    const auto within = [](const auto& mine, const auto& theirs) { return !mine || mine == theirs; };
    if (!within(x_, other.x_) || !within(p_, other.p_) || !BitsWithin(df_, other.df_)) {
        return false;
    }
    // The byte last stored is no knowledge that keeps states apart: paths
    // that differ only in it would fill the states kept at an instruction
    // (a program pushes bytes everywhere), and which of them came first
    // would decide more of the result.
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const bool few = (sets_ && (*sets_)[slot].count != 0) || (other.sets_ && (*other.sets_)[slot].count != 0);
        if (!few) {
            if (!BitsWithin(Bits(slot), other.Bits(slot))) {
                return false;
            }
            continue;
        }
        // Every value other can hold there this can hold too.
        const std::vector<std::uint8_t> mine = Exact(slot);
        const std::vector<std::uint8_t> theirs = other.Exact(slot);
        if (theirs.empty()) {
            return false;  // other knows only bits there, this a few values
        }
        const Known8 bits = Bits(slot);
        for (const std::uint8_t value : theirs) {
            const bool held = mine.empty() ? ((value ^ bits.value) & bits.mask) == 0
                                           : std::find(mine.begin(), mine.end(), value) != mine.end();
            if (!held) {
                return false;
            }
        }
    }
    return true;
}

void MachineState::CopyRegisters(std::uint16_t mask, const MachineState& other) {
    if (stored_.reg >= 0 && (mask & conventions::RegisterBit(static_cast<unsigned>(stored_.reg))) != 0) {
        stored_ = {};
    }
    for (unsigned r = 0; r < 16; ++r) {
        if (mask & conventions::RegisterBit(r)) {
            ClearRegisterSets(r);
            high_[r] = other.high_[r];
            low_[r] = other.low_[r];
            for (const bool high : {true, false}) {
                if (const std::vector<std::uint8_t> few = other.HalfValues(r, high); !few.empty()) {
                    SetHalfValues(r, high, few);
                }
            }
        }
    }
}

void MachineState::ForgetRegisters(std::uint16_t mask) {
    for (unsigned r = 0; r < 16; ++r) {
        if (mask & conventions::RegisterBit(r)) {
            Unset(r);
        }
    }
    ClearSet(kDSlot);
    d_ = {};
    df_ = {};
    x_.reset();
    stored_ = {};
}

void MachineState::Forget() {
    const std::optional<unsigned> p = p_;
    const std::optional<unsigned> x = x_;
    *this = MachineState();
    p_ = p;
    x_ = x;
}

}  // namespace tarnwick
