// The decode tables, worked out at compile time from the opcode rows
// (opcode_table.h) and the effect rows (effect_table.h): for each opcode, and
// for the 68 page of each variant, the facts and the mnemonic text that
// decoding needs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "effect_table.h"
#include "instruction_facts.h"
#include "opcode_table.h"

namespace tarnwick::opcodes {

// What decoding appends to an entry's text once it has the operand bytes.
enum class OperandText : std::uint8_t {
    None,         // the text is complete
    ShortBranch,  // " " and the target in the operand byte's page
    Word,         // four digits from two bytes, high first
    Immediate,    // " #" and the byte
};

constexpr OperandText OperandTextOf(OperandForm form) {
    switch (form) {
        case OperandForm::ShortBranch:
            return OperandText::ShortBranch;
        case OperandForm::LongBranch:
        case OperandForm::RegisterAddress:
        case OperandForm::RegisterWord:
            return OperandText::Word;
        case OperandForm::Immediate:
            return OperandText::Immediate;
        default:
            return OperandText::None;
    }
}

// What decoding needs of one opcode, worked out at compile time: the whole
// mnemonic text where no operand byte enters it, else the literal alone.
struct DecodeEntry {
    MnemonicText text;
    OperandText operand = OperandText::None;
    std::uint8_t length = 1;
    std::uint8_t shown = 0;
    RemarkText remark;
    bool remarkEndsWithImmediate = false;
    InstructionFacts facts;  // all but the value, which comes from the operand bytes
};

// The plain mnemonic of a row: "LBR #" is LBR, "OUT " is OUT, and C8, which
// the listing calls NLBR/LSKP, is LSKP.
constexpr std::string_view PlainName(std::string_view mnemonic) {
    if (const std::size_t slash = mnemonic.find('/'); slash != std::string_view::npos) {
        mnemonic.remove_prefix(slash + 1);
    }
    if (const std::size_t space = mnemonic.find(' '); space != std::string_view::npos) {
        mnemonic = mnemonic.substr(0, space);
    }
    return mnemonic;
}

constexpr OperandKind OperandKindOf(OperandForm form) {
    switch (form) {
        case OperandForm::Register:
        case OperandForm::DecimalRegister:
            return OperandKind::Register;
        case OperandForm::Port:
            return OperandKind::Port;
        case OperandForm::ShortBranch:
            return OperandKind::ShortBranch;
        case OperandForm::LongBranch:
            return OperandKind::LongBranch;
        case OperandForm::Immediate:
            return OperandKind::Immediate;
        case OperandForm::RegisterAddress:
            return OperandKind::RegisterAddress;
        case OperandForm::RegisterWord:
            return OperandKind::RegisterWord;
        default:
            return OperandKind::None;
    }
}

constexpr InstructionFacts MakeFacts(const OpcodeRow& row, unsigned n) {
    InstructionFacts facts;
    facts.name = PlainName(row.mnemonic);
    facts.operand = OperandKindOf(row.form);
    facts.cycles = row.cycles;
    const bool branches = row.form == OperandForm::ShortBranch ||
                          row.form == OperandForm::LongBranch ||
                          row.form == OperandForm::RegisterAddress;
    facts.flow = row.flow == Flow::Next && branches ? Flow::Branch : row.flow;
    const bool skips = facts.flow == Flow::Skip || facts.flow == Flow::MaybeSkip;
    facts.length = static_cast<std::uint8_t>(skips ? 1 : InstructionLength(row.form));
    facts.skipped = static_cast<std::uint8_t>(!skips ? 0 : row.form == OperandForm::SkippedByte ? 1 : 2);
    facts.number = static_cast<std::uint8_t>(row.form == OperandForm::Port && n >= 8 ? n - 8 : n);
    const EffectRow effect = EffectOf(facts.name.View(), row.form, facts.flow, false);
    facts.d = effect.d;
    facts.change = effect.change;
    facts.write = effect.write;
    facts.test = effect.test;
    facts.memory = effect.memory;
    return facts;
}

constexpr void AppendDecimal(MnemonicText& text, unsigned value) {
    if (value >= 10) {
        text.Append(static_cast<char>('0' + value / 10));
    }
    text.Append(static_cast<char>('0' + value % 10));
}

using DecodeTable = std::array<DecodeEntry, 256>;

constexpr DecodeEntry MakeEntry(const OpcodeRow& row, unsigned n) {
    DecodeEntry entry;
    entry.text.Append(row.mnemonic);
    switch (row.form) {
        case Form::Register:
        case Form::RegisterAddress:
        case Form::RegisterWord:
            entry.text.Append(" R");
            entry.text.Append(kHexDigits[n]);
            if (row.form == Form::RegisterAddress) {
                entry.text.Append(',');
            } else if (row.form == Form::RegisterWord) {
                entry.text.Append(",#");
            }
            break;
        case Form::Port:
            AppendDecimal(entry.text, n < 8 ? n : n - 8);
            break;
        case Form::DecimalRegister:
            AppendDecimal(entry.text, n);
            break;
        default:
            break;
    }
    entry.operand = OperandTextOf(row.form);
    entry.length = static_cast<std::uint8_t>(InstructionLength(row.form));
    entry.shown = ShownByteCount(row.form);
    entry.remark = row.remark;
    entry.remarkEndsWithImmediate = row.remarkEndsWithImmediate;
    entry.facts = MakeFacts(row, n);
    return entry;
}

inline constexpr DecodeTable kDecodeTable = [] {
    DecodeTable entries{};
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        entries[opcode] = MakeEntry(kOpcodeTable[opcode], opcode & 0xFu);
    }
    // The undefined 68 is no instruction at all.
    entries[0x68].facts.name = {};
    return entries;
}();

static_assert(kDecodeTable[0x6A].text.View() == "INP 2" && kDecodeTable[0xDA].text.View() == "SEP 10");

// The 68 page of one variant. Lengths and shown bytes count the 68 and the
// byte after it; an undefined code is the CDP1802's one-byte 68.
constexpr DecodeTable BuildPage68(bool aVersion) {
    DecodeTable entries{};
    entries.fill(kDecodeTable[0x68]);
    for (const Page68Row& row : kPage68Rows) {
        if (row.aVersionOnly && !aVersion) {
            continue;
        }
        const unsigned count = row.registerGroup ? 16 : 1;
        for (unsigned n = 0; n < count; ++n) {
            DecodeEntry entry = MakeEntry({row.mnemonic, row.form, row.remark, false, row.flow, row.cycles}, n);
            entry.length = static_cast<std::uint8_t>(entry.length + 1);
            entry.shown = static_cast<std::uint8_t>(entry.length - 1);
            entry.facts.length = entry.length;
            entry.facts.page68 = true;
            const EffectRow effect = EffectOf(entry.facts.name.View(), row.form, entry.facts.flow, true);
            entry.facts.d = effect.d;
            entry.facts.change = effect.change;
            entry.facts.write = effect.write;
            entry.facts.test = effect.test;
            entry.facts.memory = effect.memory;
            entries[row.code + n] = entry;
        }
    }
    return entries;
}

inline constexpr DecodeTable kPage68 = BuildPage68(false);
inline constexpr DecodeTable kPage68A = BuildPage68(true);

// Every text fits the room the tables give it.
constexpr bool NoTextOverflows(const DecodeTable& table) {
    for (const DecodeEntry& entry : table) {
        if (entry.text.Overflowed() || entry.remark.Overflowed() || entry.facts.name.Overflowed()) {
            return false;
        }
    }
    return true;
}
static_assert(NoTextOverflows(kDecodeTable) && NoTextOverflows(kPage68) && NoTextOverflows(kPage68A));
static_assert(kPage68[0x0E].length == 1 && kPage68[0x3D].length == 1 && kPage68[0x24].length == 1);
static_assert(kPage68A[0x24].text.View() == "DBNZ R4," && kPage68A[0x24].length == 4);
static_assert(kPage68[0x3E].length == 3 && kPage68[0xCF].text.View() == "RLDI RF,#");
static_assert(kDecodeTable[0x38].facts.length == 1 && kDecodeTable[0x38].facts.skipped == 1);
static_assert(kDecodeTable[0xC8].facts.name == "LSKP" && kDecodeTable[0xC8].facts.skipped == 2);
static_assert(kDecodeTable[0xC0].facts.flow == Flow::Jump && kDecodeTable[0xC1].facts.flow == Flow::Branch);
static_assert(kDecodeTable[0x6F].facts.number == 7 && kDecodeTable[0xD4].facts.name == "SEP");
static_assert(kPage68[0x86].facts.flow == Flow::Call && kPage68[0x96].facts.flow == Flow::End);
// Every instruction's effect on D and the registers, checked at a few kinds.
static_assert(kDecodeTable[0x45].facts.d == DValue::Memory && kDecodeTable[0x45].facts.change == RegisterChange::Increment);
static_assert(kDecodeTable[0xFC].facts.d == DValue::AddByte && kDecodeTable[0xF4].facts.d == DValue::Unknown);
static_assert(kDecodeTable[0x74].facts.d == DValue::Unknown && kDecodeTable[0x76].facts.d == DValue::Unknown);
static_assert(kDecodeTable[0x30].facts.d == DValue::Keep && kDecodeTable[0xC4].facts.d == DValue::Keep);
static_assert(kDecodeTable[0xD3].facts.change == RegisterChange::SetP && kDecodeTable[0x60].facts.change == RegisterChange::XUp);
static_assert(kDecodeTable[0x00].facts.d == DValue::Keep && kDecodeTable[0x6C].facts.d == DValue::Unknown);
static_assert(kPage68[0xC5].facts.change == RegisterChange::LoadWord && kPage68[0x65].facts.change == RegisterChange::Unknown);
static_assert(kPage68[0x08].facts.d == DValue::Unknown && kPage68[0x0A].facts.d == DValue::Unknown);

// Where an instruction's entry and operand bytes are, read from its bytes:
// on the CDP1804 and later a 68 takes its entry from the 68 page by the next
// byte, and its operands follow that byte.
struct OperandBytesAt {
    bool page68 = false;
    std::uint8_t code = 0;            // index into the opcode table or the 68 page
    std::uint8_t first = 0;           // the operand byte, or the high one of two
    std::uint8_t second = 0;          // the low one of two
    std::uint8_t firstOffset = 1;     // where the first operand byte sits after the opcode
};

// bytes points at the opcode; the three bytes after it must be readable.
template <bool Extended>
constexpr OperandBytesAt ReadOperandBytes(const std::uint8_t* bytes) {
    if constexpr (Extended) {
        if (bytes[0] == 0x68) {
            return {true, bytes[1], bytes[2], bytes[3], 2};
        }
    }
    return {false, bytes[0], bytes[1], bytes[2], 1};
}

// Of a table made for each 68 page, the one of a variant; the CDP1802 has
// no 68 page.
template <CpuVariant Variant, typename Table>
constexpr const Table* Page68Of(const Table& cdp1804, const Table& cdp1804A) {
    if constexpr (Variant == CpuVariant::Cdp1804) {
        return &cdp1804;
    } else if constexpr (Variant == CpuVariant::Cdp1804A) {
        return &cdp1804A;
    } else {
        return nullptr;
    }
}

// Calls make.template operator()<Variant>() for the variant given at run
// time: each variant's decoder and line writer is one instantiation of the
// same template, chosen here once.
template <typename Make>
constexpr auto ForVariant(CpuVariant variant, Make&& make) {
    switch (variant) {
        case CpuVariant::Cdp1804:
            return make.template operator()<CpuVariant::Cdp1804>();
        case CpuVariant::Cdp1804A:
            return make.template operator()<CpuVariant::Cdp1804A>();
        default:
            return make.template operator()<CpuVariant::Cdp1802>();
    }
}

// The operand digits that an entry's text leaves open, written at out for
// the instruction at address; the decoder and the listing writer both write
// them here. Sets value to the target or the byte; returns the end.
constexpr char* PutOperand(char* out, OperandText operand, const OperandBytesAt& at,
                           std::uint16_t address, std::uint16_t& value) {
    switch (operand) {
        case OperandText::ShortBranch:
            value = ShortBranchTarget(static_cast<std::uint16_t>(address + at.firstOffset), at.first);
            *out++ = ' ';
            return PutHexWord(out, value);
        case OperandText::Word:
            value = LongBranchTarget(at.first, at.second);
            return PutHexWord(out, value);
        case OperandText::Immediate:
            value = at.first;
            *out++ = ' ';
            *out++ = '#';
            return PutHexByte(out, at.first);
        default:
            return out;
    }
}

// The most characters PutOperand writes.
inline constexpr std::size_t kMaxOperandText = 6;

}  // namespace tarnwick::opcodes
