// A CDP1802 (and, by variant, the 68 page of the CDP1804 and its
// successors) that runs the loaded image, for finding code: the bytes the
// processor fetches as instructions are code, whatever the static trace can
// tell. It knows, bit by bit, which of its values it can vouch for: the
// loaded bytes, what the program computes from them, and what its schedule
// of the outside world (EF lines, input ports, the interrupt line) gives.
// Memory outside the image holds nothing it knows. Where the next step
// depends on what it does not know, it asks for a choice: a branch either
// way, or a register that can hold only a few values (an opcode masked to a
// nibble, made into a table's address), one run for each.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "isa/byte_image.h"
#include "isa/instruction_facts.h"

namespace tarnwick {

// A byte and which of its bits the run knows (the unknown bits read 0).
struct Known8 {
    std::uint8_t value = 0;
    std::uint8_t mask = 0;

    static constexpr Known8 Of(std::uint8_t value) { return {value, 0xFF}; }
    // A flag (DF): 0 or 1 where known, else nothing known.
    static constexpr Known8 Flag(bool value, bool known) {
        return known ? Of(value ? 1 : 0) : Known8{};
    }
    bool Known() const { return mask == 0xFF; }
    friend bool operator==(const Known8&, const Known8&) = default;
};

// Calls visit(value) for each byte the known bits of bits allow, counting
// through the unknown ones.
template <typename Visit>
void EachValue(Known8 bits, Visit visit) {
    const auto unknown = static_cast<std::uint8_t>(~bits.mask);
    std::uint8_t count = 0;
    do {
        visit(static_cast<std::uint8_t>((bits.value & bits.mask) | count));
        count = static_cast<std::uint8_t>((count - unknown) & unknown);
    } while (count != 0);
}

// X where the run does not know it: a seventeenth register that holds
// nothing known, so what X addresses is not known either.
inline constexpr unsigned kUnknownX = 16;
// P where the run does not know which register it is: an eighteenth, which
// holds the program counter's value where that is known (the trace knows
// where an instruction is, though not always which register points there).
inline constexpr unsigned kUnknownP = 17;

struct CpuState {
    Known8 d;
    Known8 df;  // 0 or 1
    bool q = false;
    bool ie = true;
    Known8 t;
    unsigned x = 0;
    unsigned p = 0;
    std::array<Known8, 18> high{};  // [kUnknownX] stays unknown
    std::array<Known8, 18> low{};
    bool externalInterrupts = true;  // the 1804's XIE
    bool counterInterrupts = false;  // its CIE

    std::uint16_t Value(unsigned n) const { return static_cast<std::uint16_t>((high[n].value << 8) | low[n].value); }
    bool Known(unsigned n) const { return high[n].Known() && low[n].Known(); }
    // The bits of R(n) the run does not know.
    std::uint16_t UnknownBits(unsigned n) const {
        return static_cast<std::uint16_t>(~((high[n].mask << 8) | low[n].mask));
    }
    void Set(unsigned n, std::uint16_t value) {
        high[n] = Known8::Of(static_cast<std::uint8_t>(value >> 8));
        low[n] = Known8::Of(static_cast<std::uint8_t>(value));
    }
    void Forget(unsigned n) {
        high[n] = {};
        low[n] = {};
    }
};

// What the world outside the processor does in one run, the same for the
// same seed: the four EF lines, the bytes INP reads, and when the interrupt
// line is raised. Seed 0 holds every line low and reads 00, seed 1 holds
// them high and reads FF; seed kUnknownWorld says nothing (a branch on an EF
// line goes both ways, what INP reads is not known); other seeds change
// them every few hundred steps.
inline constexpr std::uint32_t kUnknownWorld = 2;

class Schedule {
public:
    explicit Schedule(std::uint32_t seed) : seed_(seed), state_(seed * 2654435761u + 1) {}
    std::optional<bool> Ef(unsigned line, std::uint64_t step);  // line 1 to 4
    Known8 Input(unsigned port);
    bool Interrupt(std::uint64_t step) const;

private:
    std::uint32_t Next();

    std::uint32_t seed_;
    std::uint32_t state_;
    std::uint64_t efUntil_ = 0;
    std::uint8_t efLines_ = 0;
};

// What a step did, for whoever watches the run.
struct StepRecord {
    std::uint16_t address = 0;  // of the instruction's first byte
    std::uint8_t opcode = 0;
    // The instruction read a data byte at dataAddress (LDN, an ALU op with
    // memory, OUT, RET's X and P).
    bool readsData = false;
    std::uint16_t dataAddress = 0;
    bool interrupted = false;   // the step took the interrupt instead
    // With StepEnd::Choose: the register whose few values each make a run
    // of their own (kAnyCondition: a branch's condition, either way;
    // kOpcodeByte: the opcode at address, built by the program from a
    // value it does not know).
    unsigned choose = 16;
    // Where the step stored bytes, as far as it knew the addresses.
    std::array<std::uint16_t, 3> written{};
    std::uint8_t writes = 0;
};

// StepRecord::choose for a condition, and for an opcode the run knows in part.
inline constexpr unsigned kAnyCondition = 16;
inline constexpr unsigned kOpcodeByte = 17;

enum class StepEnd : std::uint8_t {
    Ran,        // the instruction ran
    Idle,       // IDL: it waits for an interrupt
    Choose,     // the state is as before the step; run on once for each choice
    Unknown,    // what comes next depends on a value the run cannot narrow
    Undefined,  // an opcode the variant does not define
};

// Memory as loaded, shared by every run from it.
class LoadedMemory {
public:
    LoadedMemory(const ByteImage& image, const std::vector<ImageRun>& runs, std::uint16_t origin);
    Known8 At(std::uint16_t address) const { return bytes_[address]; }
    // The program wrote at address: what it holds is no longer the image's.
    void Forget(std::uint16_t address) { bytes_[address] = {}; }

private:
    std::unique_ptr<std::array<Known8, kAddressSpace>> store_;
    std::array<Known8, kAddressSpace>& bytes_;
};

class Cdp1802 {
public:
    Cdp1802(const LoadedMemory& memory, CpuVariant variant);

    CpuState& State() { return state_; }
    const CpuState& State() const { return state_; }
    Known8 Read(std::uint16_t address) const;
    // The run goes on as though the program had written byte at address.
    void Poke(std::uint16_t address, Known8 byte) { Write(address, byte); }
    // Whether the run wrote the byte at address.
    bool Written(std::uint16_t address) const;

    StepEnd Step(Schedule& schedule, StepRecord& record, std::uint64_t step);
    // The next step's branch goes this way, whatever its condition.
    void ForceCondition(bool taken) { forced_ = taken; }
    // How many unknown bits a register may have and still stand for a few
    // values, one run each (4 unless set). With 0 it makes no choice: an
    // address the run does not know in full is not known (a read gives
    // nothing, a store goes nowhere it knows of).
    void SetChoiceBits(int bits) { choiceBits_ = bits; }
    // After IDL: whether an interrupt can end the wait (the next step takes
    // it), else the processor waits for ever.
    bool CanWake() const { return state_.ie && state_.externalInterrupts && state_.Known(1); }

    // A byte the run knows at an address, as though it had stored it.
    void Know(std::uint16_t address, Known8 byte) { Write(address, byte); }

private:
    void Write(std::uint16_t address, Known8 byte);
    // A store through R(n) (plus offset): where the run does not know the
    // address, it may have changed any byte it wrote before, so it knows
    // none of them any more and goes on; a few values make it choose.
    StepEnd Store(unsigned n, int offset, Known8 byte, StepRecord& record);
    Known8 Immediate();
    void Advance(unsigned n, int by);
    // X and P as T and the stack hold them, where the run knows both.
    Known8 XP() const;
    StepEnd Branch(bool taken, bool known, bool longBranch);
    bool Condition(unsigned low, Schedule& schedule, bool& known, std::uint64_t step);
    StepEnd Execute(std::uint8_t opcode, Schedule& schedule, StepRecord& record, std::uint64_t step);
    StepEnd ExecuteMemory(std::uint8_t opcode, StepRecord& record);
    StepEnd ExecuteInputOutput(std::uint8_t opcode, Schedule& schedule, StepRecord& record, std::uint64_t step);
    StepEnd ExecuteLong(std::uint8_t opcode, Schedule& schedule, std::uint64_t step);
    StepEnd ExecuteControl(std::uint8_t opcode, Schedule& schedule, StepRecord& record, std::uint64_t step);
    void Arithmetic(std::uint8_t opcode, Known8 operand);
    // cdp1802_page68.cpp: the 68 page.
    StepEnd ExecutePage68(Schedule& schedule, StepRecord& record, std::uint64_t step);
    StepEnd ExecuteRegister68(std::uint8_t code, StepRecord& record);
    StepEnd ExecuteOther68(std::uint8_t code, Schedule& schedule, StepRecord& record, std::uint64_t step);
    void Decimal(std::uint8_t code, Known8 operand);
    // R(n) as an address where the run knows it; Choose (with record.choose)
    // where a few values remain, else Unknown.
    StepEnd Address(unsigned n, std::uint16_t& address, StepRecord& record) const;
    Known8 ReadData(unsigned n, StepRecord& record, StepEnd& end);

    const LoadedMemory* memory_;
    CpuVariant variant_;
    CpuState state_;
    // What the run wrote, by pages of 256 bytes, each shared with the runs
    // it chose from until one of them writes to it.
    struct Page {
        std::array<Known8, 256> bytes{};
        std::bitset<256> written;
    };
    using Pages = std::array<std::shared_ptr<Page>, 256>;
    std::shared_ptr<Pages> writes_;
    std::optional<bool> forced_;
    bool idle_ = false;
    int choiceBits_;
};

}  // namespace tarnwick
