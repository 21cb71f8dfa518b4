// The trace's phases: what the info file declares, the entries, the walk
// from them, and the finders between walks until none finds more. The parts
// are in this folder: byte_map (what each byte is), machine_state (D, the
// registers, X and P), routine_model and standard_call (calls and what they
// change), inline_arguments (what a call takes after it), walker (the paths)
// and the finders.
#include "code_trace.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "isa/conventions.h"
#include "trace/byte_map.h"
#include "trace/finders.h"
#include "trace/inline_arguments.h"
#include "trace/routine_model.h"
#include "trace/standard_call.h"
#include "trace/walker.h"

namespace tarnwick {

namespace {

// The finders, in the order they run after each walk. Those that stand
// alone go first: the first to find something sends the trace back to the
// walk. Then the gap finders, all of them each round, a few rounds at most.
enum class Stage { Alone, Gaps };

struct FinderRow {
    Finder finder;
    Stage stage;
};

constexpr FinderRow kFinders[] = {
    {{TraceRule::DedicatedRegisters, &FindThroughDedicatedRegisters, 64}, Stage::Alone},
    {{TraceRule::InterruptRoutines, &FindInterruptRoutines, 1 << 30}, Stage::Alone},
    {{TraceRule::Emulation, &FindExecutedCode, 1}, Stage::Alone},
    {{TraceRule::AddressTables, &FindAddressTables, 0}, Stage::Gaps},
    {{TraceRule::CommandTables, &FindCommandTables, 0}, Stage::Gaps},
    {{TraceRule::CodeFields, &FindCodeFields, 0}, Stage::Gaps},
    {{TraceRule::GapRoutines, &FindGapRoutines, 0}, Stage::Gaps},
    {{TraceRule::Tokens, &FindTokenStreams, 0}, Stage::Gaps},
};

class FinderRounds {
public:
    explicit FinderRounds(const TraceRuleSwitches& switches) : switches_(switches) {}

    // One round of the finders: whether any found something to walk.
    bool Run(FinderContext& context) {
        for (std::size_t i = 0; i < std::size(kFinders); ++i) {
            const FinderRow& row = kFinders[i];
            if (row.stage == Stage::Alone && switches_.On(row.finder.rule) && used_[i] < row.finder.rounds &&
                row.finder.find(context)) {
                ++used_[i];
                return true;
            }
        }
        if (gapRounds_ >= context.tuning.gapRounds) {
            return false;
        }
        bool found = false;
        for (const FinderRow& row : kFinders) {
            if (row.stage == Stage::Gaps && switches_.On(row.finder.rule)) {
                found = row.finder.find(context) || found;
            }
        }
        gapRounds_ += found ? 1 : 0;
        return found;
    }

private:
    const TraceRuleSwitches& switches_;
    std::array<int, std::size(kFinders)> used_{};
    int gapRounds_ = 0;
};

// P and X as an entry line or a vector line gives them.
void ApplyGiven(const EntryRegisters& given, MachineState& machine) {
    if (given.p) {
        machine.SetProgramCounter(*given.p);
    }
    if (given.x) {
        machine.SetX(*given.x);
    }
}

// What is known where code starts at position: a reset's P and X at the
// image's first byte, and what the info file's entry lines and the file's
// own start say.
PathState StateAt(const TraceInput& input, const ByteMap& map, std::int32_t position) {
    PathState state;
    if (!input.runs.empty() && position == input.runs.front().start && input.info.resetState) {
        state.machine = MachineState::AfterReset();
    }
    for (const auto* list : {&input.info.entryRegisters, &input.startRegisters}) {
        for (const EntryRegisters& given : *list) {
            if (map.PositionOf(given.address) == position) {
                ApplyGiven(given, state.machine);
            }
        }
    }
    return state;
}

// The info file's start vectors: two bytes that hold where the program
// starts, as a system's firmware finds it, traced with the P and X the
// vector line gives. True when one points into the image.
bool StartVectors(const TraceKnowledge& info, ByteMap& map, Walker& walker) {
    bool started = false;
    for (const EntryRegisters& vector : info.vectors) {
        const std::int32_t position = map.PositionOf(vector.address);
        if (!map.Loaded(position) || !map.Loaded(position + 1) || !map.Loaded(map.PositionOf(map.WordAt(position)))) {
            continue;
        }
        PathState state;
        ApplyGiven(vector, state.machine);
        started = walker.AddressWord(position, state) || started;
    }
    return started;
}

// What the info file declares: data, text, fill, tables of code addresses
// and code ranges.
void Declarations(const TraceKnowledge& info, ByteMap& map, Walker& walker) {
    for (const AddressRange& range : info.data) {
        map.Declare(range, ByteRole::Data);
    }
    for (const AddressRange& range : info.text) {
        map.Declare(range, ByteRole::Text);
    }
    for (const AddressRange& range : info.fill) {
        map.Declare(range, ByteRole::Fill);
    }
    for (const AddressRange& range : info.tables) {
        for (std::int32_t position = map.PositionOf(range.first); position < map.PositionOf(range.last);
             position += 2) {
            walker.AddressWord(position);
        }
    }
    for (const AddressRange& range : info.code) {
        walker.Entry(map.PositionOf(range.first), {}, EntryKind::CodeRange);
    }
}

// The instruction starts of the user's code ranges, each with the range's
// first address.
using UserCode = std::vector<std::pair<std::int32_t, std::uint16_t>>;

// Pins what the user's lines say of the bytes, so that no rule gives them
// another role: each code range instruction by instruction from its first
// byte (passing over what the info file declares data, text or fill, and
// undefined opcodes), then the instruction at each entry the user named.
// Gives the code ranges' instruction starts.
UserCode PinUserLines(const TraceInput& input, ByteMap& map) {
    const TraceKnowledge& info = input.info;
    UserCode starts;
    for (std::size_t i = info.packCode; i < info.code.size(); ++i) {
        const AddressRange& range = info.code[i];
        const std::int32_t last = std::min(map.PositionOf(range.last), map.Size() - 1);
        for (std::int32_t position = std::max(map.PositionOf(range.first), 0); position <= last;) {
            const InstructionFacts facts = map.FactsAt(position);
            if (!map.Free(position) || facts.name.empty() ||
                !map.PinInstruction(position, position + facts.length, {UserLine::Kind::CodeRange, i})) {
                ++position;
                continue;
            }
            starts.emplace_back(position, range.first);
            position = std::min(position + facts.length, map.RunEnd(position));
        }
    }
    const auto pinEntry = [&](std::uint16_t address, UserLine line) {
        const std::int32_t position = map.PositionOf(address);
        if (!map.Loaded(position)) {
            return;
        }
        if (map.PinnedOpcode(position) ||
            (map.Free(position) && !map.FactsAt(position).name.empty() &&
             map.PinInstruction(position, position + map.FactsAt(position).length, line))) {
            map.PinEntry(position, line);
        }
    };
    for (std::size_t i = info.packEntries; i < info.entries.size(); ++i) {
        pinEntry(info.entries[i], {UserLine::Kind::Entry, i});
    }
    for (std::size_t i = 0; i < input.namedEntries && i < input.entries.size(); ++i) {
        pinEntry(input.entries[i], {UserLine::Kind::CommandLine, input.entries[i]});
    }
    return starts;
}

// The instructions of the user's code ranges that no path reached (the
// range's own path met bytes claimed already, or declared otherwise): the
// walk goes on at each. True when it went on anywhere.
bool ResumeUserCode(const UserCode& starts, const ByteMap& map, Walker& walker) {
    bool resumed = false;
    for (const auto& [position, first] : starts) {
        if (map.Free(position)) {
            walker.Entry(position, {}, EntryKind::Continue, {Why::Kind::Declared, first});
            walker.Drain();
            resumed = resumed || !map.Free(position);
        }
    }
    return resumed;
}

// Entries named by the user (the command line, the info file, the file's
// start address, a start vector) replace the image's first byte; a system
// pack's plain entries do not. Address 0000 stays an entry whatever is named
// where the image holds it: the processor always resets there. The first
// byte starts as after a reset wherever the image lies, named or not.
void Entries(const TraceInput& input, ByteMap& map, Walker& walker, FinderContext& context) {
    const TraceKnowledge& info = input.info;
    const std::int32_t first = input.runs.empty() ? -1 : input.runs.front().start;
    bool userNamed = false;
    bool firstNamed = false;
    const auto nameEntry = [&](std::int32_t position, bool counts) {
        userNamed = userNamed || (counts && map.Loaded(position));
        if (position == first) {
            firstNamed = map.Loaded(position);
        } else {
            walker.Entry(position, StateAt(input, map, position), EntryKind::Named);
        }
    };
    // In address order, whatever order they were given in: where two
    // entries' paths claim the same bytes, the result is the same. Work is
    // taken from the back: entries that say nothing of P and X go in first,
    // so that paths that know more (the reset, start vectors, entries with
    // P and X) claim the code they share before them.
    std::vector<std::tuple<bool, std::int32_t, bool>> named;
    const auto informed = [&](std::int32_t position) {
        return StateAt(input, map, position).machine.ProgramCounter().has_value();
    };
    for (std::size_t i = 0; i < info.entries.size(); ++i) {
        const std::int32_t position = map.PositionOf(info.entries[i]);
        named.emplace_back(informed(position), position, i >= info.packEntries);
    }
    for (const std::uint16_t address : input.entries) {
        named.emplace_back(informed(map.PositionOf(address)), map.PositionOf(address), true);
    }
    std::sort(named.begin(), named.end());
    for (const auto& [known, position, counts] : named) {
        nameEntry(position, counts);
    }
    userNamed = StartVectors(info, map, walker) || userNamed;
    const bool reset = first >= 0 && map.AddressOf(first) == 0 && info.resetState;
    userNamed = userNamed && !reset;
    if (info.rules.On(TraceRule::VectorTables)) {
        FindVectorTables(context, first, !userNamed && input.firstByteIsEntry);
    }
    if (first >= 0 && (firstNamed || reset || (input.firstByteIsEntry && !userNamed))) {
        // Followed first (work is taken from the back), so the code it
        // shares with other entries is traced with what a reset knows.
        walker.Entry(first, StateAt(input, map, first), firstNamed ? EntryKind::Named : EntryKind::Reset);
    }
}

// Where the emulated processor can start knowing P: the first byte where it
// starts as after a reset, and the entries, the file's start and the start
// vectors where P is given (X too, where known).
std::vector<RunStart> RunStarts(const TraceInput& input, const ByteMap& map) {
    std::vector<RunStart> starts;
    const std::int32_t first = input.runs.empty() ? -1 : input.runs.front().start;
    if (first >= 0 && input.info.resetState && map.Result().entries.contains(first)) {
        starts.push_back({map.AddressOf(first), 0, 0, true});
    }
    for (const auto* list : {&input.info.entryRegisters, &input.startRegisters}) {
        for (const EntryRegisters& given : *list) {
            if (given.p && map.Loaded(map.PositionOf(given.address))) {
                starts.push_back({given.address, *given.p, given.x.value_or(kUnknownX), false});
            }
        }
    }
    // Start vectors: where the system starts the program, with P (and X)
    // as the vector line gives them.
    for (const EntryRegisters& vector : input.info.vectors) {
        const std::int32_t position = map.PositionOf(vector.address);
        if (vector.p && map.Loaded(position) && map.Loaded(position + 1) &&
            map.Loaded(map.PositionOf(map.WordAt(position)))) {
            starts.push_back({map.WordAt(position), *vector.p, vector.x.value_or(kUnknownX), false});
        }
    }
    return starts;
}

// The trace of the file's bytes where they run.
TraceResult TraceMemory(const TraceInput& input) {
    const TraceKnowledge& info = input.info;
    ByteMap map(input.image, input.runs, input.origin, input.set);
    RoutineModel routines;
    StandardCall standard(map, info);
    const InlineRules rules(info);
    Walker walker(map, routines, standard, rules, info);
    walker.ShuffleWork(input.workOrder);
    FinderContext context{map, walker, info.tuning};
    Declarations(info, map, walker);
    const UserCode userCode = PinUserLines(input, map);
    Entries(input, map, walker, context);
    context.runStarts = RunStarts(input, map);
    if (info.rules.On(TraceRule::Emulation) && !context.runStarts.empty() &&
        (!input.entries.empty() || info.entries.size() > info.packEntries)) {
        // Entries a user named may say nothing of P: where the processor
        // ran them, they start with the P it ran them with.
        walker.KnowProgramCounters(RunProcessor(context, context.runStarts).p);
    }
    FinderRounds finders(info.rules);
    for (;;) {
        walker.Drain();
        if (ResumeUserCode(userCode, map, walker)) {
            continue;
        }
        if (standard.Assumed()) {
            context.standardCall = standard.CallRegister();
            context.standardReturn = standard.ReturnRegister();
        }
        // Standard calls whose routine never came back go on first, then
        // paths that waited for P where X is no program counter; then the
        // finders, while they find more.
        if (!walker.ContinueStandardCalls() && !walker.ResumeWaitingForP() && !finders.Run(context)) {
            break;
        }
    }
    // What each routine that came back changes, over all the ways it was called.
    for (const auto& [key, summary] : routines.Summaries()) {
        const Frame& frame = summary.frame;
        // Its own program counter, its caller's (which it returns by) and
        // the register it reads its arguments through are not what it
        // changes; nor, for a routine of the standard call, the stack,
        // which its return pops the link from as the call pushed it.
        const std::uint16_t stack = frame.standard ? conventions::RegisterBit(conventions::kStackPointer) : 0;
        const auto changed = static_cast<std::uint16_t>(
            frame.written & ~conventions::RegisterBit(frame.p) & ~conventions::RegisterBit(frame.returnedBy) &
            ~conventions::RegisterBit(frame.pointer & 0xFu) & ~stack);
        if (frame.written != conventions::kAllRegisters && changed != 0) {
            std::uint16_t& changes = map.Result().changes[map.AddressOf(frame.entry)];
            changes = static_cast<std::uint16_t>(changes | changed);
        }
    }
    return std::move(map.Result());
}

// The trace of the memory the program runs in, with the moved bytes copied
// where they run. Where the file holds them they are what the copy reads:
// data while the trace runs, then their copy's roles.
TraceResult TraceMoved(const TraceInput& input, const std::vector<MovedBytes>& moved) {
    std::shared_ptr<const RunningMemory> running = RunningMemoryOf(input.image, input.runs, input.origin, moved);
    TraceKnowledge info = input.info;
    for (const MovedBytes& bytes : moved) {
        info.data.push_back({bytes.first, bytes.last});
    }
    const TraceInput memory{running->image,  running->runs,          input.origin,        input.set,
                            info,            input.entries,          input.firstByteIsEntry, input.startRegisters,
                            input.namedEntries, input.workOrder};
    TraceResult result = TraceMemory(memory);
    for (const MovedRun& run : running->moved) {
        for (std::int32_t k = 0; k < run.length; ++k) {
            const auto from = static_cast<std::size_t>(run.start + k);
            const auto to = static_cast<std::size_t>(run.source + k);
            result.roles[to] = result.roles[from];
            result.why[to] = result.why[from];
            result.cutOff[to] = result.cutOff[from];
        }
    }
    result.loadedBytes = LoadedByteCount(input.runs);
    result.running = std::move(running);
    return result;
}

}  // namespace

TraceResult TraceCode(const TraceInput& input) {
    // The user's lines, as far as they can hold (the front ends refuse the others with a message).
    std::vector<MovedBytes> moved;
    std::vector<MovedCode> sound;
    for (const MovedCode& code : input.info.moved) {
        sound.push_back(code);
        if (MovedCodeProblem(input.runs, input.origin, sound, sound.size() - 1).empty()) {
            moved.push_back({code.range.first, code.range.last, code.at});
        } else {
            sound.pop_back();
        }
    }
    if (!moved.empty()) {
        return TraceMoved(input, moved);  // the user's lines say what runs elsewhere
    }
    TraceResult result = TraceMemory(input);
    if (!input.info.rules.On(TraceRule::Copies)) {
        result.copies.clear();
    }
    if (result.copies.empty()) {
        return result;
    }
    // Each byte copied once: a run whose bytes an earlier one copied too stays where it is.
    std::vector<MovedBytes> copies;
    for (const MovedBytes& copy : result.copies) {
        if (std::none_of(copies.begin(), copies.end(), [&](const MovedBytes& kept) {
                return copy.first <= kept.last && kept.first <= copy.last;
            })) {
            copies.push_back(copy);
        }
    }
    TraceResult again = TraceMoved(input, copies);
    again.copies = std::move(copies);
    return again;
}

Shares SharesOf(const TraceResult& trace) {
    Shares shares;
    // An instruction cut off by the end of its run is written as bytes, and
    // so are its operands.
    bool cut = false;
    for (std::size_t position = 0; position < trace.roles.size(); ++position) {
        if (trace.running != nullptr && trace.running->InCopy(static_cast<std::int32_t>(position))) {
            continue;  // counted where the file holds it
        }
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

std::map<std::uint16_t, RoutineCalls> CallsByRoutine(const TraceResult& trace,
                                                     const std::function<std::uint16_t(std::uint16_t)>& filed) {
    std::map<std::uint16_t, RoutineCalls> routines;
    for (const TraceResult::Call& call : trace.calls) {
        RoutineCalls& calls = routines[filed(call.routine)];
        calls.sites.insert(call.site);
        calls.reads.insert(ReturnsAfter(call));
    }
    return routines;
}

}  // namespace tarnwick
