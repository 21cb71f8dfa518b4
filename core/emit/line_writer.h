// How one listing line is written: the tables worked out at compile time
// from the decoder's, and the writer of each variant. In a header so that a
// walk over an image writes its lines without a call for each.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "isa/decode_table.h"
#include "listing_line.h"
#include "text/text_format.h"

namespace tarnwick::line_writer {

using namespace opcodes;

// The byte column of an instruction showing this many bytes after its opcode
// is padded to the mnemonic by tabs when short, else by one space.
constexpr std::string_view SeparatorAfter(std::uint8_t shownBytes) {
    switch (7 + 3 * shownBytes) {
        case 7:
            return "\t\t";
        case 10:
            return "\t";
        default:
            return " ";
    }
}

// What writing one line needs of an opcode, worked out at compile time from
// the decoder's entry: the separator and the mnemonic text before any operand
// digits in one piece, copied whole.
inline constexpr std::size_t kHeadCapacity = 24;

struct LineEntry {
    FixedText<kHeadCapacity> head;
    OperandText operand = OperandText::None;
    std::uint8_t length = 1;
    std::uint8_t shown = 0;
    bool remarkEndsWithImmediate = false;
    RemarkText remark;
};

using LineTable = std::array<LineEntry, 256>;

constexpr LineTable MakeLineTable(const DecodeTable& decode) {
    LineTable lines{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const DecodeEntry& entry = decode[i];
        lines[i].head.Append(SeparatorAfter(entry.shown));
        lines[i].head.Append(entry.text.View());
        lines[i].operand = entry.operand;
        lines[i].length = entry.length;
        lines[i].shown = entry.shown;
        lines[i].remarkEndsWithImmediate = entry.remarkEndsWithImmediate;
        lines[i].remark = entry.remark;
    }
    return lines;
}

inline constexpr LineTable kLines = MakeLineTable(kDecodeTable);
inline constexpr LineTable kPage68Lines = MakeLineTable(kPage68);
inline constexpr LineTable kPage68ALines = MakeLineTable(kPage68A);

constexpr bool NoHeadOverflows(const LineTable& table) {
    for (const LineEntry& entry : table) {
        if (entry.head.Overflowed() || entry.remark.Overflowed()) {
            return false;
        }
    }
    return true;
}
static_assert(NoHeadOverflows(kLines) && NoHeadOverflows(kPage68Lines) &&
              NoHeadOverflows(kPage68ALines));

constexpr std::size_t LongestRemark() {
    std::size_t longest = kLdiRemarks[0].View().size();
    for (const LineTable* table : {&kLines, &kPage68Lines, &kPage68ALines}) {
        for (const LineEntry& entry : *table) {
            longest = entry.remark.View().size() > longest ? entry.remark.View().size() : longest;
        }
    }
    return longest;
}
inline constexpr std::string_view kRemarkLead = "\t\t..";
// Byte column, head, operand digits, remark.
static_assert(7 + 3 * kMaxOperandBytes + kHeadCapacity + kMaxOperandText + kRemarkLead.size() + LongestRemark() <=
              kMaxListingLineLength);
// The remark is copied with all its room.
static_assert(7 + 3 * kMaxOperandBytes + kHeadCapacity + kMaxOperandText + kRemarkLead.size() +
                  RemarkText::kCapacity <= kMaxListingLineLength);

// One writer per variant from one source, as for the decoder.
template <CpuVariant Variant>
inline char* WriteLine(char* out, const std::uint8_t* bytes, std::uint16_t address, bool remarksOn,
                       std::int32_t& length) {
    constexpr bool kExtended = Variant != CpuVariant::Cdp1802;
    const OperandBytesAt at = ReadOperandBytes<kExtended>(bytes);
    const LineEntry* entry = &kLines[at.code];
    if constexpr (kExtended) {
        if (at.page68) {
            entry = &(*Page68Of<Variant>(kPage68Lines, kPage68ALines))[at.code];
        }
    }
    // What the line needs of the entry is read before the first character is
    // written: a character store may alias anything, and the entry would be
    // read again after each.
    const std::uint8_t shown = entry->shown;
    const char* const head = entry->head.View().data();
    const std::size_t headSize = entry->head.View().size();
    const OperandText operand = entry->operand;
    const bool remarkEndsWithImmediate = entry->remarkEndsWithImmediate;
    const char* const remark = entry->remark.Data();
    const std::size_t remarkSize = entry->remark.View().size();
    length = entry->length;

    std::array<std::uint8_t, 1 + kMaxOperandBytes> column;
    std::memcpy(column.data(), bytes, column.size());

    char* cursor = PutHexWord(out, address);
    // All three bytes after the opcode are written, and the cursor moved past
    // those it shows: the line has room, and the bytes are readable.
    for (const std::uint8_t byte : column) {
        *cursor = ' ';
        cursor = PutHexByte(cursor + 1, byte);
    }
    cursor -= 3 * (kMaxOperandBytes - shown);
    // The whole head is copied and the cursor moved by its length: a
    // fixed-size copy is one move.
    std::memcpy(cursor, head, kHeadCapacity);
    cursor += headSize;
    std::uint16_t value = 0;
    cursor = PutOperand(cursor, operand, at, address, value);
    if (remarksOn) {
        std::memcpy(cursor, kRemarkLead.data(), kRemarkLead.size());
        cursor += kRemarkLead.size();
        // As the head: the whole room copied, the cursor moved by the length.
        if (remarkEndsWithImmediate) {
            const auto& ldi = kLdiRemarks[at.first];
            std::memcpy(cursor, ldi.Data(), ldi.kCapacity);
            cursor += ldi.View().size();
        } else {
            std::memcpy(cursor, remark, RemarkText::kCapacity);
            cursor += remarkSize;
        }
    }
    return cursor;
}

}  // namespace tarnwick::line_writer
