#include "instruction_decoder.h"

#include <cassert>

#include "opcode_table.h"
#include "text_format.h"

namespace tarnwick {

namespace {

using namespace opcodes;

void AppendHexByte(MnemonicText& text, std::uint8_t value) {
    char digits[2];
    text.Append({digits, static_cast<std::size_t>(PutHexByte(digits, value) - digits)});
}

void AppendHexWord(MnemonicText& text, std::uint16_t value) {
    char digits[4];
    text.Append({digits, static_cast<std::size_t>(PutHexWord(digits, value) - digits)});
}

// One decoder per variant, made from one source: Page68 is the variant's 68
// page, or null for the CDP1802, whose decoder then is the plain table lookup.
// Extended is whether Page68 is given: the address test itself is no
// constant expression in every build (address sanitizer builds among them).
template <bool Extended, const DecodeTable* Page68>
DecodedInstruction Decode(const ByteImage& image, std::int32_t position, std::uint16_t origin) {
    assert(position >= 0 && position < kAddressSpace);
    // The entries past the last loadable byte exist, so all are read whether
    // or not the instruction uses them.
    const std::uint8_t* bytes = image.data() + position;
    const OperandBytesAt at = ReadOperandBytes<Extended>(bytes);
    const DecodeEntry* entry = &kDecodeTable[at.code];
    if constexpr (Extended) {
        if (at.page68) {
            entry = &(*Page68)[at.code];
        }
    }

    DecodedInstruction record;
    record.mnemonicText = entry->text;
    record.facts = entry->facts;
    switch (entry->operand) {
        case OperandText::ShortBranch: {
            const auto operandAddress = static_cast<std::uint16_t>(origin + position + at.firstOffset);
            record.facts.value = ShortBranchTarget(operandAddress, at.first);
            record.mnemonicText.Append(' ');
            AppendHexWord(record.mnemonicText, record.facts.value);
            break;
        }
        case OperandText::Word:
            record.facts.value = LongBranchTarget(at.first, at.second);
            AppendHexWord(record.mnemonicText, record.facts.value);
            break;
        case OperandText::Immediate:
            record.facts.value = at.first;
            record.mnemonicText.Append(" #");
            AppendHexByte(record.mnemonicText, at.first);
            break;
        default:
            break;
    }
    record.remarkText = entry->remarkEndsWithImmediate ? kLdiRemarks[at.first].View() : entry->remark;
    record.operandBytes.values = {bytes[1], bytes[2], bytes[3]};
    record.operandBytes.count = entry->shown;
    record.nextPosition = position + entry->length;
    return record;
}

constexpr InstructionSet kCdp1802Set{CpuVariant::Cdp1802, &Decode<false, nullptr>};
constexpr InstructionSet kCdp1804Set{CpuVariant::Cdp1804, &Decode<true, &kPage68>};
constexpr InstructionSet kCdp1804ASet{CpuVariant::Cdp1804A, &Decode<true, &kPage68A>};

}  // namespace

const InstructionSet& InstructionSetFor(CpuVariant variant) {
    switch (variant) {
        case CpuVariant::Cdp1804:
            return kCdp1804Set;
        case CpuVariant::Cdp1804A:
            return kCdp1804ASet;
        default:
            return kCdp1802Set;
    }
}

std::optional<CpuVariant> ParseCpuVariant(std::string_view name) {
    const std::string upper = AsciiUppercase(name);
    std::string_view plain = upper;
    if (plain.size() > 3 && plain.starts_with("CDP")) {
        plain.remove_prefix(3);
    }
    struct Name {
        std::string_view text;
        CpuVariant variant;
    };
    static constexpr Name kNames[] = {
        {"1802", CpuVariant::Cdp1802},   {"1804", CpuVariant::Cdp1804},
        {"1805", CpuVariant::Cdp1804},   {"1806", CpuVariant::Cdp1804},
        {"1804A", CpuVariant::Cdp1804A}, {"1805A", CpuVariant::Cdp1804A},
        {"1806A", CpuVariant::Cdp1804A},
    };
    for (const Name& known : kNames) {
        if (plain == known.text) {
            return known.variant;
        }
    }
    return std::nullopt;
}

DecodedInstruction DecodeInstruction(const ByteImage& image, std::int32_t position,
                                     std::uint16_t origin, const InstructionSet& set) {
    return set.decode(image, position, origin);
}

DecodedInstruction DecodeInstruction(const ByteImage& image, std::int32_t position,
                                     std::uint16_t origin) {
    return Decode<false, nullptr>(image, position, origin);
}

}  // namespace tarnwick
