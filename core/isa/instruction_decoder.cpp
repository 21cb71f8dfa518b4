#include "instruction_decoder.h"

#include <algorithm>
#include <cassert>

#include "decode_table.h"
#include "text/text_format.h"

namespace tarnwick {

namespace {

using namespace opcodes;

// One decoder per variant, made from one source; the CDP1802's is the plain
// table lookup.
template <CpuVariant Variant>
DecodedInstruction Decode(const ByteImage& image, std::int32_t position, std::uint16_t origin) {
    constexpr bool kExtended = Variant != CpuVariant::Cdp1802;
    assert(position >= 0 && position < kAddressSpace);
    // The entries past the last loadable byte exist, so all are read whether
    // or not the instruction uses them.
    const std::uint8_t* bytes = image.data() + position;
    const OperandBytesAt at = ReadOperandBytes<kExtended>(bytes);
    const DecodeEntry* entry = &kDecodeTable[at.code];
    if constexpr (kExtended) {
        if (at.page68) {
            entry = &(*Page68Of<Variant>(kPage68, kPage68A))[at.code];
        }
    }

    DecodedInstruction record;
    record.mnemonicText = entry->text;
    record.facts = entry->facts;
    char operand[kMaxOperandText];
    const char* end = PutOperand(operand, entry->operand, at,
                                 static_cast<std::uint16_t>(origin + position), record.facts.value);
    record.mnemonicText.Append({operand, static_cast<std::size_t>(end - operand)});
    record.remarkText = entry->remarkEndsWithImmediate ? kLdiRemarks[at.first].View() : entry->remark.View();
    record.operandBytes.values = {bytes[1], bytes[2], bytes[3]};
    record.operandBytes.count = entry->shown;
    record.nextPosition = position + entry->length;
    return record;
}

template <CpuVariant Variant>
inline constexpr InstructionSet kSet{Variant, &Decode<Variant>};

}  // namespace

const InstructionSet& InstructionSetFor(CpuVariant variant) {
    return *ForVariant(variant, []<CpuVariant Variant>() { return &kSet<Variant>; });
}

std::optional<CpuVariant> ParseCpuVariant(std::string_view name) {
    const std::string upper = AsciiUppercase(name);
    std::string_view plain = upper;
    if (plain.size() > 3 && plain.starts_with("CDP")) {
        plain.remove_prefix(3);
    }
    for (const CpuModel& model : kCpuModels) {
        if (plain == model.name) {
            return model.variant;
        }
    }
    return std::nullopt;
}

bool IsMnemonic(std::string_view word) {
    // A row's mnemonic is one name or two ("NLBR/LSKP"), perhaps followed by
    // the listing's operand lead ("LBR #", "OUT ").
    const auto names = [&](std::string_view mnemonic) {
        mnemonic = mnemonic.substr(0, mnemonic.find_first_of(" #"));
        while (!mnemonic.empty()) {
            const std::size_t slash = mnemonic.find('/');
            if (mnemonic.substr(0, slash) == word) {
                return true;
            }
            mnemonic = slash == std::string_view::npos ? std::string_view() : mnemonic.substr(slash + 1);
        }
        return false;
    };
    return std::any_of(opcodes::kOpcodeTable.begin(), opcodes::kOpcodeTable.end(),
                       [&](const opcodes::OpcodeRow& row) { return row.mnemonic.find('$') == std::string_view::npos &&
                                                                   names(row.mnemonic); }) ||
           std::any_of(std::begin(opcodes::kPage68Rows), std::end(opcodes::kPage68Rows),
                       [&](const opcodes::Page68Row& row) { return names(row.mnemonic); });
}

std::string CpuNames() {
    std::string names;
    for (const CpuModel& model : kCpuModels) {
        names += names.empty() ? "" : ", ";
        names += model.name;
    }
    return names;
}

DecodedInstruction DecodeInstruction(const ByteImage& image, std::int32_t position,
                                     std::uint16_t origin, const InstructionSet& set) {
    return set.decode(image, position, origin);
}

DecodedInstruction DecodeInstruction(const ByteImage& image, std::int32_t position,
                                     std::uint16_t origin) {
    return Decode<CpuVariant::Cdp1802>(image, position, origin);
}

}  // namespace tarnwick
