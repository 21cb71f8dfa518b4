// The words in which the opcode tables, the decoder, the listing writer and
// the trace speak of instructions: what an instruction is and does, and the
// bounded text its mnemonic is built in.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwick {

// A text of bounded length kept inside the object, so a decoded instruction
// owns its mnemonic without touching the heap. Appends past the capacity are
// dropped and recorded.
template <std::size_t Capacity>
class FixedText {
public:
    static constexpr std::size_t kCapacity = Capacity;

    constexpr FixedText() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): stands where a text does
    constexpr FixedText(std::string_view text) { Append(text); }

    constexpr void Append(std::string_view text) {
        const std::size_t room = Capacity - length_;
        const std::size_t count = text.size() < room ? text.size() : room;
        std::copy_n(text.data(), count, chars_.data() + length_);
        length_ = static_cast<std::uint8_t>(length_ + count);
        overflowed_ = overflowed_ || count < text.size();
    }
    constexpr void Append(char c) {
        if (length_ == Capacity) {
            overflowed_ = true;
            return;
        }
        chars_[length_] = c;
        ++length_;
    }
    constexpr std::string_view View() const { return {chars_.data(), length_}; }
    // All the room, for a copy of fixed size.
    constexpr const char* Data() const { return chars_.data(); }
    constexpr bool empty() const { return length_ == 0; }
    constexpr bool Overflowed() const { return overflowed_; }
    friend constexpr bool operator==(const FixedText& text, std::string_view other) { return text.View() == other; }

private:
    static_assert(Capacity < 256);
    std::array<char, Capacity> chars_{};
    std::uint8_t length_ = 0;
    bool overflowed_ = false;
};

using MnemonicText = FixedText<20>;

// The tables hold their texts inside them, not as pointers to text: the
// program then starts without the loader's fixing up thousands of pointers.
using PlainMnemonic = FixedText<6>;
using RemarkText = FixedText<120>;

// Where execution goes after an instruction.
enum class Flow : std::uint8_t {
    Next,               // on to the next instruction
    Jump,               // to the target only (BR, LBR)
    Branch,             // to the target or on to the next instruction
    Skip,               // past the bytes it skips (SKP, LSKP)
    MaybeSkip,          // on to the next instruction or past the bytes it skips
    Call,               // to the target, and back to the next instruction (SCAL)
    SetProgramCounter,  // SEP: to wherever register N points
    End,                // somewhere this instruction does not tell (RET, DIS, SRET)
};

// What an instruction's operand is.
enum class OperandKind : std::uint8_t {
    None,
    Register,         // register N
    Port,             // an input or output port, 1 to 7
    ShortBranch,      // target in the operand byte's page
    LongBranch,       // a two-byte target
    Immediate,        // a byte
    RegisterAddress,  // register N and a two-byte target (SCAL, DBNZ)
    RegisterWord,     // register N and a two-byte value (RLDI)
};

// What an instruction leaves in D, as the trace follows known values.
enum class DValue : std::uint8_t {
    Keep,          // D as it was
    Unknown,       // something the trace does not follow (input, memory it cannot read, carries)
    Byte,          // the immediate byte (LDI)
    Low,           // R(N).0 (GLO)
    High,          // R(N).1 (GHI)
    Memory,        // the byte R(N) points to (LDN, LDA)
    MemoryX,       // the byte R(X) points to (LDX, LDXA)
    OrByte,        // D or the byte (ORI)
    AndByte,       // D and the byte (ANI)
    XorByte,       // D xor the byte (XRI)
    AddByte,       // D + the byte (ADI)
    ByteMinusD,    // the byte - D (SDI)
    DMinusByte,    // D - the byte (SMI)
    ShiftRight,    // D >> 1 (SHR)
    ShiftLeft,     // D << 1 (SHL)
};

// What an instruction does to the registers, X and P.
enum class RegisterChange : std::uint8_t {
    None,
    Increment,     // R(N) + 1 (INC, LDA)
    Decrement,     // R(N) - 1 (DEC)
    PutLow,        // R(N).0 = D (PLO)
    PutHigh,       // R(N).1 = D (PHI)
    SetX,          // X = N (SEX)
    SetP,          // P = N (SEP)
    XUp,           // R(X) + 1 (IRX, LDXA, OUT)
    XDown,         // R(X) - 1 (STXD)
    Mark,          // R2 - 1 and X = P (MARK)
    ReturnXP,      // X and P from the byte R(X) points to, R(X) + 1 (RET, DIS)
    LoadWord,      // R(N) = the two-byte value (RLDI)
    Unknown,       // registers the trace does not follow (the 68 page's others)
};

// What an instruction writes to memory, as the trace follows stored bytes.
enum class MemoryWrite : std::uint8_t {
    None,
    DAtN,      // D at R(N) (STR)
    DAtX,      // D at R(X) (STXD)
    TAtX,      // T at R(X) (SAV)
    TAtR2,     // T at R2 (MARK)
    InputAtX,  // the input byte at R(X), as in D (INP)
};

// Through which register an instruction reads or writes memory.
enum class MemoryAt : std::uint8_t {
    None,
    N,   // R(N) (LDN, LDA, STR)
    X,   // R(X) (LDX, OUT, INP, STXD, RET, ADD and the others with memory)
    R2,  // R2, the stack (MARK)
};

// What a conditional instruction tests, where the trace cares.
enum class Test : std::uint8_t {
    None,   // nothing, or something else (Q, DF, the flags)
    DZero,  // whether D is zero (BZ, BNZ, LBZ, LBNZ, LSZ, LSNZ)
};

// An instruction as tools other than the listing see it.
struct InstructionFacts {
    PlainMnemonic name;             // the plain mnemonic: "LBQ", "SEP", "LSKP"; empty if undefined
    OperandKind operand = OperandKind::None;
    Flow flow = Flow::Next;
    std::uint8_t length = 1;        // bytes of the instruction itself, the skipped ones not counted
    std::uint8_t skipped = 0;       // bytes a skip passes over
    std::uint8_t number = 0;        // register N, or the port
    std::uint16_t value = 0;        // target, immediate byte or two-byte value
    bool page68 = false;            // behind the 68 prefix of the CDP1804 and later
    DValue d = DValue::Keep;
    RegisterChange change = RegisterChange::None;
    MemoryWrite write = MemoryWrite::None;
    Test test = Test::None;
    MemoryAt memory = MemoryAt::None;
    std::uint8_t cycles = 2;        // machine cycles (eight clock pulses each)
};


// The members of the family whose instructions decode differently: the
// CDP1802; the CDP1804, 1805 and 1806, which add the 68 page; and their A
// versions, which add DBNZ and the decimal instructions to it.
enum class CpuVariant : std::uint8_t { Cdp1802, Cdp1804, Cdp1804A };

}  // namespace tarnwick
