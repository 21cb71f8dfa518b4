#include "data_lines.h"

#include "emit/asm_text.h"
#include "text/text_format.h"

namespace tarnwick {

namespace {

// Data lines hold up to 16 bytes and start at multiples of 16, so a font's
// glyphs and a table's rows line up; a string takes a line of its own (up to
// the syntax's longest).
constexpr std::int32_t kDataBytesPerLine = 16;
// Runs of 00 or FF this long are fill, one line each.
constexpr std::int32_t kShortestFill = 16;
// Outside what the info file declares as text and the strings calls read,
// printable runs are text when this long, or this long and ended as strings
// end (a zero byte, CR or LF), or a keyword ended by a letter with bit 7 set.
constexpr std::size_t kShortestText = 6;
constexpr std::size_t kShortestEndedText = 3;
// A keyword ended by a letter with bit 7 set: four letters or digits before it,
// or two within a table's reach of such a keyword.
constexpr std::size_t kShortestKeyword = 4;
constexpr std::size_t kShortestTableKeyword = 2;
constexpr std::int32_t kKeywordTableReach = 32;

// A letter or digit with bit 7 set: the last character of a keyword in
// the tables of BASICs and monitors.
bool EndsKeyword(std::uint8_t c) {
    const auto plain = static_cast<std::uint8_t>(c & 0x7F);
    return c >= 0x80 && ((plain >= 'A' && plain <= 'Z') || (plain >= '0' && plain <= '9'));
}

// A byte a routine types after its call, rather than a count: a letter, a
// digit, a space or the punctuation of messages and prompts.
bool TypedCharacter(std::uint8_t c) {
    constexpr std::string_view kPunctuation = " .,:!?-=+*/<>()#";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

DataLines::DataLines(const SourceInput& input, const SourceSyntaxInfo& syntax)
    : input_(input), syntax_(syntax), keywordTable_(input.trace.roles.size(), false),
      declaredEdge_(input.trace.roles.size(), false) {
    // A mark of the user's is a row of its own: rows break where it starts and ends.
    for (const std::vector<AddressRange>* ranges : {&input.info.data, &input.info.text, &input.info.fill}) {
        for (const AddressRange& range : *ranges) {
            for (const std::int32_t edge : {static_cast<std::int32_t>(range.first) - input.origin,
                                            static_cast<std::int32_t>(range.last) + 1 - input.origin}) {
                if (edge >= 0 && static_cast<std::size_t>(edge) < declaredEdge_.size()) {
                    declaredEdge_[static_cast<std::size_t>(edge)] = true;
                }
            }
        }
    }
    // The keywords a table's long keywords stand among.
    for (const ImageRun& run : input_.runs) {
        std::size_t letters = 0;
        for (std::int32_t position = run.start; position < run.end; ++position) {
            const std::uint8_t c = Byte(position);
            if (letters >= kShortestKeyword && EndsKeyword(c) && IsData(Role(position))) {
                const std::int32_t from = std::max(run.start, position - kKeywordTableReach);
                const std::int32_t to = std::min(run.end, position + kKeywordTableReach);
                std::fill(keywordTable_.begin() + from, keywordTable_.begin() + to, true);
            }
            const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            letters = alphanumeric && IsData(Role(position)) ? letters + 1 : 0;
        }
    }
}

DataLines::Line DataLines::Next(std::int32_t position, std::int32_t runEnd) const {
    if (const std::int32_t fillEnd = FillEnd(position, runEnd); fillEnd > position) {
        // Fill before code or a label ends where that starts, whatever is
        // put before it: the place keeps its address, as an ORG would keep it.
        // Written from the label at the start of the run, the place moves with the run's ORG.
        const bool pinned = fillEnd < runEnd && (Role(fillEnd) == ByteRole::Opcode || Labelled(fillEnd));
        std::string length = std::to_string(fillEnd - position);
        if (pinned) {
            const auto run = std::find_if(input_.runs.begin(), input_.runs.end(),
                                          [&](const ImageRun& each) { return each.start <= position && position < each.end; });
            const Symbol* start = run == input_.runs.end() ? nullptr : input_.symbols.LabelAt(run->start);
            length = start != nullptr ? start->name + "+" + AsmNumber(static_cast<std::uint16_t>(fillEnd - run->start), 4) + "-$"
                                      : AsmNumber(AddressOf(fillEnd), 4) + "-$";
        }
        return {Line::Kind::Fill, fillEnd, std::string(syntax_.fill) + " " + length + ", " + AsmNumber(Byte(position), 2)};
    }
    if (const std::int32_t textEnd = TextEnd(position, runEnd); textEnd > position) {
        return {Line::Kind::Text, textEnd, "DB " + TextPieces(position, textEnd)};
    }
    const bool argument = Role(position) == ByteRole::Argument;
    std::int32_t end = position + 1;
    const bool fill = Role(position) == ByteRole::Fill;
    // The bytes a call reads after it are one record: one row, wherever a row of 16 would start.
    while (end < runEnd && end - position < kDataBytesPerLine && (argument || AddressOf(end) % kDataBytesPerLine != 0) &&
           IsData(Role(end)) && (Role(end) == ByteRole::Argument) == argument &&
           (Role(end) == ByteRole::Fill) == fill && !Labelled(end) &&
           !StringStartsAt(end, runEnd) && FillEnd(end, runEnd) == end) {
        ++end;
    }
    // Bytes right after a call (its SEP, or the standard call's address word),
    // not the byte an OUT or a RET takes from the program.
    const bool afterCall =
        position > 0 && ((Role(position - 1) == ByteRole::Opcode &&
                          DecodeInstruction(input_.image, position - 1, input_.origin, input_.set).facts.change ==
                              RegisterChange::SetP) ||
                         Role(position - 1) == ByteRole::AddressLow);
    if (argument && afterCall) {
        // What a call reads after it is mostly a character it types: printable bytes read as such.
        std::string body = "DB ";
        for (std::int32_t at = position; at < end; ++at) {
            body += at > position ? ", " : "";
            const std::uint8_t byte = Byte(at);
            body += TypedCharacter(byte) && Printable(byte, syntax_.notInStrings)
                        ? "'" + std::string(1, static_cast<char>(byte)) + "'"
                        : AsmNumber(byte, 2);
        }
        return {Line::Kind::Bytes, end, body};
    }
    return {Line::Kind::Bytes, end, ByteList(position, end)};
}

// Where the string that starts at position ends, its terminator
// included, or position where no string starts there (see kShortestText).
std::int32_t DataLines::TextEnd(std::int32_t position, std::int32_t runEnd) const {
    if (Role(position) == ByteRole::Fill) {
        return position;
    }
    // Most bytes start no string: fewer than the shortest text bytes in a row.
    if (Role(position) != ByteRole::Text) {
        std::int32_t run = position;
        while (run < runEnd && run - position < static_cast<std::int32_t>(kShortestEndedText) &&
               IsTextCharacter(Byte(run))) {
            ++run;
        }
        const std::size_t shortest =
            keywordTable_[static_cast<std::size_t>(position)] ? kShortestTableKeyword : kShortestEndedText;
        if (run - position < static_cast<std::int32_t>(shortest)) {
            return position;
        }
    }
    const auto usable = [&](std::int32_t at) {
        return at < runEnd && at - position < syntax_.longestString && IsData(Role(at)) &&
               Role(at) != ByteRole::Argument && (at == position || !Labelled(at));
    };
    std::int32_t end = position;
    std::size_t characters = 0;
    std::size_t keyword = 0;  // letters and digits since the last other character
    while (usable(end) && IsTextCharacter(Byte(end))) {
        const std::uint8_t c = Byte(end);
        characters += c >= 0x20 ? 1 : 0;
        const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        keyword = alphanumeric ? keyword + 1 : 0;
        ++end;
    }
    // A text longer than a line breaks after a word, where one ends in the line's second half.
    if (end - position == syntax_.longestString && end < runEnd && IsTextCharacter(Byte(end)) && Byte(end) != ' ') {
        for (std::int32_t space = end - 1; space > position + syntax_.longestString / 2; --space) {
            if (Byte(space) == ' ') {
                end = space + 1;
                break;
            }
        }
    }
    bool ended = end > position && (Byte(end - 1) == '\r' || Byte(end - 1) == '\n');
    if (usable(end) && end > position && Byte(end) == 0x00) {
        ++end;
        ended = true;
    } else if (usable(end) && (keyword >= kShortestKeyword ||
                               (keyword >= kShortestTableKeyword && keyword == static_cast<std::size_t>(end - position) &&
                                keywordTable_[static_cast<std::size_t>(position)])) &&
               EndsKeyword(Byte(end)) && Printable(Byte(end) & 0x7F, syntax_.notInStrings)) {
        ++end;
        ended = true;
    }
    const bool declared = Role(position) == ByteRole::Text;
    const bool tableKeyword = ended && keywordTable_[static_cast<std::size_t>(position)] &&
                              end - position >= static_cast<std::int32_t>(kShortestTableKeyword) + 1 &&
                              EndsKeyword(Byte(end - 1));
    const bool text = declared ? characters >= 1
                               : characters >= kShortestText || (characters >= kShortestEndedText && ended) ||
                                     tableKeyword;
    return text ? end : position;
}

// Where the fill that starts at position ends, or position where none
// does: a run of at least kShortestFill bytes 00 or FF that nothing
// reached, written as one line where the assembler can.
std::int32_t DataLines::FillEnd(std::int32_t position, std::int32_t runEnd) const {
    const std::uint8_t fill = Byte(position);
    if (Role(position) == ByteRole::Fill) {
        // Declared fill: any byte, two or more of it in a row.
        std::int32_t end = position;
        while (end < runEnd && Byte(end) == fill && Role(end) == ByteRole::Fill && (end == position || !Labelled(end))) {
            ++end;
        }
        return !syntax_.fill.empty() && end - position >= 2 ? end : position;
    }
    if (syntax_.fill.empty() || (fill != 0x00 && fill != 0xFF)) {
        return position;
    }
    std::int32_t end = position;
    while (end < runEnd && Byte(end) == fill && (Role(end) == ByteRole::Unknown || Role(end) == ByteRole::Data) &&
           (end == position || !Labelled(end))) {
        ++end;
    }
    return end - position >= kShortestFill ? end : position;
}

// Whether a string starts at position. Inside a run of text bytes of one
// role, a string could only start where one from the run's start would.
bool DataLines::StringStartsAt(std::int32_t position, std::int32_t runEnd) const {
    if (!IsTextCharacter(Byte(position)) ||
        (IsTextCharacter(Byte(position - 1)) && Role(position - 1) == Role(position))) {
        return false;
    }
    return TextEnd(position, runEnd) > position;
}

// A string's bytes as the assembler takes them: printable runs in quotes,
// the rest as numbers, a last letter with bit 7 set as "B"+80H.
std::string DataLines::TextPieces(std::int32_t start, std::int32_t end) const {
    std::string body;
    for (std::int32_t at = start; at < end;) {
        body += at > start ? ", " : "";
        std::int32_t run = at;
        while (run < end && Printable(Byte(run), syntax_.notInStrings)) {
            ++run;
        }
        if (run > at) {
            body += '"';
            body.append(reinterpret_cast<const char*>(input_.image.data()) + at, static_cast<std::size_t>(run - at));
            body += '"';
            at = run;
        } else if (EndsKeyword(Byte(at)) && at + 1 == end && at > start) {
            body += '"';
            body += static_cast<char>(Byte(at) & 0x7F);
            body += "\"+80H";
            ++at;
        } else {
            AppendAsmNumber(body, Byte(at), 2);
            ++at;
        }
    }
    return body;
}

// "DB 12H, 0ABH, ...": written straight into the text, a few numbers a line.
std::string DataLines::ByteList(std::int32_t start, std::int32_t end) const {
    std::string list(3 + 6 * static_cast<std::size_t>(end - start), ' ');
    char* out = list.data();
    *out++ = 'D';
    *out++ = 'B';
    *out++ = ' ';
    for (std::int32_t position = start; position < end; ++position) {
        if (position > start) {
            *out++ = ',';
            *out++ = ' ';
        }
        const std::uint8_t byte = Byte(position);
        if (byte >= 0xA0) {
            *out++ = '0';  // a number starts with a digit
        }
        out = PutHexByte(out, byte);
        *out++ = 'H';
    }
    list.resize(static_cast<std::size_t>(out - list.data()));
    return list;
}

}  // namespace tarnwick
