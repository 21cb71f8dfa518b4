#include "code_trace.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace tarnwick {

namespace {

// What the trace knows of D and the registers along one straight path: enough
// to see LDI hi / PHI Rn / LDI lo / PLO Rn (or RLDI) put an address in Rn.
class RegisterState {
public:
    std::optional<std::uint16_t> Value(unsigned n) const {
        if (!high_[n] || !low_[n]) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>((*high_[n] << 8) | *low_[n]);
    }

    // After an instruction, by what the opcode tables say it does; read
    // gives a byte of the image at an address, where it is loaded.
    template <typename Read>
    void Apply(const InstructionFacts& facts, Read&& read) {
        const unsigned n = facts.number & 0xFu;
        const auto memory = [&](std::optional<std::uint16_t> address) -> std::optional<std::uint8_t> {
            return address ? read(*address) : std::nullopt;
        };
        const auto with = [&](auto operation) -> std::optional<std::uint8_t> {
            if (!d_) {
                return std::nullopt;
            }
            return static_cast<std::uint8_t>(operation(*d_, static_cast<std::uint8_t>(facts.value)));
        };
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
                d_ = memory(Value(n));
                break;
            case DValue::MemoryX:
                d_ = x_ ? memory(Value(*x_)) : std::nullopt;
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
        switch (facts.change) {
            case RegisterChange::None:
            case RegisterChange::SetP:  // the trace itself follows P
                break;
            // A path is followed once, not round its loops, so a register
            // that counts is not known after it.
            case RegisterChange::Increment:
            case RegisterChange::Decrement:
                if (p_ == n) {  // the program counter, known at every step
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
            case RegisterChange::Mark:  // R2 moves and X becomes P
                Unset(2);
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

    // The program counter's register holds the address of the next byte the
    // program fetches.
    void SetProgramCounterValue(std::uint16_t address) {
        if (p_) {
            Set(*p_, address);
        }
    }

    // Forgets all but where the program counter and X are.
    void Forget() {
        const std::optional<unsigned> p = p_;
        const std::optional<unsigned> x = x_;
        *this = RegisterState();
        p_ = p;
        x_ = x;
    }

    // The state after a reset: P and X are R0.
    static RegisterState AfterReset() {
        RegisterState state;
        state.p_ = 0;
        state.x_ = 0;
        return state;
    }

    std::optional<unsigned> ProgramCounter() const { return p_; }
    void SetProgramCounter(unsigned n) { p_ = n; }
    void SetX(unsigned n) { x_ = n; }

    // X and P are the same register: instructions that read and advance R(X)
    // take their byte from the program.
    bool XIsP() const { return x_ && p_ && *x_ == *p_; }

private:
    void Set(unsigned n, std::uint16_t value) {
        high_[n] = static_cast<std::uint8_t>(value >> 8);
        low_[n] = static_cast<std::uint8_t>(value & 0xFF);
    }

    void Unset(unsigned n) {
        high_[n].reset();
        low_[n].reset();
    }

    void UnsetX() {
        if (x_) {
            Unset(*x_);
        } else {
            const std::optional<std::uint8_t> d = d_;
            Forget();
            d_ = d;
        }
    }

    void Step(unsigned n, int by) {
        if (const std::optional<std::uint16_t> value = Value(n)) {
            Set(n, static_cast<std::uint16_t>(*value + by));
        } else {
            high_[n].reset();
            low_[n].reset();
        }
    }

    void StepX(int by) {
        if (x_) {
            Step(*x_, by);
        } else {
            const std::optional<std::uint8_t> d = d_;
            Forget();
            d_ = d;
        }
    }

    std::optional<std::uint8_t> d_;
    std::array<std::optional<std::uint8_t>, 16> high_{};
    std::array<std::optional<std::uint8_t>, 16> low_{};
    std::optional<unsigned> x_;
    std::optional<unsigned> p_;
};

class Tracer {
public:
    explicit Tracer(const TraceInput& input)
        : input_(input), loaded_(LoadedLength(), false), runEnd_(loaded_.size(), 0) {
        for (const ImageRun& run : input.runs) {
            std::fill(loaded_.begin() + run.start, loaded_.begin() + run.end, true);
            std::fill(runEnd_.begin() + run.start, runEnd_.begin() + run.end, run.end);
        }
        result_.roles.assign(loaded_.size(), ByteRole::Unknown);
        result_.cutOff.assign(loaded_.size(), false);
    }

    TraceResult Run() {
        const InfoFile& info = input_.info;
        for (const AddressRange& range : info.data) {
            Declare(range, ByteRole::Data);
        }
        for (const AddressRange& range : info.text) {
            Declare(range, ByteRole::Text);
        }
        for (const AddressRange& range : info.tables) {
            Table(range);
        }
        for (const AddressRange& range : info.code) {
            Entry(PositionOf(range.first));
        }
        for (const std::uint16_t address : info.entries) {
            Entry(PositionOf(address));
        }
        for (const std::uint16_t address : input_.entries) {
            Entry(PositionOf(address));
        }
        if (!input_.runs.empty() && input_.firstByteIsEntry) {
            // Memory at address 0000 starts where a reset starts. Followed
            // first (work is taken from the back), so the code it shares
            // with other entries is traced with what the reset state knows.
            const bool reset = input_.origin == 0 && input_.runs.front().start == 0;
            Entry(input_.runs.front().start, reset ? RegisterState::AfterReset() : RegisterState());
        }
        while (!work_.empty()) {
            const auto [position, registers] = work_.back();
            work_.pop_back();
            Follow(position, registers);
        }
        return std::move(result_);
    }

private:
    std::size_t LoadedLength() const {
        std::int32_t length = 0;
        for (const ImageRun& run : input_.runs) {
            length = std::max(length, run.end);
        }
        return static_cast<std::size_t>(length);
    }

    // A byte of the image at an address, where it is loaded.
    std::optional<std::uint8_t> LoadedByte(std::uint16_t at) const {
        const std::int32_t position = PositionOf(at);
        if (!Loaded(position)) {
            return std::nullopt;
        }
        return input_.image[static_cast<std::size_t>(position)];
    }

    std::int32_t PositionOf(std::uint16_t address) const {
        return static_cast<std::int32_t>(address) - input_.origin;
    }

    std::uint16_t AddressOf(std::int32_t position) const {
        return static_cast<std::uint16_t>(input_.origin + position);
    }

    bool Loaded(std::int32_t position) const {
        return position >= 0 && static_cast<std::size_t>(position) < loaded_.size() &&
               loaded_[static_cast<std::size_t>(position)];
    }

    ByteRole& RoleAt(std::int32_t position) { return result_.roles[static_cast<std::size_t>(position)]; }

    // A free byte: loaded and claimed by nothing yet.
    bool Free(std::int32_t position) { return Loaded(position) && RoleAt(position) == ByteRole::Unknown; }

    // Claims a loaded byte for role: true when it was free or already has
    // that role (a path that comes by again agrees with the first).
    bool Claim(std::int32_t position, ByteRole role) {
        if (!Loaded(position)) {
            return false;
        }
        ByteRole& current = RoleAt(position);
        if (current == ByteRole::Unknown) {
            current = role;
        }
        return current == role;
    }

    void Declare(const AddressRange& range, ByteRole role) {
        for (std::int32_t position = PositionOf(range.first); position <= PositionOf(range.last); ++position) {
            if (Loaded(position)) {
                RoleAt(position) = role;
            }
        }
    }

    // Code starts at position; the registers hold what the path there knew,
    // which the first path to arrive passes on.
    void Entry(std::int32_t position, const RegisterState& registers = {}) {
        if (Loaded(position)) {
            result_.targets[position];
            work_.push_back({position, registers});
        }
    }

    // A code address that the byte(s) at from refer to.
    void Target(std::uint16_t address, std::uint16_t from, const RegisterState& registers = {}) {
        const std::int32_t position = PositionOf(address);
        if (Loaded(position)) {
            result_.targets[position].push_back(from);
            work_.push_back({position, registers});
        }
    }

    // Claims a two-byte code address at position; false when it is not free.
    bool AddressWord(std::int32_t position) {
        const bool agrees = (Free(position) || RoleAt(position) == ByteRole::AddressHigh) &&
                            Loaded(position + 1) &&
                            (Free(position + 1) || RoleAt(position + 1) == ByteRole::AddressLow);
        if (!agrees) {
            return false;
        }
        RoleAt(position) = ByteRole::AddressHigh;
        RoleAt(position + 1) = ByteRole::AddressLow;
        const ByteImage& image = input_.image;
        const auto p = static_cast<std::size_t>(position);
        Target(static_cast<std::uint16_t>((image[p] << 8) | image[p + 1]), AddressOf(position));
        return true;
    }

    void Table(const AddressRange& range) {
        for (std::int32_t position = PositionOf(range.first); position < PositionOf(range.last);
             position += 2) {
            AddressWord(position);
        }
    }

    // The info file's arguments of the routine at an address, or of the
    // calls through register n.
    const InlineArguments* CallAt(std::uint16_t routine) const {
        for (const InlineArguments& call : input_.info.calls) {
            if (!call.viaRegister && call.routine == routine) {
                return &call;
            }
        }
        return nullptr;
    }

    const InlineArguments* CallThrough(unsigned n) const {
        for (const InlineArguments& call : input_.info.calls) {
            if (call.viaRegister == n) {
                return &call;
            }
        }
        return nullptr;
    }

    // Claims the arguments a call takes after it, from position on; returns
    // the position after them.
    std::int32_t Arguments(const InlineArguments* call, std::int32_t position) {
        if (call == nullptr) {
            return position;
        }
        if (call->kind == InlineArguments::Kind::Bytes) {
            for (unsigned i = 0; i < call->count && Claim(position, ByteRole::Argument); ++i) {
                ++position;
            }
            return position;
        }
        while (Claim(position, ByteRole::Text)) {
            if (input_.image[static_cast<std::size_t>(position++)] == 0) {
                break;
            }
        }
        return position;
    }

    // The end of a declared code range holding position, if any.
    std::optional<std::int32_t> CodeRangeEnd(std::int32_t position) const {
        for (const AddressRange& range : input_.info.code) {
            if (position >= PositionOf(range.first) && position <= PositionOf(range.last)) {
                return PositionOf(range.last);
            }
        }
        return std::nullopt;
    }

    // Lists instructions from position on, along the path, until it ends or
    // meets bytes already claimed.
    void Follow(std::int32_t position, RegisterState registers) {
        while (Free(position)) {
            const DecodedInstruction record =
                DecodeInstruction(input_.image, position, input_.origin, input_.set);
            const InstructionFacts& facts = record.facts;
            if (facts.name.empty()) {
                return;  // an undefined 68: not code
            }
            const std::int32_t end = position + facts.length;
            const std::int32_t runEnd = runEnd_[static_cast<std::size_t>(position)];
            for (std::int32_t byte = position + 1; byte < std::min(end, runEnd); ++byte) {
                if (!Free(byte)) {
                    return;  // it would overlap something already claimed
                }
            }
            RoleAt(position) = ByteRole::Opcode;
            for (std::int32_t byte = position + 1; byte < std::min(end, runEnd); ++byte) {
                RoleAt(byte) = ByteRole::Operand;
            }
            if (end > runEnd) {
                result_.cutOff[static_cast<std::size_t>(position)] = true;
                return;
            }
            const std::uint16_t address = AddressOf(position);
            const std::uint8_t opcode = input_.image[static_cast<std::size_t>(position)];
            const bool xIsP = registers.XIsP();
            const RegisterState before = registers;
            registers.SetProgramCounterValue(AddressOf(end));
            registers.Apply(facts, [&](std::uint16_t at) { return LoadedByte(at); });
            if (const std::optional<unsigned> p = registers.ProgramCounter();
                p && WritesRegister(facts, *p) && registers.Value(*p) != AddressOf(end)) {
                // The instruction moved the program counter itself: the path
                // goes on where it now points, if the trace knows where.
                if (const std::optional<std::uint16_t> to = registers.Value(*p)) {
                    Entry(PositionOf(*to), registers);
                }
                return;
            }
            StandardRoutines(before, registers);
            if (xIsP && !facts.page68) {
                const ProgramByte byte = FromProgram(opcode, end, registers);
                if (byte.effect == ProgramByte::Effect::Ends) {
                    return;
                }
                if (byte.effect == ProgramByte::Effect::GoesOn) {
                    position = byte.next;
                    continue;
                }
            }
            std::optional<std::int32_t> next = end;
            switch (facts.flow) {
                case Flow::Next:
                    break;
                case Flow::Jump:
                    Target(facts.value, address, registers);
                    next.reset();
                    break;
                case Flow::Branch:
                    Target(facts.value, address, registers);
                    break;
                case Flow::Skip:
                    next = end + facts.skipped;
                    break;
                case Flow::MaybeSkip:
                    Entry(end + facts.skipped, registers);
                    break;
                case Flow::Call:
                    Target(facts.value, address);
                    registers.Forget();
                    break;
                case Flow::SetProgramCounter:
                    next = ProgramCounterSet(facts.number, registers, end);
                    registers.Forget();
                    break;
                case Flow::End:
                    next.reset();
                    break;
            }
            if (!next) {
                // A declared code range goes on past a path's end.
                const std::optional<std::int32_t> rangeEnd = CodeRangeEnd(position);
                if (!rangeEnd || end > *rangeEnd) {
                    return;
                }
                next = end;
                registers.Forget();
            }
            position = *next;
        }
    }

    // Whether the instruction writes register n itself.
    static bool WritesRegister(const InstructionFacts& facts, unsigned n) {
        switch (facts.change) {
            case RegisterChange::Increment:
            case RegisterChange::Decrement:
            case RegisterChange::PutLow:
            case RegisterChange::PutHigh:
            case RegisterChange::LoadWord:
                return (facts.number & 0xFu) == n;
            default:
                return false;
        }
    }

    // With X equal to P, OUT and LDXA take their byte from the program, and
    // RET and DIS take the new X and P from it: the path goes on after that
    // byte, or (P changing) where the new program counter points. Nothing
    // for other instructions.
    struct ProgramByte {
        enum class Effect { None, Ends, GoesOn } effect = Effect::None;
        std::int32_t next = 0;
    };

    ProgramByte FromProgram(std::uint8_t opcode, std::int32_t end, RegisterState& registers) {
        const bool output = opcode > 0x60 && opcode < 0x68;
        const bool returns = opcode == 0x70 || opcode == 0x71;
        if (!output && opcode != 0x72 && !returns) {
            return {};
        }
        if (!Claim(end, ByteRole::Argument)) {
            return {ProgramByte::Effect::Ends};
        }
        if (!returns) {
            return {ProgramByte::Effect::GoesOn, end + 1};
        }
        const std::uint8_t xp = input_.image[static_cast<std::size_t>(end)];
        registers.SetX(xp >> 4);
        if ((xp & 0xFu) == registers.ProgramCounter()) {
            return {ProgramByte::Effect::GoesOn, end + 1};
        }
        if (const std::optional<std::uint16_t> value = registers.Value(xp & 0xFu)) {
            RegisterState there = registers;
            there.SetProgramCounter(xp & 0xFu);
            Entry(PositionOf(*value), there);
        }
        return {ProgramByte::Effect::Ends};
    }

    // The routines of the standard call and return are code wherever the
    // path puts their addresses in the call and return registers: looked at
    // when an instruction has changed one of them, not after every one.
    void StandardRoutines(const RegisterState& before, const RegisterState& after) {
        for (const std::optional<std::uint8_t> n : {input_.info.callRegister, input_.info.returnRegister}) {
            if (!n) {
                continue;
            }
            const std::optional<std::uint16_t> value = after.Value(*n);
            if (value && value != before.Value(*n)) {
                Entry(PositionOf(*value));
            }
        }
    }

    // SEP n at end - 1: a standard call goes on after its inline address and
    // arguments; a return or any other SEP ends the path. Where the trace
    // knows the address in register n, code starts there.
    std::optional<std::int32_t> ProgramCounterSet(unsigned n, const RegisterState& registers,
                                                  std::int32_t end) {
        if (const std::optional<std::uint16_t> value = registers.Value(n)) {
            RegisterState there = registers;
            there.SetProgramCounter(n);
            Entry(PositionOf(*value), there);
        }
        if (const InlineArguments* call = CallThrough(n)) {
            return Arguments(call, end);
        }
        if (n != input_.info.callRegister || !AddressWord(end)) {
            return std::nullopt;
        }
        const ByteImage& image = input_.image;
        const auto p = static_cast<std::size_t>(end);
        const auto routine = static_cast<std::uint16_t>((image[p] << 8) | image[p + 1]);
        return Arguments(CallAt(routine), end + 2);
    }

    const TraceInput& input_;
    std::vector<bool> loaded_;
    std::vector<std::int32_t> runEnd_;
    struct Work {
        std::int32_t position;
        RegisterState registers;
    };
    std::vector<Work> work_;
    TraceResult result_;
};

}  // namespace

TraceResult TraceCode(const TraceInput& input) {
    return Tracer(input).Run();
}

}  // namespace tarnwick
