#include "code_trace.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {

// What the trace knows of D and the registers along one straight path: enough
// to see LDI hi / PHI Rn / LDI lo / PLO Rn (or RLDI) put an address in Rn.
// Whether an instruction sets the register it names (INC, DEC, LDA, PLO,
// PHI, RLDI).
constexpr bool ChangesRegisterN(RegisterChange change) {
    switch (change) {
        case RegisterChange::Increment:
        case RegisterChange::Decrement:
        case RegisterChange::PutLow:
        case RegisterChange::PutHigh:
        case RegisterChange::LoadWord:
            return true;
        default:
            return false;
    }
}

// A routine being followed from one call: the register its caller runs with
// (the routine returns by SEP of it) and how far the routine has moved that
// register past the call, reading the bytes after it.
// Where a call's own program counter is unknown, the routine's return
// tells it: the SEP of a register the routine did not set.
constexpr unsigned kUnknownCaller = 16;

struct Frame {
    std::int32_t entry = 0;          // the routine's position
    unsigned p = 0;                  // its program counter
    unsigned caller = 0;             // the caller's program counter, SEP of which returns;
                                     // kUnknownCaller where the caller's P is not known
    unsigned returnedBy = 0;         // the register whose SEP came back (the caller's P)
    unsigned pointer = 0;            // the register the routine reads its arguments through
    bool standard = false;           // called by the standard call
    bool marked = false;             // called after MARK: returns by RET or DIS
    std::optional<unsigned> callerX; // X when the caller marked
    std::uint16_t continuation = 0;  // the address after the caller's SEP
    int advanced = 0;                // bytes the routine has read after the call
    std::int32_t lastRead = -1;      // where it last read one
    std::int32_t afterRead = -1;     // the instruction after that read
    bool string = false;             // it reads them in a loop: a string
    bool broken = false;             // it set the caller's register otherwise
    std::uint16_t written = 0;       // registers it changes, one bit each
    // With the caller unknown: how far the routine stepped each register it
    // got from the caller, and which it set otherwise.
    std::array<std::int8_t, 16> stepped{};
    std::uint16_t setOtherwise = 0;
    bool xWritten = false;           // it changes X
};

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
        if (frame && facts.change == RegisterChange::XUp && x_ && *x_ == frame->pointer && !frame->broken) {
            // OUT, LDXA or IRX with X the caller's register: the routine
            // takes the next byte after its call.
            const auto at = static_cast<std::uint16_t>(frame->continuation + frame->advanced);
            d_ = facts.d == DValue::MemoryX ? read(at) : d_;
            ++frame->advanced;
            return;
        }
        if (frame) {
            if (frame->caller == kUnknownCaller && ChangesRegisterN(facts.change)) {
                const bool step =
                    facts.change == RegisterChange::Increment || facts.change == RegisterChange::Decrement;
                if (step && !(frame->setOtherwise & (1u << n))) {
                    frame->stepped[n] = static_cast<std::int8_t>(
                        frame->stepped[n] + (facts.change == RegisterChange::Increment ? 1 : -1));
                } else if (!step) {
                    frame->setOtherwise = static_cast<std::uint16_t>(frame->setOtherwise | (1u << n));
                }
            }
            NoteWrites(facts, n);
        }
        if (frame && n == frame->pointer && !frame->broken &&
            (facts.change == RegisterChange::Increment || facts.change == RegisterChange::Decrement)) {
            // The routine reads the bytes after its call through the caller's
            // register: the byte, and how far it has read.
            const auto at = static_cast<std::uint16_t>(frame->continuation + frame->advanced);
            d_ = facts.d == DValue::Memory ? read(at) : d_;
            frame->advanced += facts.change == RegisterChange::Increment ? 1 : -1;
            return;
        }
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
                markedX = x_;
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

    // Which registers a routine changes, for its callers.
    void NoteWrites(const InstructionFacts& facts, unsigned n) {
        const auto wrote = [&](unsigned r) {
            if (r == frame->pointer) {
                if (facts.change != RegisterChange::Increment && facts.change != RegisterChange::Decrement) {
                    frame->broken = true;
                }
                return;
            }
            frame->written = static_cast<std::uint16_t>(frame->written | (1u << r));
        };
        if (ChangesRegisterN(facts.change)) {
            wrote(n);
        }
        switch (facts.change) {
            case RegisterChange::XUp:
            case RegisterChange::XDown:
            case RegisterChange::ReturnXP:
                if (x_) {
                    wrote(*x_);
                } else {
                    frame->written = 0xFFFF;
                }
                frame->xWritten = frame->xWritten || facts.change == RegisterChange::ReturnXP;
                break;
            case RegisterChange::Mark:
                wrote(2);
                frame->xWritten = true;
                break;
            case RegisterChange::SetX:
                frame->xWritten = true;
                break;
            case RegisterChange::Unknown:
                frame->written = 0xFFFF;
                frame->xWritten = true;
                break;
            default:
                break;
        }
    }

    // After a call to a routine that comes back: the registers it changes
    // hold what they held when it came back (where every return agrees),
    // D and, if it moved it, X are not known.
    void AfterCall(const Frame& callee, const RegisterState& exit) {
        const std::uint16_t changed = static_cast<std::uint16_t>(callee.written | (1u << callee.p));
        for (unsigned r = 0; r < 16; ++r) {
            if (changed & (1u << r)) {
                high_[r] = exit.high_[r];
                low_[r] = exit.low_[r];
            }
        }
        if (callee.marked) {
            x_ = callee.callerX;  // RET and DIS take the caller's X back
        } else if (callee.xWritten) {
            x_ = exit.x_;  // where every return agrees
        }
        d_.reset();
        if (frame) {
            frame->written = static_cast<std::uint16_t>(frame->written | changed);
            frame->xWritten = frame->xWritten || callee.xWritten;
        }
    }

    // Keeps of the registers and X only what other holds as well.
    void Meet(const RegisterState& other) {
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

    // The program counter's register holds the address of the next byte the
    // program fetches.
    void SetProgramCounterValue(std::uint16_t address) {
        if (p_) {
            Set(*p_, address);
        }
    }

    // Forgets the registers of mask, D and X: what code the trace did not
    // follow may have changed.
    void ForgetRegisters(std::uint16_t mask) {
        for (unsigned r = 0; r < 16; ++r) {
            if (mask & (1u << r)) {
                high_[r].reset();
                low_[r].reset();
            }
        }
        d_.reset();
        x_.reset();
    }

    // Forgets all but where the program counter and X are and the routine
    // the path follows.
    void Forget() {
        const std::optional<unsigned> p = p_;
        const std::optional<unsigned> x = x_;
        std::optional<Frame> routine = std::move(frame);
        *this = RegisterState();
        p_ = p;
        x_ = x;
        frame = std::move(routine);
    }

    // The state after a reset: P and X are R0.
    static RegisterState AfterReset() {
        RegisterState state;
        state.p_ = 0;
        state.x_ = 0;
        return state;
    }

    std::optional<unsigned> ProgramCounter() const { return p_; }
    std::optional<unsigned> X() const { return x_; }
    std::optional<std::uint8_t> D() const { return d_; }
    void SetProgramCounter(unsigned n) { p_ = n; }
    void SetX(unsigned n) { x_ = n; }

    // X and P are the same register: instructions that read and advance R(X)
    // take their byte from the program.
    bool XIsP() const { return x_ && p_ && *x_ == *p_; }

    void Set(unsigned n, std::uint16_t value) {
        high_[n] = static_cast<std::uint8_t>(value >> 8);
        low_[n] = static_cast<std::uint8_t>(value & 0xFF);
    }

private:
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

    std::optional<std::uint8_t> d_;
    std::array<std::optional<std::uint8_t>, 16> high_{};
    std::array<std::optional<std::uint8_t>, 16> low_{};
    std::optional<unsigned> x_;
    std::optional<unsigned> p_;

public:
    std::optional<Frame> frame;
    bool marked = false;              // the last instruction was MARK
    std::optional<unsigned> markedX;  // X before that MARK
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
        result_.loadedBytes = LoadedByteCount(input_.runs);
        firstContext_.assign(loaded_.size(), 0);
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
        // Entries named by the user (the command line, the info file, the
        // file's start address, a start vector) replace the image's first
        // byte; a system pack's plain entries do not. Address 0000 stays an
        // entry whatever is named where the image holds it: the processor
        // always resets there. The first byte starts as after a reset
        // wherever the image lies, named or not.
        const std::int32_t first = input_.runs.empty() ? -1 : input_.runs.front().start;
        bool named = StartVectors();
        bool firstNamed = false;
        const auto nameEntry = [&](std::int32_t position, bool counts) {
            named = named || (counts && Loaded(position));
            if (position == first) {
                firstNamed = Loaded(position);
            } else {
                Entry(position, StateAt(position));
            }
        };
        for (std::size_t i = 0; i < info.entries.size(); ++i) {
            nameEntry(PositionOf(info.entries[i]), i >= info.packEntries);
        }
        for (const std::uint16_t address : input_.entries) {
            nameEntry(PositionOf(address), true);
        }
        const bool reset = first >= 0 && AddressOf(first) == 0 && info.resetState;
        named = named && !reset;
        VectorTables(first, named);
        if (first >= 0 && (firstNamed || reset || (input_.firstByteIsEntry && !named))) {
            // Followed first (work is taken from the back), so the code it
            // shares with other entries is traced with what a reset knows.
            Entry(first, StateAt(first));
        }
        for (;;) {
            while (!work_.empty()) {
                const auto [position, registers] = work_.back();
                work_.pop_back();
                Follow(position, registers);
            }
            // Standard calls whose routine was never seen to come back go on
            // right after the routine's address, as they always did. Then
            // the calls through registers that only ever held one routine;
            // then tables of code addresses and the routines no path reached
            // but that read as code by every rule below, a few rounds at
            // most.
            if (standardPending_.empty()) {
                if (dedicatedRounds_ < kDedicatedRounds && CallsThroughDedicatedRegisters()) {
                    ++dedicatedRounds_;
                    continue;
                }
                if (InterruptRoutines()) {
                    continue;
                }
                if (gapRounds_ >= kGapRounds || !input_.info.gaps) {
                    break;
                }
                const bool tables = AddressTables();
                const bool commands = CommandTables();
                const bool routines = RoutinesInGaps();
                if (!tables && !commands && !routines) {
                    break;
                }
                ++gapRounds_;
                continue;
            }
            const std::vector<Key> keys = std::move(standardPending_);
            standardPending_.clear();
            for (const Key key : keys) {
                const auto waiting = pending_.find(key);
                if (waiting == pending_.end()) {
                    continue;
                }
                const std::vector<PendingCall> calls = std::move(waiting->second);
                pending_.erase(waiting);
                const bool movesLink = linkMovers_.contains(key);
                for (const PendingCall& call : calls) {
                    if (!movesLink) {
                        Entry(call.end, call.registers);
                    } else if (StringAt(call.end)) {
                        // A routine that moves the link itself, past a string
                        // that follows the call.
                        InlineArguments string;
                        string.kind = InlineArguments::Kind::String;
                        Entry(Arguments(&string, call.end), call.registers);
                    }
                    // Otherwise nobody can tell where the caller goes on.
                }
            }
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

    // The routine a path runs in (with how it was called: one routine may
    // return differently to different callers) and its program counter.
    static std::uint32_t ContextOf(const RegisterState& registers) {
        const std::optional<unsigned> p = registers.ProgramCounter();
        const std::uint32_t routine =
            registers.frame ? static_cast<std::uint32_t>(KeyOf(*registers.frame) + 1) : 0;
        return routine * 17 + (p ? *p : 16u);
    }

    // Claims the instruction from position to end for a path running in a
    // context. Code already traced is followed again only in another
    // context: the same instructions run with another program counter, or
    // as part of another routine, once for each (and a bounded number of
    // times in all).
    bool ClaimInstruction(std::int32_t position, std::int32_t end, std::int32_t runEnd, std::uint32_t context) {
        // The first context an instruction is followed in is kept inline,
        // the others (rarer) in a map.
        std::uint32_t& firstContext = firstContext_[static_cast<std::size_t>(position)];
        if (RoleAt(position) == ByteRole::Opcode) {
            if (firstContext == context + 1 || revisits_ >= kRevisits) {
                return false;
            }
            std::vector<std::uint32_t>& seen = followedIn_[position];
            if (seen.size() + 1 >= kContextsPerInstruction ||
                std::find(seen.begin(), seen.end(), context) != seen.end()) {
                return false;
            }
            seen.push_back(context);
            ++revisits_;
            return true;
        }
        if (!Free(position)) {
            return false;
        }
        for (std::int32_t byte = position + 1; byte < std::min(end, runEnd); ++byte) {
            if (!Free(byte)) {
                return false;  // it would overlap something already claimed
            }
        }
        RoleAt(position) = ByteRole::Opcode;
        for (std::int32_t byte = position + 1; byte < std::min(end, runEnd); ++byte) {
            RoleAt(byte) = ByteRole::Operand;
        }
        firstContext = context + 1;
        return true;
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

    // Tables of long branches that programs outside call: at the image's
    // first byte (where the reset's own branch usually is the first), and a
    // run of at least four anywhere. Each branch into the loaded bytes is an
    // entry.
    void VectorTables(std::int32_t first, bool named) {
        constexpr std::uint8_t kLongBranch = 0xC0;
        constexpr int kShortestTable = 4;
        const ByteImage& image = input_.image;
        // The opcode first: the scan runs over every loaded byte.
        const auto branchAt = [&](std::int32_t position) {
            if (image[static_cast<std::size_t>(position)] != kLongBranch || !Loaded(position) ||
                !Loaded(position + 2)) {
                return false;
            }
            return Loaded(PositionOf(WordAt(position + 1)));
        };
        for (const ImageRun& run : input_.runs) {
            for (std::int32_t position = run.start; position + 2 < run.end;) {
                std::int32_t end = position;
                while (branchAt(end)) {
                    end += 3;
                }
                const int count = (end - position) / 3;
                const bool atStart = position == first && !named && input_.firstByteIsEntry && count >= 2;
                if (count >= kShortestTable || atStart) {
                    for (std::int32_t at = position; at < end; at += 3) {
                        if (at != first) {
                            Entry(at);
                        }
                    }
                    position = end;
                } else {
                    ++position;
                }
            }
        }
    }

    // The info file's start vectors: two bytes that hold where the program
    // starts, as a system's firmware finds it. Each is an address, and what
    // it points to is traced with the P and X the vector line gives. True
    // when one points into the image.
    bool StartVectors() {
        bool started = false;
        for (const EntryRegisters& vector : input_.info.vectors) {
            const std::int32_t position = PositionOf(vector.address);
            if (!Loaded(position) || !Loaded(position + 1) || !Loaded(PositionOf(WordAt(position)))) {
                continue;
            }
            RegisterState state;
            Given(vector, state);
            if (AddressWord(position, state)) {
                started = true;
            }
        }
        return started;
    }

    static void Given(const EntryRegisters& given, RegisterState& state) {
        if (given.p) {
            state.SetProgramCounter(*given.p);
        }
        if (given.x) {
            state.SetX(*given.x);
        }
    }

    // What is known where code starts at position: a reset's P and X at the
    // image's first byte, and what the info file's entry lines and the
    // file's own start say.
    RegisterState StateAt(std::int32_t position) const {
        RegisterState state;
        if (!input_.runs.empty() && position == input_.runs.front().start && input_.info.resetState) {
            state = RegisterState::AfterReset();
        }
        for (const auto* list : {&input_.info.entryRegisters, &input_.startRegisters}) {
            for (const EntryRegisters& given : *list) {
                if (PositionOf(given.address) == position) {
                    Given(given, state);
                }
            }
        }
        return state;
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

    // The two-byte address at position, high byte first.
    std::uint16_t WordAt(std::int32_t position) const {
        const auto at = static_cast<std::size_t>(position);
        return static_cast<std::uint16_t>((input_.image[at] << 8) | input_.image[at + 1]);
    }

    // Claims a two-byte code address at position; false when it is not free.
    bool AddressWord(std::int32_t position, const RegisterState& registers = {}) {
        const bool agrees = Loaded(position) && Loaded(position + 1) &&
                            (Free(position) || RoleAt(position) == ByteRole::AddressHigh) &&
                            (Free(position + 1) || RoleAt(position + 1) == ByteRole::AddressLow);
        if (!agrees) {
            return false;
        }
        RoleAt(position) = ByteRole::AddressHigh;
        RoleAt(position + 1) = ByteRole::AddressLow;
        Target(WordAt(position), AddressOf(position), registers);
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

    bool NeverReturns(std::uint16_t routine) const {
        const std::vector<std::uint16_t>& never = input_.info.noReturn;
        return std::find(never.begin(), never.end(), routine) != never.end();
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
        // The byte the instruction before stored at R(X), where D was known.
        std::optional<std::uint8_t> storedAtX;
        while (Loaded(position)) {
            const DecodedInstruction record =
                DecodeInstruction(input_.image, position, input_.origin, input_.set);
            const InstructionFacts& facts = record.facts;
            const std::optional<std::uint8_t> stored = std::exchange(storedAtX, std::nullopt);
            if (facts.name.empty()) {
                return;  // an undefined 68: not code
            }
            if (IdleRun(position)) {
                return;  // fill, not code
            }
            const std::int32_t end = position + facts.length;
            const std::int32_t runEnd = runEnd_[static_cast<std::size_t>(position)];
            if (!ClaimInstruction(position, end, runEnd, ContextOf(registers))) {
                return;
            }
            if (end > runEnd) {
                result_.cutOff[static_cast<std::size_t>(position)] = true;
                return;
            }
            const std::uint16_t address = AddressOf(position);
            const bool xIsP = registers.XIsP();
            if (facts.change == RegisterChange::ReturnXP && !xIsP && stored) {
                // RET or DIS takes back the byte just stored (LDI 23H / STR
                // R2 / RET switches interrupts on): its X and P are known.
                registers.SetProgramCounterValue(AddressOf(end));
                registers.Apply(facts, [&](std::uint16_t at) { return LoadedByte(at); });
                registers.SetX(*stored >> 4);
                registers.SetProgramCounter(*stored & 0xFu);
                const std::optional<std::uint16_t> to = registers.Value(*stored & 0xFu);
                if (!to) {
                    return;
                }
                if (*to != AddressOf(end)) {
                    Entry(PositionOf(*to), registers);
                    return;
                }
                position = end;
                continue;
            }
            if (facts.name == "STR" && registers.X() == facts.number) {
                storedAtX = registers.D();
            }
            if (facts.change == RegisterChange::ReturnXP && !xIsP && registers.frame && registers.frame->marked &&
                !registers.frame->broken) {
                // A routine called after MARK comes back by RET or DIS from
                // the stack.
                Returned(*registers.frame, registers);
                return;
            }
            callMarked_ = registers.marked;
            callMarkedX_ = registers.markedX;
            const StandardValues before = StandardValuesOf(registers);
            registers.SetProgramCounterValue(AddressOf(end));
            const int advancedBefore = registers.frame ? registers.frame->advanced : 0;
            registers.Apply(facts, [&](std::uint16_t at) { return LoadedByte(at); });
            registers.marked = facts.change == RegisterChange::Mark;
            if (registers.frame && registers.frame->standard && registers.frame->broken) {
                linkMovers_.insert(KeyOf(*registers.frame));  // it sets R6 by other means than reading
            }
            if (registers.frame && registers.frame->afterRead == position && TestsForZero(facts)) {
                // The byte just read after the call is tested for zero: the
                // routine reads a string, up to its zero byte.
                registers.frame->string = true;
            }
            if (registers.frame && registers.frame->advanced != advancedBefore) {
                registers.frame->lastRead = position;
                registers.frame->afterRead = end;
            }
            if (registers.frame && (facts.flow == Flow::Branch || facts.flow == Flow::Jump) &&
                registers.frame->lastRead >= 0 && PositionOf(facts.value) <= registers.frame->lastRead &&
                PositionOf(facts.value) >= registers.frame->entry &&
                LoadedByte(facts.value) != 0xD0 + registers.frame->caller) {
                // A loop back over the read of the bytes after the call: the
                // routine reads a string, up to its zero byte.
                registers.frame->string = true;
            }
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
            InterruptVector(facts, registers);
            if (xIsP && !facts.page68) {
                const ProgramByte byte = FromProgram(facts, end, registers);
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
                    JumpOut(facts.value, registers);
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

    // R1 is the interrupt routine's program counter: the hardware takes
    // P = 1 and X = 2 on an interrupt. The addresses a program puts in R1
    // are that routine, unless the program uses R1 as a pointer somewhere
    // (LDN, LDA, STR or SEX of R1), which the rounds after the paths check.
    void InterruptVector(const InstructionFacts& facts, const RegisterState& registers) {
        constexpr unsigned kInterruptCounter = 1;
        const unsigned n = facts.number & 0xFu;
        if (n != kInterruptCounter) {
            return;
        }
        if (facts.change == RegisterChange::SetX || (facts.d == DValue::Memory && !facts.page68)) {
            r1Pointer_ = true;  // SEX R1, LDN R1, LDA R1
        }
        if (facts.name == "STR") {
            r1Pointer_ = true;
        }
        if (!WritesRegister(facts, kInterruptCounter) || registers.ProgramCounter() == kInterruptCounter) {
            return;
        }
        if (const std::optional<std::uint16_t> value = registers.Value(kInterruptCounter);
            value && Loaded(PositionOf(*value)) &&
            std::find(interruptRoutines_.begin(), interruptRoutines_.end(), *value) == interruptRoutines_.end()) {
            interruptRoutines_.push_back(*value);
        }
    }

    // After the paths: the interrupt routines, where R1 is no pointer.
    bool InterruptRoutines() {
        if (r1Pointer_ || interruptRoutines_.empty()) {
            return false;
        }
        for (const std::uint16_t address : interruptRoutines_) {
            RegisterState state;
            state.SetProgramCounter(1);
            state.SetX(2);
            Entry(PositionOf(address), state);
        }
        interruptRoutines_.clear();
        return true;
    }

    bool r1Pointer_ = false;
    std::vector<std::uint16_t> interruptRoutines_;

    // A jump out of the loaded bytes with the standard call's link R6 set
    // to an address in them: a routine elsewhere (the system's set-up of the
    // standard call, say) that comes back by the standard return, to R6's
    // address with R3 as the program counter.
    void JumpOut(std::uint16_t target, const RegisterState& registers) {
        if (Loaded(PositionOf(target)) || !input_.info.returnRegister) {
            return;
        }
        if (const std::optional<std::uint16_t> link = registers.Value(kStandardLink); link && Loaded(PositionOf(*link))) {
            RegisterState back;
            back.SetProgramCounter(kStandardProgramCounter);
            Entry(PositionOf(*link), back);
        }
    }

    // A branch or skip on whether D is zero.
    static bool TestsForZero(const InstructionFacts& facts) {
        constexpr std::string_view kZeroTests[] = {"BZ", "BNZ", "LBZ", "LBNZ", "LSZ", "LSNZ"};
        return std::find(std::begin(kZeroTests), std::end(kZeroTests), facts.name) != std::end(kZeroTests);
    }

    // Whether the instruction writes register n itself.
    static bool WritesRegister(const InstructionFacts& facts, unsigned n) {
        return ChangesRegisterN(facts.change) && (facts.number & 0xFu) == n;
    }

    // With X equal to P, OUT and LDXA take their byte from the program, IRX
    // passes over one, and RET and DIS take the new X and P from it: the path
    // goes on after that byte, or (P changing) where the new program counter
    // points. Nothing for other instructions.
    struct ProgramByte {
        enum class Effect { None, Ends, GoesOn } effect = Effect::None;
        std::int32_t next = 0;
    };

    ProgramByte FromProgram(const InstructionFacts& facts, std::int32_t end, RegisterState& registers) {
        const bool returns = facts.change == RegisterChange::ReturnXP;
        if (facts.change != RegisterChange::XUp && !returns) {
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

    // A byte that prints as itself in ASCII.
    static bool IsPrintable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

    // Two IDLs in a row: no program waits for an interrupt twice over, but
    // zero fill reads that way.
    bool IdleRun(std::int32_t position) const {
        return input_.image[static_cast<std::size_t>(position)] == 0x00 && Loaded(position + 1) &&
               input_.image[static_cast<std::size_t>(position + 1)] == 0x00;
    }

    // Bytes no path reached that read as a routine of their own: code
    // reached through a table or a register the trace cannot see. A run of
    // such bytes is taken only where it starts right after an instruction
    // that does not go on (a jump, a skip, RET or DIS) or after two or more fill
    // bytes (00 or FF), decodes as at least kGapInstructions instructions
    // without IDL or undefined opcodes, ends on a jump, SEP, RET or DIS or
    // runs straight into traced code, and branches and skips only to its
    // own instructions or to traced ones; text is never taken. Returns
    // whether it found any (they are then followed as entries).
    bool RoutinesInGaps() {
        bool found = false;
        const auto size = static_cast<std::int32_t>(loaded_.size());
        std::int32_t position = 0;
        while (position < size) {
            if (!Free(position)) {
                ++position;
                continue;
            }
            const std::int32_t gapEnd = FreeEnd(position);
            bool after = EndsPath(position);
            std::int32_t start = position;
            while (start < gapEnd && (input_.image[static_cast<std::size_t>(start)] == 0x00 ||
                                      input_.image[static_cast<std::size_t>(start)] == 0xFF)) {
                ++start;
            }
            after = start == position ? after : start - position >= 2;
            if (after && start < gapEnd) {
                for (const std::int32_t piece : RoutinePieces(start, gapEnd)) {
                    Entry(piece, RegisterState());
                    found = true;
                }
            }
            position = gapEnd;
        }
        return found;
    }

    // Tables of two-byte code addresses (high byte first) no path reached:
    // a run of at least kTableWords words, right after an instruction that
    // does not go on, each pointing at an instruction the trace knows or at
    // a byte no path reached where a routine would start (after one that
    // does not go on, or reading as one by the rules for runs of such
    // bytes below), at least two at known instructions, none at
    // fill (0000, FFFF), and mostly different. The words become code
    // addresses and what they point at is traced. Returns whether it found
    // any.
    bool AddressTables() {
        bool found = false;
        const auto size = static_cast<std::int32_t>(loaded_.size());
        for (std::int32_t position = 0; position + 1 < size; ++position) {
            if (!Free(position) || !EndsPath(position)) {
                continue;
            }
            std::size_t words = 0;
            std::size_t known = 0;
            std::vector<std::uint16_t> seen;
            std::int32_t at = position;
            for (; Free(at) && Free(at + 1) && at + 2 <= runEnd_[static_cast<std::size_t>(at)]; at += 2) {
                const std::uint16_t word = WordAt(at);
                const std::int32_t target = PositionOf(word);
                const bool opcode = Loaded(target) && RoleAt(target) == ByteRole::Opcode;
                const bool start =
                    Free(target) &&
                    (EndsPath(target) || !RoutinePieces(target, FreeEnd(target, kVouchedLength), true).empty());
                if (word == 0x0000 || word == 0xFFFF || !(opcode || start)) {
                    break;
                }
                known += opcode ? 1 : 0;
                if (std::find(seen.begin(), seen.end(), word) == seen.end()) {
                    seen.push_back(word);
                }
                ++words;
            }
            if (words < kTableWords || known < 2 || seen.size() * 2 < words) {
                continue;
            }
            for (std::int32_t word = position; word < at; word += 2) {
                AddressWord(word);
            }
            found = true;
            position = at - 1;
        }
        return found;
    }

    static constexpr std::size_t kTableWords = 4;

    // Tables of commands no path reached: three or more records one after
    // another, where untraced bytes start or after a zero byte, each a name
    // (two or more printable characters, after at most one other byte)
    // ending in a zero byte and followed by the
    // address of its routine, every address at an instruction the trace
    // knows or where a routine would start, at least two at known ones.
    // The addresses become code addresses. Returns whether it found any.
    bool CommandTables() {
        bool found = false;
        const auto size = static_cast<std::int32_t>(loaded_.size());
        const ByteImage& image = input_.image;
        const auto printable = [&](std::int32_t at) { return IsPrintable(image[static_cast<std::size_t>(at)]); };
        for (std::int32_t position = 0; position < size; ++position) {
            // A table starts where the untraced bytes start, or after a zero
            // byte among them.
            if (!Free(position) ||
                (Free(position - 1) && image[static_cast<std::size_t>(position - 1)] != 0)) {
                continue;
            }
            std::vector<std::int32_t> words;
            std::size_t known = 0;
            std::int32_t at = position;
            while (Free(at)) {
                std::int32_t name = printable(at) ? at : at + 1;
                std::int32_t end = name;
                while (end - name < kLongestName && Free(end) && printable(end)) {
                    ++end;
                }
                if (end - name < 2 || !Free(end) || image[static_cast<std::size_t>(end)] != 0 || !Free(end + 1) ||
                    !Free(end + 2)) {
                    break;
                }
                const std::uint16_t word = WordAt(end + 1);
                const std::int32_t target = PositionOf(word);
                const bool opcode = Loaded(target) && RoleAt(target) == ByteRole::Opcode;
                if (!opcode && !(Free(target) &&
                                 !RoutinePieces(target, FreeEnd(target, kVouchedLength), true).empty())) {
                    break;
                }
                known += opcode ? 1 : 0;
                words.push_back(end + 1);
                at = end + 3;
            }
            if (words.size() < kCommands || known < 2) {
                continue;
            }
            for (const std::int32_t word : words) {
                AddressWord(word);
            }
            found = true;
            position = at - 1;
        }
        return found;
    }

    static constexpr std::size_t kCommands = 3;
    static constexpr std::int32_t kLongestName = 32;

    // The end of the run of bytes no path reached that holds position, or
    // the position limit bytes on, whichever comes first.
    std::int32_t FreeEnd(std::int32_t position, std::int32_t limit = 0x10000) {
        const std::int32_t last = position + limit;
        while (position < last && Free(position)) {
            ++position;
        }
        return position;
    }

    // How far a routine a table points at is read to see whether it is one.
    static constexpr std::int32_t kVouchedLength = 256;

    // Whether the instruction that ends right before position is a jump, a
    // skip, RET or DIS: one that never goes on to the next byte.
    bool EndsPath(std::int32_t position) {
        std::int32_t opcode = position - 1;
        while (opcode >= 0 && position - opcode <= 3 && RoleAt(opcode) == ByteRole::Operand) {
            --opcode;
        }
        if (opcode < 0 || RoleAt(opcode) != ByteRole::Opcode) {
            return false;
        }
        const InstructionFacts facts = DecodeInstruction(input_.image, opcode, input_.origin, input_.set).facts;
        return opcode + facts.length == position &&
               (facts.flow == Flow::Jump || facts.flow == Flow::End || facts.flow == Flow::Skip);
    }

    // Vouched for (a table points at it), a routine need only read as code
    // up to its first instruction that does not go on, and its branches may
    // go to bytes no path reached as well.
    // Returns where its pieces start, or nothing where it reads as no routine.
    std::vector<std::int32_t> RoutinePieces(std::int32_t start, std::int32_t gapEnd, bool vouched = false) {
        // The gap decoded as far as it decodes at all, in pieces that each
        // end on an instruction that does not go on; the routine is the
        // first piece and each next one that branches into those before or
        // that they branch into (a routine's exit just above its entry, say),
        // or all of the gap where it runs into traced code without an end.
        struct Decoded {
            std::int32_t start;
            std::int32_t end;
            std::optional<std::int32_t> target;
            bool ends;
        };
        std::vector<Decoded> decoded;
        std::int32_t position = start;
        std::size_t routine = 0;  // instructions in the routine
        while (position < gapEnd) {
            const std::uint8_t opcode = input_.image[static_cast<std::size_t>(position)];
            const InstructionFacts facts =
                DecodeInstruction(input_.image, position, input_.origin, input_.set).facts;
            const std::int32_t end = position + facts.length;
            if (facts.name.empty() || opcode == 0x00 || end > gapEnd ||
                end > runEnd_[static_cast<std::size_t>(position)]) {
                break;
            }
            Decoded instruction{position, end, std::nullopt,
                                facts.flow == Flow::Jump || facts.flow == Flow::End ||
                                    facts.flow == Flow::SetProgramCounter};
            if (facts.flow == Flow::Jump || facts.flow == Flow::Branch || facts.flow == Flow::Call) {
                instruction.target = PositionOf(facts.value);
            } else if (facts.flow == Flow::Skip || facts.flow == Flow::MaybeSkip) {
                instruction.target = end + facts.skipped;
            }
            decoded.push_back(instruction);
            position = end;
            if (vouched && instruction.ends) {
                break;
            }
        }
        const auto inside = [&](std::optional<std::int32_t> target, std::size_t from, std::size_t to) {
            return target && from < to && *target >= decoded[from].start && *target < decoded[to - 1].end;
        };
        std::vector<std::int32_t> pieces = {start};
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
        if (routine == 0) {
            const bool intoCode = position == gapEnd && Loaded(gapEnd) && RoleAt(gapEnd) == ByteRole::Opcode;
            if (!intoCode) {
                return {};
            }
            routine = decoded.size();
        }
        if (routine < (vouched ? kVouchedInstructions : kGapInstructions)) {
            return {};
        }
        const std::int32_t routineEnd = decoded[routine - 1].end;
        std::size_t printable = 0;
        for (std::int32_t byte = start; byte < routineEnd; ++byte) {
            printable += IsPrintable(input_.image[static_cast<std::size_t>(byte)]) ? 1 : 0;
        }
        if (!vouched && printable * 4 >= static_cast<std::size_t>(routineEnd - start) * 3) {
            return {};  // text, as far as anyone can tell
        }
        for (std::size_t k = 0; k < routine; ++k) {
            const std::optional<std::int32_t> target = decoded[k].target;
            if (!target) {
                continue;
            }
            const auto at = std::lower_bound(decoded.begin(), decoded.end(), *target,
                                             [](const Decoded& d, std::int32_t t) { return d.start < t; });
            const bool own = at != decoded.end() && at->start == *target;
            if (!own && !(Loaded(*target) && RoleAt(*target) == ByteRole::Opcode) && !(vouched && Free(*target))) {
                return {};
            }
        }
        return pieces;
    }

    static constexpr std::size_t kGapInstructions = 6;
    static constexpr std::size_t kVouchedInstructions = 1;
    static constexpr int kGapRounds = 4;
    int gapRounds_ = 0;
    static constexpr int kDedicatedRounds = 64;
    int dedicatedRounds_ = 0;

    // The routines of the standard call and return are code wherever the
    // path puts their addresses in the call and return registers: looked at
    // when an instruction has changed one of them, not after every one.
    // What the call and return registers hold, before an instruction.
    using StandardValues = std::array<std::optional<std::uint16_t>, 2>;
    StandardValues StandardValuesOf(const RegisterState& registers) const {
        const auto value = [&](std::optional<std::uint8_t> n) {
            return n ? registers.Value(*n) : std::nullopt;
        };
        return {value(input_.info.callRegister), value(input_.info.returnRegister)};
    }

    void StandardRoutines(const StandardValues& before, const RegisterState& after) {
        const std::optional<std::uint8_t> registers[] = {input_.info.callRegister, input_.info.returnRegister};
        for (std::size_t i = 0; i < 2; ++i) {
            const std::optional<std::uint8_t> n = registers[i];
            if (!n) {
                continue;
            }
            const std::optional<std::uint16_t> value = after.Value(*n);
            // The program counter's own register moves at every step.
            if (value && value != before[i] && after.ProgramCounter() != n && StandardRoutineAt(*value)) {
                Entry(PositionOf(*value));
            }
        }
    }

    // Whether the routine at an address can be the standard call or return
    // routine: both set the new program counter R3, from the address after
    // the call or from the stack, within their first instructions. Programs
    // that use R4 and R5 for other things (a pointer, a routine of their
    // own) keep them that way. An address outside the image says nothing
    // either way.
    bool StandardRoutineAt(std::uint16_t address) {
        std::int8_t& known = standardRoutineAt_[address];
        if (known < 0) {
            known = LooksLikeStandardRoutine(address) ? 1 : 0;
        }
        return known == 1;
    }

    bool LooksLikeStandardRoutine(std::uint16_t address) const {
        constexpr int kLooked = 16;
        std::int32_t position = PositionOf(address);
        if (!Loaded(position)) {
            return true;
        }
        for (int k = 0; k < kLooked && Loaded(position); ++k) {
            const InstructionFacts facts =
                DecodeInstruction(input_.image, position, input_.origin, input_.set).facts;
            if (WritesRegister(facts, kStandardProgramCounter) &&
                (facts.change == RegisterChange::PutHigh || facts.change == RegisterChange::PutLow)) {
                return true;
            }
            if (facts.name.empty() || facts.flow == Flow::End || facts.flow == Flow::Jump ||
                facts.flow == Flow::SetProgramCounter) {
                return false;
            }
            position += facts.length;
        }
        return false;
    }

    // SEP n at end - 1. With n the program counter already, nothing
    // changes. A routine followed from a call returns by SEP of its caller's
    // register. A standard call goes on after its inline address and
    // arguments. SEP of a register whose address the trace knows calls the
    // routine there, and the path goes on after the call (and the bytes the
    // routine reads after it) once the routine is seen to come back.
    std::optional<std::int32_t> ProgramCounterSet(unsigned n, RegisterState& registers, std::int32_t end) {
        const std::optional<unsigned> p = registers.ProgramCounter();
        if (p == n) {
            return end;
        }
        if (registers.frame && !registers.frame->broken &&
            (n == registers.frame->caller ||
             (registers.frame->caller == kUnknownCaller && n != registers.frame->p && !registers.Value(n) &&
              !(registers.frame->setOtherwise & (1u << n))))) {
            registers.frame->returnedBy = n;
            if (registers.frame->caller == kUnknownCaller) {
                // The bytes it read through that register were after the call.
                registers.frame->advanced = registers.frame->stepped[n];
            }
            Returned(*registers.frame, registers);
            return std::nullopt;
        }
        const std::optional<std::uint16_t> value = registers.Value(n);
        if (n == input_.info.callRegister && (!value || StandardRoutineAt(*value)) && AddressWord(end)) {
            if (value) {
                RegisterState there = registers;
                there.SetProgramCounter(n);
                there.frame.reset();
                Entry(PositionOf(*value), there);
            }
            const std::uint16_t routine = WordAt(end);
            if (NeverReturns(routine)) {
                return std::nullopt;
            }
            const std::int32_t callee = PositionOf(routine);
            if (CallAt(routine) == nullptr && Loaded(callee) && input_.info.returnRegister) {
                // The call routine reads the address through R3: a caller
                // whose P the path does not know runs with P = 3.
                if (!p) {
                    registers.SetProgramCounter(kStandardProgramCounter);
                }
                return StandardCall(callee, end, registers);
            }
            registers.Forget();
            return Arguments(CallAt(routine), end + 2);
        }
        if (const InlineArguments* call = CallThrough(n)) {
            if (value) {
                RegisterState there = registers;
                there.SetProgramCounter(n);
                there.frame.reset();
                Entry(PositionOf(*value), there);
            }
            registers.Forget();
            return Arguments(call, end);
        }
        if (!value) {
            if (n != input_.info.returnRegister) {  // the standard return is no place for an info line
                result_.unresolved.push_back(AddressOf(end - 1));
            }
            if (!callMarked_) {
                unresolved_.push_back({end, n, registers});
            }
            if (callMarked_ && p) {
                // A call right after MARK comes back by RET or DIS from the
                // stack, to the caller's program counter and X, where the
                // caller's register still points: right after the SEP.
                registers.Forget();
                if (registers.frame) {
                    registers.frame->written = 0xFFFF;  // whatever the routine changed
                }
                registers.SetProgramCounter(*p);
                if (callMarkedX_) {
                    registers.SetX(*callMarkedX_);
                }
                return end;
            }
            return std::nullopt;
        }
        NoteRoutineOf(n, *value);
        RegisterState there = registers;
        there.SetProgramCounter(n);
        there.frame.reset();
        const std::int32_t routine = PositionOf(*value);
        if (const InlineArguments* call = CallAt(*value); call && p) {
            // The info file says what the routine reads after its call.
            Entry(routine, there);
            registers.Forget();
            registers.SetProgramCounter(*p);
            return Arguments(call, end);
        }
        if ((p || !callMarked_) && Loaded(routine) && !NeverReturns(*value)) {
            Frame frame;
            frame.entry = routine;
            frame.p = n;
            frame.caller = p ? *p : kUnknownCaller;
            frame.pointer = frame.caller;
            frame.continuation = AddressOf(end);
            frame.marked = callMarked_;
            frame.callerX = callMarkedX_;
            there.frame = frame;
            const Key key = KeyOf(frame);
            if (const auto summary = summaries_.find(key); summary != summaries_.end()) {
                Entry(routine, there);
                ContinueAfter(summary->second, end, registers, AddressOf(end - 1));
                return std::nullopt;
            }
            pending_[key].push_back({end, registers, AddressOf(end - 1)});
        }
        Entry(routine, there);
        return std::nullopt;
    }

    // Programs keep a routine in a register of its own (a delay, a page-0
    // fetch, a print routine) and call it by SEP from everywhere. Where every
    // call the trace resolved through a register went to one routine, the
    // calls through it whose value a path lost go there too.
    void NoteRoutineOf(unsigned n, std::uint16_t value) {
        if (!routineOf_[n]) {
            routineOf_[n] = value;
        } else if (*routineOf_[n] != value) {
            manyRoutines_[n] = true;
        }
    }

    bool CallsThroughDedicatedRegisters() {
        bool found = false;
        std::vector<Unresolved> waiting = std::move(unresolved_);
        unresolved_.clear();
        for (Unresolved& call : waiting) {
            if (manyRoutines_[call.n] || !routineOf_[call.n]) {
                continue;
            }
            const std::uint16_t site = AddressOf(call.end - 1);
            std::erase(result_.unresolved, site);
            call.registers.Set(call.n, *routineOf_[call.n]);
            callMarked_ = false;
            if (const std::optional<std::int32_t> next = ProgramCounterSet(call.n, call.registers, call.end)) {
                Entry(*next, call.registers);
            }
            found = true;
        }
        return found;
    }

    struct Unresolved {
        std::int32_t end;
        unsigned n;
        RegisterState registers;
    };
    std::vector<Unresolved> unresolved_;  // SEPs whose register a path did not know
    std::array<std::optional<std::uint16_t>, 16> routineOf_{};
    std::array<bool, 16> manyRoutines_{};

    // The standard call's registers: the program counter it calls from and
    // returns to, and the link that holds the address after the call.
    static constexpr unsigned kStandardProgramCounter = 3;
    static constexpr unsigned kStandardLink = 6;

    using Key = std::int64_t;
    static Key KeyOf(const Frame& frame) {
        return (static_cast<Key>(frame.entry) << 11) | (frame.p << 7) | (frame.caller << 2) |
               (frame.marked ? 2 : 0) | (frame.standard ? 1 : 0);
    }

    // The standard call of a routine in the image: the routine runs with
    // R3 as its program counter (the standard call routine sets that up),
    // reads its arguments through R6 and returns by SEP of the return
    // register. The caller goes on after them once the routine is seen to
    // come back, or (after all else) right after the address, as ever.
    std::optional<std::int32_t> StandardCall(std::int32_t callee, std::int32_t end, RegisterState& registers) {
        Frame frame;
        frame.entry = callee;
        frame.p = kStandardProgramCounter;
        frame.caller = *input_.info.returnRegister;
        frame.pointer = kStandardLink;
        frame.standard = true;
        frame.continuation = AddressOf(end + 2);
        // The routine starts with what the caller knew, less what the call
        // routine changes; the caller goes on with that, less what the
        // routine and the return routine change.
        const std::uint16_t changed = StandardWrites(registers);
        RegisterState there = registers;
        there.ForgetRegisters(changed);
        there.SetProgramCounter(kStandardProgramCounter);
        there.frame = frame;
        Entry(callee, there);
        RegisterState after = registers;
        after.ForgetRegisters(changed);
        const Key key = KeyOf(frame);
        const std::uint16_t site = AddressOf(end - 1);
        if (const auto summary = summaries_.find(key); summary != summaries_.end()) {
            ContinueAfter(summary->second, end + 2, after, site);
        } else {
            pending_[key].push_back({end + 2, after, site});
            standardPending_.push_back(key);
        }
        return std::nullopt;
    }

    // The registers the standard call and return routines change on their
    // way (the link R6, the program counter R3, the stack, whatever they
    // keep D in), read off their first instructions; all of them where the
    // routines are not known.
    std::uint16_t StandardWrites(const RegisterState& registers) {
        const auto value = [&](std::optional<std::uint8_t> n) -> std::int32_t {
            const std::optional<std::uint16_t> address = n ? registers.Value(*n) : std::nullopt;
            return address ? *address : -1;
        };
        const std::int64_t key = (static_cast<std::int64_t>(value(input_.info.callRegister)) << 20) ^
                                 value(input_.info.returnRegister);
        if (key != standardWritesKey_) {
            standardWritesKey_ = key;
            standardWrites_ = StandardWritesOf(registers);
        }
        return standardWrites_;
    }

    std::uint16_t StandardWritesOf(const RegisterState& registers) const {
        constexpr int kLooked = 24;
        std::uint16_t mask = 0;
        for (const std::optional<std::uint8_t> n : {input_.info.callRegister, input_.info.returnRegister}) {
            const std::optional<std::uint16_t> address = n ? registers.Value(*n) : std::nullopt;
            std::int32_t position = address ? PositionOf(*address) : -1;
            if (!Loaded(position)) {
                return 0xFFFF;
            }
            for (int k = 0; k < kLooked && Loaded(position); ++k) {
                const InstructionFacts facts =
                    DecodeInstruction(input_.image, position, input_.origin, input_.set).facts;
                if (ChangesRegisterN(facts.change)) {
                    mask = static_cast<std::uint16_t>(mask | (1u << (facts.number & 0xFu)));
                } else if (facts.change != RegisterChange::None && facts.change != RegisterChange::SetX) {
                    mask = static_cast<std::uint16_t>(mask | (1u << 2));  // the stack
                }
                if (facts.name.empty() || facts.change == RegisterChange::Unknown) {
                    return 0xFFFF;
                }
                if (facts.flow == Flow::Jump || facts.flow == Flow::End || facts.flow == Flow::SetProgramCounter) {
                    break;
                }
                position += facts.length;
            }
        }
        return static_cast<std::uint16_t>(mask | (1u << kStandardProgramCounter) | (1u << kStandardLink));
    }

    std::vector<std::int8_t> standardRoutineAt_ = std::vector<std::int8_t>(0x10000, -1);  // by address
    std::int64_t standardWritesKey_ = -2;  // the call and return routines' addresses last looked at
    std::uint16_t standardWrites_ = 0;

    struct Summary {
        Frame frame;            // how the routine came back the first time
        bool agrees = true;     // every return read as many bytes after the call
        RegisterState exit;     // the registers when it came back, where every return agrees
    };

    struct PendingCall {
        std::int32_t end;
        RegisterState registers;
        std::uint16_t site;
    };

    // A routine followed from a call came back: its callers go on.
    void Returned(const Frame& frame, const RegisterState& registers) {
        const Key key = KeyOf(frame);
        const auto [summary, added] = summaries_.try_emplace(key, Summary{frame, true, registers});
        if (!added) {
            Summary& known = summary->second;
            known.exit.Meet(registers);
            known.agrees = known.agrees && known.frame.string == frame.string &&
                           known.frame.returnedBy == frame.returnedBy &&
                           (frame.string || known.frame.advanced == frame.advanced);
            known.frame.written = static_cast<std::uint16_t>(known.frame.written | frame.written);
            known.frame.xWritten = known.frame.xWritten || frame.xWritten;
            return;
        }
        const std::vector<PendingCall> waiting = std::move(pending_[key]);
        pending_.erase(key);
        for (const PendingCall& call : waiting) {
            ContinueAfter(summary->second, call.end, call.registers, call.site);
        }
    }

    // The caller's path after a call whose routine comes back, past the
    // bytes the routine reads after the call.
    void ContinueAfter(const Summary& summary, std::int32_t end, RegisterState registers, std::uint16_t site) {
        const Frame& callee = summary.frame;
        if (!summary.agrees || callee.advanced < 0 || callee.advanced > kMostInlineBytes) {
            return;
        }
        InlineArguments arguments;
        arguments.kind = callee.string ? InlineArguments::Kind::String : InlineArguments::Kind::Bytes;
        arguments.count = static_cast<std::uint8_t>(callee.advanced);
        const std::int32_t next = Arguments(&arguments, end);
        if (next != end + (callee.string ? next - end : callee.advanced)) {
            return;  // the bytes after the call are taken already
        }
        result_.calls.push_back({site, AddressOf(callee.entry), callee.string, static_cast<std::uint8_t>(callee.advanced)});
        registers.AfterCall(callee, summary.exit);
        if (callee.caller == kUnknownCaller) {
            registers.SetProgramCounter(callee.returnedBy);
        }
        Entry(next, registers);
    }

    // A routine that reads more bytes than this after its call is no call.
    static constexpr int kMostInlineBytes = 16;

    std::map<Key, Summary> summaries_;
    std::map<Key, std::vector<PendingCall>> pending_;
    std::vector<Key> standardPending_;  // standard calls waiting for their routine
    std::set<Key> linkMovers_;          // standard calls whose routine sets R6 otherwise

    // Printable text (CR, LF, tab and bell allowed) of at least two
    // characters ending in a zero byte, all of it not yet claimed.
    bool StringAt(std::int32_t position) {
        constexpr int kLongest = 256;
        int length = 0;
        for (; length < kLongest && Free(position + length); ++length) {
            const std::uint8_t byte = input_.image[static_cast<std::size_t>(position + length)];
            if (byte == 0) {
                return length >= 2;
            }
            if (!IsPrintable(byte) && byte != '\r' && byte != '\n' && byte != '\t' && byte != 7) {
                return false;
            }
        }
        return false;
    }
    bool callMarked_ = false;           // the SEP being followed comes right after MARK
    std::optional<unsigned> callMarkedX_;

    const TraceInput& input_;
    static constexpr std::size_t kContextsPerInstruction = 16;
    // Instructions followed again in all, whatever the image: the trace
    // stays within a few milliseconds.
    static constexpr std::size_t kRevisits = 1u << 15;
    std::size_t revisits_ = 0;
    std::vector<std::uint32_t> firstContext_;  // by position: the first context followed in, plus one
    std::unordered_map<std::int32_t, std::vector<std::uint32_t>> followedIn_;  // by position: the others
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

Shares SharesOf(const TraceResult& trace) {
    Shares shares;
    // An instruction cut off by the end of its run is written as bytes, and
    // so are its operands.
    bool cut = false;
    for (std::size_t position = 0; position < trace.roles.size(); ++position) {
        const ByteRole role = trace.roles[position];
        if (role == ByteRole::Opcode) {
            cut = trace.cutOff[position];
        }
        shares.code += (role == ByteRole::Opcode || role == ByteRole::Operand) && !cut ? 1 : 0;
    }
    shares.all = trace.loadedBytes;
    shares.percent = shares.all == 0 ? 0 : (shares.code * 100 + shares.all / 2) / shares.all;
    return shares;
}

std::string ReturnsAfter(const TraceResult::Call& call) {
    if (call.string) {
        return "returns after a string";
    }
    if (call.bytes == 0) {
        return "returns right after the call";
    }
    return "returns after " + std::to_string(call.bytes) + (call.bytes == 1 ? " inline byte" : " inline bytes");
}

TraceResult TraceCode(const TraceInput& input) {
    return Tracer(input).Run();
}

}  // namespace tarnwick
