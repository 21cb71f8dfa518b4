#include "standard_call.h"

#include <array>
#include <memory>

#include "isa/conventions.h"
#include "trace/byte_map.h"

namespace tarnwick {

StandardCall::StandardCall(const ByteMap& map, const TraceKnowledge& info)
    : map_(map),
      tuning_(info.tuning),
      callRegister_(info.callRegister),
      returnRegister_(info.returnRegister),
      guesses_(info.rules.On(TraceRule::CallGuesses)) {
    assumed_ = callRegister_ && (info.callRegisterNamed || LoadsCallRoutine());
}

// Whether the image holds, anywhere, LDI and PHI of the call register and
// LDI and PLO of it (either half first), or RLDI of it, giving an address
// in the image that can be the call routine. Every byte is looked at as an
// instruction's first: the code that does it need not be traced yet.
bool StandardCall::LoadsCallRoutine() {
    const unsigned n = *callRegister_;
    // Bytes between the LDI and its PHI or PLO, and between the halves.
    const std::int32_t near = tuning_.callLoadNear;
    // What an instruction that starts with each byte does, from the opcode
    // tables, each byte decoded once (the whole instruction only where the
    // byte opens the 68 page, where RLDI is).
    enum class Kind : std::uint8_t { None, LoadD, PutHigh, PutLow, Page68 };
    std::array<Kind, 256> kinds{};
    auto scratch = std::make_unique<ByteImage>();
    for (unsigned byte = 0; byte < 256; ++byte) {
        (*scratch)[0] = static_cast<std::uint8_t>(byte);
        const InstructionFacts facts = DecodeInstruction(*scratch, 0, 0, map_.Set()).facts;
        const bool ofN = (facts.number & 0xFu) == n;
        kinds[byte] = facts.page68                                          ? Kind::Page68
                      : facts.d == DValue::Byte                             ? Kind::LoadD
                      : ofN && facts.change == RegisterChange::PutHigh      ? Kind::PutHigh
                      : ofN && facts.change == RegisterChange::PutLow       ? Kind::PutLow
                                                                             : Kind::None;
    }
    const auto kindAt = [&](std::int32_t position) { return kinds[map_.Byte(position)]; };
    // LDI at position and, within near bytes, the PHI or PLO that puts its
    // byte in the call register: the byte, and after the PHI or PLO.
    const auto loads = [&](std::int32_t position, Kind half, std::int32_t& after) -> std::optional<std::uint8_t> {
        if (!map_.Loaded(position + 1) || kindAt(position) != Kind::LoadD) {
            return std::nullopt;
        }
        for (std::int32_t k = position + 2; k < position + 2 + near && map_.Loaded(k); ++k) {
            if (kindAt(k) == half) {
                after = k + 1;
                return map_.Byte(position + 1);
            }
        }
        return std::nullopt;
    };
    for (std::int32_t position = 0; position < map_.Size(); ++position) {
        // Only an LDI or a 68 can start what is looked for.
        if ((kindAt(position) != Kind::LoadD && kindAt(position) != Kind::Page68) || !map_.Loaded(position)) {
            continue;
        }
        std::int32_t after = 0;
        std::uint16_t address = 0;
        bool found = false;
        if (kindAt(position) == Kind::Page68) {
            const InstructionFacts facts = map_.FactsAt(position);
            if (facts.change == RegisterChange::LoadWord && (facts.number & 0xFu) == n &&
                map_.Loaded(position + facts.length - 1)) {
                address = facts.value;
                found = true;
            }
        }
        for (const bool highFirst : {true, false}) {
            const std::optional<std::uint8_t> first = loads(position, highFirst ? Kind::PutHigh : Kind::PutLow, after);
            for (std::int32_t next = after; first && !found && next < after + near; ++next) {
                std::int32_t end = 0;
                if (const std::optional<std::uint8_t> second =
                        loads(next, highFirst ? Kind::PutLow : Kind::PutHigh, end)) {
                    address = highFirst ? static_cast<std::uint16_t>((*first << 8) | *second)
                                        : static_cast<std::uint16_t>((*second << 8) | *first);
                    found = true;
                }
            }
        }
        if (found && map_.Loaded(map_.PositionOf(address)) && LooksLikeRoutine(address)) {
            return true;
        }
    }
    return false;
}

StandardCall::Values StandardCall::ValuesIn(const MachineState& machine) const {
    const auto value = [&](std::optional<std::uint8_t> n) { return n ? machine.Value(*n) : std::nullopt; };
    return {value(callRegister_), value(returnRegister_)};
}

std::vector<std::uint16_t> StandardCall::NewRoutines(const Values& before, const MachineState& after) {
    std::vector<std::uint16_t> routines;
    const std::optional<std::uint8_t> registers[] = {callRegister_, returnRegister_};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::optional<std::uint8_t> n = registers[i];
        if (!n) {
            continue;
        }
        const std::optional<std::uint16_t> value = after.Value(*n);
        // The program counter's own register moves at every step.
        if (value && value != before[i] && after.ProgramCounter() != n && RoutineAt(*value)) {
            routines.push_back(*value);
        }
    }
    return routines;
}

void StandardCall::Written(std::optional<std::uint16_t> value) {
    if (value && !RoutineAt(*value)) {
        otherwise_ = true;
    }
}

bool StandardCall::RoutineAt(std::uint16_t address) {
    std::int8_t& known = routineAt_[address];
    if (known < 0) {
        known = LooksLikeRoutine(address) ? 1 : 0;
    }
    return known == 1;
}

bool StandardCall::SetUpIn(const MachineState& machine) const {
    // The return routine follows the call routine in the same page.
    const Values values = ValuesIn(machine);
    if (!guesses_ || !values[0] || !values[1]) {
        return false;
    }
    const int apart = *values[1] - *values[0];
    return (*values[0] >> 8) == (*values[1] >> 8) && apart > 0;
}

bool StandardCall::ReturnRoutineAt(std::uint16_t address) const {
    std::int32_t position = map_.PositionOf(address);
    // What D holds of R6 (0 nothing, 1 its low half, 2 its high half), and
    // the halves of R3 set from it.
    int d = 0;
    bool low = false;
    bool high = false;
    for (int k = 0; k < tuning_.routineLooked && map_.Loaded(position) && !(low && high); ++k) {
        const InstructionFacts facts = map_.FactsAt(position);
        const unsigned n = facts.number & 0xFu;
        if (facts.name.empty() || facts.flow != Flow::Next) {
            return false;
        }
        if (facts.change == RegisterChange::PutLow && n == conventions::kStandardProgramCounter) {
            low = d == 1;
        } else if (facts.change == RegisterChange::PutHigh && n == conventions::kStandardProgramCounter) {
            high = d == 2;
        }
        if (facts.d == DValue::Low || facts.d == DValue::High) {
            d = n != conventions::kStandardLink ? 0 : facts.d == DValue::Low ? 1 : 2;
        } else if (facts.d != DValue::Keep) {
            d = 0;
        }
        position += facts.length;
    }
    return low && high;
}

bool StandardCall::LooksLikeRoutine(std::uint16_t address) const {
    std::int32_t position = map_.PositionOf(address);
    if (!map_.Loaded(position)) {
        return true;
    }
    // It reads the caller's program counter R3 (to find the address after
    // the call) before it sets R3 anew; a loop that loads R3 from a table
    // (an interpreter's dispatch) reads no R3 first.
    bool readsCaller = false;
    for (int k = 0; k < tuning_.routineLooked && map_.Loaded(position); ++k) {
        const InstructionFacts facts = map_.FactsAt(position);
        if (WritesRegister(facts, conventions::kStandardProgramCounter) &&
            (facts.change == RegisterChange::PutHigh || facts.change == RegisterChange::PutLow)) {
            return readsCaller;
        }
        readsCaller = readsCaller || ((facts.d == DValue::Low || facts.d == DValue::High) &&
                                      facts.number == conventions::kStandardProgramCounter);
        if (facts.name.empty() || facts.flow == Flow::End || facts.flow == Flow::Jump ||
            facts.flow == Flow::SetProgramCounter) {
            return false;
        }
        position += facts.length;
    }
    return false;
}

std::uint16_t StandardCall::Writes(const MachineState& machine) {
    const auto value = [&](std::optional<std::uint8_t> n) -> std::int32_t {
        const std::optional<std::uint16_t> address = n ? machine.Value(*n) : std::nullopt;
        return address ? *address : -1;
    };
    const std::int64_t key = (static_cast<std::int64_t>(value(callRegister_)) << 20) ^ value(returnRegister_);
    if (key != writesKey_) {
        writesKey_ = key;
        writes_ = WritesOf(machine);
    }
    return writes_;
}

std::uint16_t StandardCall::WritesOf(const MachineState& machine) const {
    using conventions::RegisterBit;
    std::uint16_t mask = 0;
    for (const std::optional<std::uint8_t> n : {callRegister_, returnRegister_}) {
        const std::optional<std::uint16_t> address = n ? machine.Value(*n) : std::nullopt;
        std::int32_t position = address ? map_.PositionOf(*address) : -1;
        if (!map_.Loaded(position)) {
            return conventions::kAllRegisters;
        }
        for (int k = 0; k < tuning_.routineLooked && map_.Loaded(position); ++k) {
            const InstructionFacts facts = map_.FactsAt(position);
            if (ChangesRegisterN(facts.change)) {
                mask = static_cast<std::uint16_t>(mask | RegisterBit(facts.number & 0xFu));
            } else if (facts.change != RegisterChange::None && facts.change != RegisterChange::SetX) {
                mask = static_cast<std::uint16_t>(mask | RegisterBit(conventions::kStackPointer));
            }
            if (facts.name.empty() || facts.change == RegisterChange::Unknown) {
                return conventions::kAllRegisters;
            }
            if (facts.flow == Flow::Jump || facts.flow == Flow::End || facts.flow == Flow::SetProgramCounter) {
                break;
            }
            position += facts.length;
        }
    }
    return static_cast<std::uint16_t>(mask | RegisterBit(conventions::kStandardProgramCounter) |
                                      RegisterBit(conventions::kStandardLink));
}

}  // namespace tarnwick
