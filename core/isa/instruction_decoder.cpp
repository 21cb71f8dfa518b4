#include "instruction_decoder.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <iterator>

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

namespace {

// Every name a mnemonic of the tables answers to, gathered at compile time
// into texts held in the table itself: a table of views would be fixed up by
// the loader at every start of the program.
using MnemonicName = FixedText<8>;

struct MnemonicNames {
    std::array<MnemonicName, 2 * (256 + std::size(opcodes::kPage68Rows))> names{};
    std::size_t count = 0;

    // A row's mnemonic is one name or two ("NLBR/LSKP"), perhaps followed by
    // the listing's operand lead ("LBR #", "OUT ").
    constexpr void Add(std::string_view mnemonic) {
        mnemonic = mnemonic.substr(0, mnemonic.find_first_of(" #"));
        while (!mnemonic.empty()) {
            const std::size_t slash = mnemonic.find('/');
            names[count++] = MnemonicName(mnemonic.substr(0, slash));
            mnemonic = slash == std::string_view::npos ? std::string_view() : mnemonic.substr(slash + 1);
        }
    }
    constexpr bool Overflowed() const {
        return std::any_of(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count),
                           [](const MnemonicName& name) { return name.Overflowed(); });
    }
};

constexpr MnemonicNames kMnemonicNames = [] {
    MnemonicNames names;
    for (const opcodes::OpcodeRow& row : opcodes::kOpcodeTable) {
        if (row.mnemonic.find('$') == std::string_view::npos) {
            names.Add(row.mnemonic);
        }
    }
    for (const opcodes::Page68Row& row : opcodes::kPage68Rows) {
        names.Add(row.mnemonic);
    }
    return names;
}();
static_assert(!kMnemonicNames.Overflowed());

}  // namespace

bool IsMnemonic(std::string_view word) {
    const auto* const end = kMnemonicNames.names.begin() + static_cast<std::ptrdiff_t>(kMnemonicNames.count);
    return std::any_of(kMnemonicNames.names.begin(), end,
                       [&](const MnemonicName& name) { return name.View() == word; });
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
