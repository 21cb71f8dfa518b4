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

// Every line of an opcode is the same text but for its address and the
// digits of its operand bytes. That text (all after the address) is made at
// compile time with those digits left open; a line is the address, the text
// copied whole, and each byte's digits put in where the text says.

// Where digits a line does not show go: past its longest text, in the room
// every line has, where the next line's characters overwrite them.
inline constexpr std::uint8_t kNowhere = 240;
inline constexpr std::size_t kAddressLength = 4;
inline constexpr std::size_t kTextCapacity = 144;
// Every text without its remark fits the short copy; most with it fit the
// first, and what is longer is copied on after it.
inline constexpr std::size_t kShortCopy = 32;
inline constexpr std::size_t kFirstCopy = 64;
// Nowhere lies past the whole text copied behind the address, and within the
// room: so does the whole text.
static_assert(kNowhere >= kAddressLength + kTextCapacity && kNowhere + 2 <= kMaxListingLineLength);
static_assert(kTextCapacity % 16 == 0 && kFirstCopy < kTextCapacity);

inline constexpr std::string_view kRemarkLead = "\t\t..";

// What a line needs of its entry besides the text; aligned so that no
// entry's facts straddle two cache lines.
struct alignas(16) LineFacts {
    std::uint8_t withRemark = 0;     // the text's length
    std::uint8_t withoutRemark = 0;  // the text's length up to its remark
    std::uint8_t length = 1;         // the instruction's
    // From the line's start: where the digits of the bytes after the opcode
    // go, of the operand's value (high and low byte) and of the byte the
    // remark repeats (LDI); kNowhere where the line does not show them.
    std::array<std::uint8_t, kMaxOperandBytes> columnAt{kNowhere, kNowhere, kNowhere};
    std::uint8_t highAt = kNowhere;
    std::uint8_t lowAt = kNowhere;
    std::uint8_t remarkByteAt = kNowhere;
    // The operand's value from its address and bytes: a short branch keeps
    // its operand's page, a word is first byte high and second low, an
    // immediate byte stands where the high byte would.
    std::uint8_t firstShift = 0;
    std::uint8_t secondMask = 0;
    std::uint16_t pageMask = 0;
};

struct LineText {
    FixedText<kTextCapacity> text;  // byte column, separator, mnemonic, operand, "\t\t..", remark
    LineFacts facts;
};

using LineTable = std::array<LineText, 256>;

// The text's digits for a byte not known until the line is written.
inline constexpr std::string_view kOpenDigits = "00";

constexpr std::uint8_t Here(const LineText& line) {
    return static_cast<std::uint8_t>(kAddressLength + line.text.View().size());
}

// code is the entry's index: the instruction's first byte, or on the 68 page
// its second, after the 68.
constexpr LineText MakeLineText(const DecodeEntry& entry, std::uint8_t code, bool page68) {
    LineText line;
    const auto fixedByte = [&](std::uint8_t value) {
        char digits[2] = {};
        PutHexByte(digits, value);
        line.text.Append(' ');
        line.text.Append({digits, 2});
    };
    fixedByte(page68 ? std::uint8_t{0x68} : code);
    for (std::size_t k = 1; k <= entry.shown; ++k) {
        if (page68 && k == 1) {
            fixedByte(code);
            continue;
        }
        line.text.Append(' ');
        line.facts.columnAt[k - 1] = Here(line);
        line.text.Append(kOpenDigits);
    }
    line.text.Append(SeparatorAfter(entry.shown));
    line.text.Append(entry.text.View());
    switch (entry.operand) {
        case OperandText::ShortBranch:
        case OperandText::Word:
            if (entry.operand == OperandText::ShortBranch) {
                line.text.Append(' ');
                line.facts.pageMask = 0xFF00;
            } else {
                line.facts.firstShift = 8;
                line.facts.secondMask = 0xFF;
            }
            line.facts.highAt = Here(line);
            line.text.Append(kOpenDigits);
            line.facts.lowAt = Here(line);
            line.text.Append(kOpenDigits);
            break;
        case OperandText::Immediate:
            line.text.Append(" #");
            line.facts.firstShift = 8;
            line.facts.highAt = Here(line);
            line.text.Append(kOpenDigits);
            break;
        default:
            break;
    }
    line.facts.withoutRemark = static_cast<std::uint8_t>(line.text.View().size());
    line.text.Append(kRemarkLead);
    if (entry.remarkEndsWithImmediate) {
        line.text.Append(kLdiRemarkLead);
        line.facts.remarkByteAt = Here(line);
        line.text.Append(kOpenDigits);
    } else {
        line.text.Append(entry.remark.View());
    }
    line.facts.withRemark = static_cast<std::uint8_t>(line.text.View().size());
    line.facts.length = entry.length;
    return line;
}

constexpr LineTable MakeLineTable(const DecodeTable& decode, bool page68) {
    LineTable lines{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i] = MakeLineText(decode[i], static_cast<std::uint8_t>(i), page68);
    }
    return lines;
}

// What the writer takes for granted of every text: it fits its room, it is
// short enough without its remark for the short copy, and a one-byte
// instruction's has no open place.
constexpr bool FitsTheWriter(const LineTable& table) {
    for (const LineText& line : table) {
        const LineFacts& facts = line.facts;
        const bool open = facts.columnAt != decltype(facts.columnAt){kNowhere, kNowhere, kNowhere} ||
                          facts.highAt != kNowhere || facts.lowAt != kNowhere || facts.remarkByteAt != kNowhere;
        if (line.text.Overflowed() || facts.withoutRemark > kShortCopy || (facts.length == 1 && open)) {
            return false;
        }
    }
    return true;
}

// The table the writer reads: each line's facts, read for every line, lie
// together, 16 bytes an entry, apart from the texts, of which a line mostly
// reads only the first 64 characters. Together the two then stay in the
// processor's nearest cache.
struct WriterTable {
    // Aligned so that the text is copied in aligned pieces.
    struct alignas(16) Text {
        std::array<char, kTextCapacity> chars{};
    };
    std::array<LineFacts, 256> facts{};
    std::array<Text, 256> texts{};
};

constexpr WriterTable MakeWriterTable(const LineTable& lines) {
    WriterTable table;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        table.facts[i] = lines[i].facts;
        const std::string_view text = lines[i].text.View();
        std::copy(text.begin(), text.end(), table.texts[i].chars.begin());
    }
    return table;
}

// The texts as made, checked, then laid out for the writer; only the
// writer's tables are read when the program runs.
inline constexpr LineTable kLineTexts = MakeLineTable(kDecodeTable, false);
inline constexpr LineTable kPage68LineTexts = MakeLineTable(kPage68, true);
inline constexpr LineTable kPage68ALineTexts = MakeLineTable(kPage68A, true);
static_assert(FitsTheWriter(kLineTexts) && FitsTheWriter(kPage68LineTexts) && FitsTheWriter(kPage68ALineTexts));
inline constexpr WriterTable kLines = MakeWriterTable(kLineTexts);
inline constexpr WriterTable kPage68Lines = MakeWriterTable(kPage68LineTexts);
inline constexpr WriterTable kPage68ALines = MakeWriterTable(kPage68ALineTexts);

// The line of the instruction read (at) from a table. The table is a
// constant: its entries cannot change under the characters written, so
// what the line needs of them is read where it is needed.
template <const WriterTable& Table>
inline char* WriteLineFrom(char* out, const OperandBytesAt& at, const std::uint8_t* bytes, std::uint16_t address,
                           bool remarksOn, std::int32_t& length) {
    const LineFacts& facts = Table.facts[at.code];
    const char* const text = Table.texts[at.code].chars.data();
    length = facts.length;

    PutHexWord(out, address);
    char* const after = out + kAddressLength;
    std::size_t size = facts.withoutRemark;
    if (remarksOn) {
        size = facts.withRemark;
        std::memcpy(after, text, kFirstCopy);
        if (size > kFirstCopy) {
            std::memcpy(after + kFirstCopy, text + kFirstCopy, kTextCapacity - kFirstCopy);
        }
    } else {
        std::memcpy(after, text, kShortCopy);
    }
    // A one-byte instruction's text is whole; in any other every open place
    // is filled, and those the line does not show are nowhere.
    if (length > 1) {
        const auto value = static_cast<std::uint16_t>(((address + at.firstOffset) & facts.pageMask) |
                                                      (at.first << facts.firstShift) | (at.second & facts.secondMask));
        std::array<std::uint8_t, kMaxOperandBytes> column;
        std::memcpy(column.data(), bytes + 1, column.size());
        for (std::size_t k = 0; k < column.size(); ++k) {
            PutHexByte(out + facts.columnAt[k], column[k]);
        }
        PutHexByte(out + facts.highAt, static_cast<std::uint8_t>(value >> 8));
        PutHexByte(out + facts.lowAt, static_cast<std::uint8_t>(value & 0xFF));
        PutHexByte(out + facts.remarkByteAt, at.first);
    }
    return after + size;
}

// One writer per variant from one source, as for the decoder.
template <CpuVariant Variant>
inline char* WriteLine(char* out, const std::uint8_t* bytes, std::uint16_t address, bool remarksOn,
                       std::int32_t& length) {
    constexpr bool kExtended = Variant != CpuVariant::Cdp1802;
    const OperandBytesAt at = ReadOperandBytes<kExtended>(bytes);
    if constexpr (kExtended) {
        if (at.page68) {
            return WriteLineFrom<*Page68Of<Variant>(kPage68Lines, kPage68ALines)>(out, at, bytes, address, remarksOn,
                                                                                  length);
        }
    }
    return WriteLineFrom<kLines>(out, at, bytes, address, remarksOn, length);
}

}  // namespace tarnwick::line_writer
