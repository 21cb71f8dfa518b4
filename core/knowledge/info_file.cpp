#include "info_file.h"

#include <algorithm>
#include <array>
#include <map>

#include "isa/instruction_decoder.h"
#include "text/text_format.h"
#include "text/text_lines.h"

namespace tarnwick {

namespace {

// Words the assemblers read as something else besides the family's
// mnemonics (which the opcode tables give): directives, functions and
// operators.
constexpr std::string_view kReservedWords[] = {
    "ORG",  "EQU",    "DB",     "DW",    "DS",    "DD",    "DF",    "END",   "IF",    "IFN",  "ELSE",   "ENDIF",
    "MACRO", "ENDM",  "INCLUDE", "BINFROM", "BINTO", "ENT",  "CPU",   "ENGINE", "PAGE", "ALIGN", "FILL",  "DEFB",
    "DEFW", "DEFS",   "DEFM",   "SET",   "PROC",  "ENDP",  "LOCAL", "REPT",  "BLOCK", "INCBIN", "EXTRN", "PUBLIC",
    "VER",  "EVER",   "EEVER",  "LSB",   "MSB",   "HIGH",  "LOW",   "SIN",   "COS",   "TAN",  "ASIN",   "ACOS",
    "ATAN", "SQRT",   "LOG",    "ABS",   "CEIL",  "FLOOR", "ROUND", "RANDOM", "FAC",  "EXP",  "MIN",    "MAX",
    "PYT",  "ISNEAR", "NOT",    "MOD",   "SHL",   "SHR",
};

constexpr std::size_t kLongestLabel = 31;

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A register written R0 to R15, or R and one hexadecimal digit.
bool IsRegisterName(std::string_view upper) {
    if (upper.size() < 2 || upper[0] != 'R') {
        return false;
    }
    const std::string_view rest = upper.substr(1);
    if (rest.size() == 1) {
        return HexDigitValue(rest[0]) >= 0;
    }
    return rest.size() == 2 && rest[0] == '1' && rest[1] >= '0' && rest[1] <= '5';
}

// R and a decimal number, which no address is: R16, R99.
bool LooksLikeRegister(std::string_view upper) {
    return upper.size() >= 2 && upper[0] == 'R' &&
           std::all_of(upper.begin() + 1, upper.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of a register name that IsRegisterName accepts.
std::uint8_t RegisterNumber(std::string_view upper) {
    const std::string_view number = upper.substr(1);
    return static_cast<std::uint8_t>(number.size() == 2 ? 10 + (number[1] - '0')
                                                        : HexDigitValue(number[0]));
}

// A register written as the info file's registers are: R and its number,
// or the number alone ("R6", "6", "RF", "15"); upper is upper case.
std::optional<std::uint8_t> RegisterWithOrWithoutR(const std::string& upper) {
    const std::string name = upper.starts_with("R") ? upper : "R" + upper;
    if (!IsRegisterName(name)) {
        return std::nullopt;
    }
    return RegisterNumber(name);
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
            ++at;
        }
        if (at > start) {
            words.push_back(line.substr(start, at - start));
        }
    }
    return words;
}

// Where each name was given so far, by its upper-case form: the assembler
// reads labels without regard to case.
struct GivenName {
    std::uint16_t address = 0;  // or the value of a constant
    std::size_t line = 0;
    bool constant = false;      // an equ or port line's name, not a label
};
using NameIndex = std::map<std::string, GivenName>;

// Reads one line's words into info; returns what is wrong, or nothing.
class LineReader {
public:
    LineReader(InfoFile& info, NameIndex& names, std::size_t line,
               const std::vector<std::string_view>& words, std::int32_t shift, std::uint16_t& lowest)
        : info_(info), names_(names), line_(line), words_(words), shift_(shift), lowest_(lowest) {}

    std::string Read();

    // The readers of the directives and what they share (see kDirectives).
    std::string Count(std::size_t least, std::size_t most, std::string_view form) {
        if (words_.size() < least || words_.size() > most) {
            return "should read '" + std::string(form) + "'";
        }
        return {};
    }

    // Every address of a line goes through here: moved by the file's shift
    // (a pack applied where its system lies elsewhere).
    std::string Address(std::string_view word, std::uint16_t& address) {
        const std::optional<std::uint16_t> value = ParseHexAddress(word);
        if (!value) {
            return "has '" + std::string(word) + "' where a hexadecimal address from 0000 to FFFF belongs";
        }
        lowest_ = std::min(lowest_, *value);
        const std::int32_t moved = *value + shift_;
        if (moved < 0 || moved > 0xFFFF) {
            return "has the address " + HexWord(*value) + ", which moved by " + (shift_ < 0 ? "-" : "") +
                   HexWord(static_cast<std::uint32_t>(shift_ < 0 ? -shift_ : shift_)) + " lies outside 0000-FFFF";
        }
        address = static_cast<std::uint16_t>(moved);
        return {};
    }

    std::string Name(std::string_view word, std::uint16_t address) {
        if (!IsUsableLabel(word)) {
            return "has the name '" + std::string(word) +
                   "', which cannot be a label (a letter, then letters, digits or '_', at most 31, "
                   "and no mnemonic, register or directive)";
        }
        if (std::string problem = Give(word, address, false); !problem.empty()) {
            return problem;
        }
        info_.labels.push_back({address, std::string(word)});
        return {};
    }

    // The name, for a label or a constant; each name stands for one thing.
    std::string Give(std::string_view word, std::uint16_t value, bool constant) {
        const auto [given, added] = names_.try_emplace(AsciiUppercase(word), GivenName{value, line_, constant});
        if (added) {
            return {};
        }
        if (given->second.constant != constant) {
            return "gives the name '" + std::string(word) + "' to " + (constant ? "a value" : "an address") +
                   ", but line " + std::to_string(given->second.line) + " gave it to " +
                   (given->second.constant ? "a value" : "an address");
        }
        if (given->second.address != value) {
            return "gives the name '" + std::string(word) + "' to " + HexWord(value) + ", but line " +
                   std::to_string(given->second.line) + " gave it to " + HexWord(given->second.address);
        }
        return {};
    }

    bool UsableName(std::string_view word, std::string& problem) const {
        if (IsUsableLabel(word)) {
            return true;
        }
        problem = "has the name '" + std::string(word) +
                  "', which cannot be a name (a letter, then letters, digits or '_', at most 31, "
                  "and no mnemonic, register or directive)";
        return false;
    }

    // equ NAME VALUE: a number, which packs applied elsewhere do not move.
    std::string Equ(std::string_view form) {
        if (std::string problem = Count(3, 3, form); !problem.empty()) {
            return problem;
        }
        std::string problem;
        if (!UsableName(words_[1], problem)) {
            return problem;
        }
        const std::optional<std::uint16_t> value = ParseHexAddress(words_[2]);
        if (!value) {
            return "has '" + std::string(words_[2]) + "' where a hexadecimal value from 0 to FFFF belongs";
        }
        if (problem = Give(words_[1], *value, true); !problem.empty()) {
            return problem;
        }
        info_.constants.push_back({std::string(words_[1]), *value});
        return {};
    }

    std::string Port(std::string_view form) {
        if (std::string problem = Count(3, 3, form); !problem.empty()) {
            return problem;
        }
        const std::string_view port = words_[1];
        if (port.size() != 1 || port[0] < '1' || port[0] > '7') {
            return "has '" + std::string(port) + "' where a port 1 to 7 belongs";
        }
        std::string problem;
        if (!UsableName(words_[2], problem)) {
            return problem;
        }
        const auto number = static_cast<std::uint8_t>(port[0] - '0');
        if (problem = Give(words_[2], number, true); !problem.empty()) {
            return problem;
        }
        info_.ports.push_back({number, std::string(words_[2])});
        return {};
    }

    std::string Operand(std::string_view form) {
        if (std::string problem = Count(3, 4, form); !problem.empty()) {
            return problem;
        }
        OperandFormat format;
        format.line = line_;
        if (std::string problem = Address(words_[1], format.address); !problem.empty()) {
            return problem;
        }
        static constexpr std::pair<std::string_view, OperandFormat::Kind> kKinds[] = {
            {"SYMBOL", OperandFormat::Kind::Symbol}, {"HIGH", OperandFormat::Kind::High},
            {"LOW", OperandFormat::Kind::Low},       {"CHAR", OperandFormat::Kind::Char},
            {"DECIMAL", OperandFormat::Kind::Decimal}, {"BINARY", OperandFormat::Kind::Binary},
        };
        const std::string kind = AsciiUppercase(words_[2]);
        const auto found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                        [&](const auto& known) { return known.first == kind; });
        if (found == std::end(kKinds)) {
            return "has '" + std::string(words_[2]) +
                   "' where a format belongs: symbol NAME, high NAME, low NAME, char, decimal or binary";
        }
        format.kind = found->second;
        const bool named = format.kind == OperandFormat::Kind::Symbol || format.kind == OperandFormat::Kind::High ||
                           format.kind == OperandFormat::Kind::Low;
        if (named != (words_.size() == 4)) {
            return "should read '" + std::string(form) + "'";
        }
        if (named) {
            std::string problem;
            if (!UsableName(words_[3], problem)) {
                return problem;
            }
            format.name = words_[3];
        }
        info_.operands.push_back(std::move(format));
        return {};
    }

    std::string Takes(std::string_view form) {
        if (words_.size() < 3 || words_.size() > 18) {
            return "should read '" + std::string(form) + "'";
        }
        RoutinePointers takes;
        if (std::string problem = Address(words_[1], takes.routine); !problem.empty()) {
            return problem;
        }
        for (std::size_t i = 2; i < words_.size(); ++i) {
            const std::optional<std::uint8_t> number = RegisterWithOrWithoutR(AsciiUppercase(words_[i]));
            if (!number) {
                return "has '" + std::string(words_[i]) + "' where a register R0 to R15 belongs";
            }
            takes.registers = static_cast<std::uint16_t>(takes.registers | (1u << *number));
        }
        info_.takes.push_back(takes);
        return {};
    }

    // runs FIRST-LAST at ADDR: the bytes run as code copied to ADDR on.
    std::string Runs(std::string_view form) {
        if (words_.size() != 4 || AsciiUppercase(words_[2]) != "AT") {
            return "should read '" + std::string(form) + "'";
        }
        MovedCode moved;
        moved.line = line_;
        if (std::string problem = ParseRange(words_[1], false, moved.range); !problem.empty()) {
            return problem;
        }
        if (std::string problem = Address(words_[3], moved.at); !problem.empty()) {
            return problem;
        }
        if (moved.at + (moved.range.last - moved.range.first) > 0xFFFF) {
            return "has code that would run past FFFF at " + HexWord(moved.at);
        }
        info_.moved.push_back(moved);
        return {};
    }

    std::string Pointer(std::string_view form) {
        AddressRange range;
        if (std::string problem = WordRange(form, "range", "address", range); !problem.empty()) {
            return problem;
        }
        info_.pointers.push_back(range);
        info_.data.push_back(range);
        return {};
    }

    // FIRST-LAST of two-byte words: what a table or a pointer line gives.
    std::string WordRange(std::string_view form, std::string_view what, std::string_view each, AddressRange& range) {
        if (std::string problem = Count(2, 2, form); !problem.empty()) {
            return problem;
        }
        if (std::string problem = ParseRange(words_[1], false, range); !problem.empty()) {
            return problem;
        }
        if ((range.last - range.first) % 2 == 0) {
            return "has a " + std::string(what) + " of an odd number of bytes; each " + std::string(each) + " takes two";
        }
        return {};
    }

    std::string Entry(std::string_view form) {
        if (std::string problem = Count(2, 5, form); !problem.empty()) {
            return problem;
        }
        std::uint16_t address = 0;
        if (std::string problem = Address(words_[1], address); !problem.empty()) {
            return problem;
        }
        info_.entries.push_back(address);
        info_.entryLines.push_back(line_);
        EntryRegisters registers{address, std::nullopt, std::nullopt};
        bool named = false;
        for (std::size_t i = 2; i < words_.size(); ++i) {
            if (std::optional<std::string> problem = ProgramCounterOrX(words_[i], registers)) {
                if (!problem->empty()) {
                    return *problem;
                }
                continue;
            }
            if (named || i != 2) {
                return "should read '" + std::string(form) + "'";
            }
            named = true;
            if (std::string problem = Name(words_[i], address); !problem.empty()) {
                return problem;
            }
        }
        if (registers.p || registers.x) {
            info_.entryRegisters.push_back(registers);
        }
        return {};
    }

    // A word P=N or X=N read into registers: nothing when the word is
    // neither, else what is wrong with it (empty when nothing).
    static std::optional<std::string> ProgramCounterOrX(std::string_view word, EntryRegisters& registers) {
        const std::string upper = AsciiUppercase(word);
        if (!upper.starts_with("P=") && !upper.starts_with("X=")) {
            return std::nullopt;
        }
        const std::optional<std::uint8_t> number = RegisterWithOrWithoutR(upper.substr(2));
        if (!number) {
            return "has '" + std::string(word) + "' where P= or X= and a register 0 to 15 belongs";
        }
        (upper[0] == 'P' ? registers.p : registers.x) = number;
        return std::string();
    }

    std::string Vector(std::string_view form) {
        if (std::string problem = Count(2, 4, form); !problem.empty()) {
            return problem;
        }
        EntryRegisters vector;
        if (std::string problem = Address(words_[1], vector.address); !problem.empty()) {
            return problem;
        }
        for (std::size_t i = 2; i < words_.size(); ++i) {
            const std::optional<std::string> problem = ProgramCounterOrX(words_[i], vector);
            if (!problem) {
                return "should read '" + std::string(form) + "'";
            }
            if (!problem->empty()) {
                return *problem;
            }
        }
        info_.vectors.push_back(vector);
        return {};
    }

    std::string Expect(std::string_view form) {
        if (words_.size() < 3) {
            return "should read '" + std::string(form) + "'";
        }
        ExpectedBytes expected{0, {}, line_};
        if (std::string problem = Address(words_[1], expected.address); !problem.empty()) {
            return problem;
        }
        for (std::size_t i = 2; i < words_.size(); ++i) {
            const std::string_view word = words_[i];
            if (word.size() != 2 || HexDigitValue(word[0]) < 0 || HexDigitValue(word[1]) < 0) {
                return "has '" + std::string(word) + "' where a byte of two hexadecimal digits belongs";
            }
            expected.bytes.push_back(static_cast<std::uint8_t>(HexDigitValue(word[0]) * 16 + HexDigitValue(word[1])));
        }
        if (expected.address + expected.bytes.size() > 0x10000) {
            return "expects bytes past FFFF";
        }
        info_.expected.push_back(std::move(expected));
        return {};
    }

    std::string NoReturn(std::string_view form) {
        if (std::string problem = Count(2, 2, form); !problem.empty()) {
            return problem;
        }
        std::uint16_t address = 0;
        if (std::string problem = Address(words_[1], address); !problem.empty()) {
            return problem;
        }
        info_.noReturn.push_back(address);
        return {};
    }

    std::string Reset(std::string_view) { return Switch("reset", info_.resetState); }

    // "syntax asm02": the writer checks the name, where the syntaxes are known.
    std::string Syntax(std::string_view form) {
        if (std::string problem = Count(2, 2, form); !problem.empty()) {
            return problem;
        }
        info_.syntax = words_[1];
        info_.syntaxLine = line_;
        return {};
    }
    // "gaps off": the rules that find routines and tables no path reaches.
    std::string Gaps(std::string_view) {
        bool on = true;
        if (std::string problem = Switch("gaps", on); !problem.empty()) {
            return problem;
        }
        for (const TraceRuleName& rule : kTraceRules) {
            if (rule.gap) {
                info_.rules.Set(rule.rule, on);
            }
        }
        return {};
    }

    // "rule tables off": one of the trace's rules by its name.
    std::string Rule(std::string_view form) {
        std::string names;
        for (const TraceRuleName& rule : kTraceRules) {
            names += (names.empty() ? "" : ", ") + std::string(rule.name);
        }
        const auto named = std::find_if(std::begin(kTraceRules), std::end(kTraceRules), [&](const TraceRuleName& rule) {
            return words_.size() == 3 && AsciiUppercase(rule.name) == AsciiUppercase(words_[1]);
        });
        const bool switchWord = words_.size() == 3 &&
                                (AsciiUppercase(words_[2]) == "OFF" || AsciiUppercase(words_[2]) == "ON");
        if (named == std::end(kTraceRules) || !switchWord) {
            return "should read '" + std::string(form) + "', NAME one of " + names;
        }
        info_.rules.Set(named->rule, AsciiUppercase(words_[2]) == "ON");
        return {};
    }

    // "tune gapInstructions 5": one of the rules' parameters by its name.
    std::string Tune(std::string_view form) {
        std::string names;
        for (const TraceParameter& parameter : kTraceParameters) {
            names += (names.empty() ? "" : ", ") + std::string(parameter.name);
        }
        const auto named =
            std::find_if(std::begin(kTraceParameters), std::end(kTraceParameters), [&](const TraceParameter& parameter) {
                return words_.size() == 3 && AsciiUppercase(parameter.name) == AsciiUppercase(words_[1]);
            });
        if (named == std::end(kTraceParameters)) {
            return "should read '" + std::string(form) + "', NAME one of " + names;
        }
        const std::string_view value = words_[2];
        if (value.empty() || value.size() > 5 || !std::all_of(value.begin(), value.end(), IsDigit) ||
            std::stoi(std::string(value)) > 65535) {
            return "has '" + std::string(value) + "' where a number from 0 to 65535 belongs";
        }
        info_.tuning.*(named->value) = std::stoi(std::string(value));
        return {};
    }

    // "reset off", "gaps on" and the like.
    std::string Switch(std::string_view name, bool& value) {
        if (words_.size() != 2 || (AsciiUppercase(words_[1]) != "OFF" && AsciiUppercase(words_[1]) != "ON")) {
            return "should read '" + std::string(name) + " off' or '" + std::string(name) + " on'";
        }
        value = AsciiUppercase(words_[1]) == "ON";
        return {};
    }

    std::string Label(std::string_view form) {
        if (std::string problem = Count(3, 3, form); !problem.empty()) {
            return problem;
        }
        std::uint16_t address = 0;
        if (std::string problem = Address(words_[1], address); !problem.empty()) {
            return problem;
        }
        return Name(words_[2], address);
    }

    // FIRST-LAST, or FIRST alone where open is allowed (to the end of the loaded bytes).
    std::string ParseRange(std::string_view word, bool open, AddressRange& range) {
        const std::size_t dash = word.find('-');
        if (dash == std::string_view::npos && !open) {
            return "has '" + std::string(word) + "' where a range FIRST-LAST belongs";
        }
        if (std::string problem = Address(word.substr(0, dash), range.first); !problem.empty()) {
            return problem;
        }
        range.last = 0xFFFF;
        if (dash != std::string_view::npos) {
            if (std::string problem = Address(word.substr(dash + 1), range.last); !problem.empty()) {
                return problem;
            }
        }
        if (range.last < range.first) {
            return "has the range " + std::string(word) + ", which ends before it starts";
        }
        return {};
    }

    std::string Code(std::string_view form) {
        std::string problem = Range(form, info_.code, true);
        if (problem.empty()) {
            info_.codeLines.push_back(line_);
        }
        return problem;
    }
    std::string Data(std::string_view form) { return Range(form, info_.data, false); }
    std::string Text(std::string_view form) { return Range(form, info_.text, false); }
    std::string Fill(std::string_view form) { return Range(form, info_.fill, false); }

    // The text runs to the line's end, # and ; included (ParseInfoFile
    // keeps them for this directive); printable ASCII, short enough for
    // every assembler's line.
    std::string Comment(std::string_view form) {
        constexpr std::size_t kLongestComment = 120;
        if (std::string problem = Count(3, 3, form); !problem.empty()) {
            return problem;
        }
        AddressComment comment;
        if (std::string problem = Address(words_[1], comment.address); !problem.empty()) {
            return problem;
        }
        const std::string_view text = words_[2];
        if (text.size() > kLongestComment) {
            return "has a comment of " + std::to_string(text.size()) + " characters; at most " +
                   std::to_string(kLongestComment) + " fit a line";
        }
        if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
            return "has a comment with a character outside printable ASCII, which not every assembler reads";
        }
        info_.comments.push_back({comment.address, std::string(text)});
        return {};
    }

    std::string Range(std::string_view form, std::vector<AddressRange>& ranges, bool open) {
        if (std::string problem = Count(2, 2, form); !problem.empty()) {
            return problem;
        }
        AddressRange range;
        if (std::string problem = ParseRange(words_[1], open, range); !problem.empty()) {
            return problem;
        }
        ranges.push_back(range);
        return {};
    }

    std::string Table(std::string_view form) {
        AddressRange range;
        if (std::string problem = WordRange(form, "table", "entry", range); !problem.empty()) {
            return problem;
        }
        info_.tables.push_back(range);
        return {};
    }

    std::string Call(std::string_view form) {
        if (std::string problem = Count(3, 4, form); !problem.empty()) {
            return problem;
        }
        InlineArguments call;
        if (const std::string upper = AsciiUppercase(words_[1]); IsRegisterName(upper)) {
            call.viaRegister = RegisterNumber(upper);
        } else if (LooksLikeRegister(upper)) {
            return "has '" + std::string(words_[1]) + "' where a register R0 to R15 belongs";
        } else if (std::string problem = Address(words_[1], call.routine); !problem.empty()) {
            return problem;
        }
        const std::string kind = AsciiUppercase(words_[2]);
        if (kind == "STRING" && words_.size() == 3) {
            call.kind = InlineArguments::Kind::String;
        } else if (kind == "BYTES" && words_.size() == 4) {
            const std::string_view count = words_[3];
            if (count.empty() || count.size() > 3 ||
                !std::all_of(count.begin(), count.end(), IsDigit) || std::stoi(std::string(count)) > 255) {
                return "has '" + std::string(count) + "' where a count of bytes from 0 to 255 belongs";
            }
            call.count = static_cast<std::uint8_t>(std::stoi(std::string(count)));
        } else {
            return "should read '" + std::string(form) + "'";
        }
        info_.calls.push_back(call);
        return {};
    }

    std::string CallRegister(std::string_view form) {
        std::string problem = Register(form, info_.callRegister);
        info_.callRegisterNamed = problem.empty() && info_.callRegister.has_value();
        return problem;
    }
    std::string ReturnRegister(std::string_view form) { return Register(form, info_.returnRegister); }

    std::string Register(std::string_view form, std::optional<std::uint8_t>& target) {
        if (std::string problem = Count(2, 2, form); !problem.empty()) {
            return problem;
        }
        const std::string upper = AsciiUppercase(words_[1]);
        if (upper == "NONE") {
            target.reset();
            return {};
        }
        const std::optional<std::uint8_t> number = RegisterWithOrWithoutR(upper);
        if (!number) {
            return "has '" + std::string(words_[1]) + "' where a register R0 to R15, or none, belongs";
        }
        target = number;
        return {};
    }

private:
    InfoFile& info_;
    NameIndex& names_;
    std::size_t line_;
    const std::vector<std::string_view>& words_;
    std::int32_t shift_;
    std::uint16_t& lowest_;
};

// Every directive: its name, its form (which messages quote, and which the
// manual page and the README give), and the reader of its words.
struct DirectiveReader {
    InfoDirective directive;
    std::string (LineReader::*read)(std::string_view form);
};

constexpr DirectiveReader kDirectives[] = {
    {{"entry", "entry ADDR [NAME] [P=N] [X=N]"}, &LineReader::Entry},
    {{"noreturn", "noreturn ADDR"}, &LineReader::NoReturn},
    {{"reset", "reset off"}, &LineReader::Reset},
    {{"gaps", "gaps off"}, &LineReader::Gaps},
    {{"rule", "rule NAME off"}, &LineReader::Rule},
    {{"tune", "tune NAME N"}, &LineReader::Tune},
    {{"syntax", "syntax NAME"}, &LineReader::Syntax},
    {{"label", "label ADDR NAME"}, &LineReader::Label},
    {{"code", "code FIRST[-LAST]"}, &LineReader::Code},
    {{"data", "data FIRST-LAST"}, &LineReader::Data},
    {{"text", "text FIRST-LAST"}, &LineReader::Text},
    {{"fill", "fill FIRST-LAST"}, &LineReader::Fill},
    {{"comment", "comment ADDR TEXT"}, &LineReader::Comment},
    {{"table", "table FIRST-LAST"}, &LineReader::Table},
    {{"call", "call ADDR bytes N' or 'call ADDR string"}, &LineReader::Call},
    {{"callreg", "callreg N|none"}, &LineReader::CallRegister},
    {{"retreg", "retreg N|none"}, &LineReader::ReturnRegister},
    {{"vector", "vector ADDR [P=N] [X=N]"}, &LineReader::Vector},
    {{"expect", "expect ADDR XX [XX ...]"}, &LineReader::Expect},
    {{"equ", "equ NAME VALUE"}, &LineReader::Equ},
    {{"port", "port N NAME"}, &LineReader::Port},
    {{"operand", "operand ADDR symbol|high|low NAME' or 'operand ADDR char|decimal|binary"}, &LineReader::Operand},
    {{"pointer", "pointer FIRST-LAST"}, &LineReader::Pointer},
    {{"takes", "takes ADDR RN [RN ...]"}, &LineReader::Takes},
    {{"runs", "runs FIRST-LAST at ADDR"}, &LineReader::Runs},
};

std::string LineReader::Read() {
    const std::string name = AsciiUppercase(words_[0]);
    std::string names;
    for (const DirectiveReader& reader : kDirectives) {
        if (AsciiUppercase(reader.directive.name) == name) {
            return (this->*reader.read)(reader.directive.form);
        }
        names += names.empty() ? "" : ", ";
        names += reader.directive.name;
    }
    return "has the unknown directive '" + std::string(words_[0]) + "' (" + names + ")";
}

}  // namespace

std::span<const InfoDirective> InfoDirectives() {
    static const auto directives = [] {
        std::array<InfoDirective, std::size(kDirectives)> all{};
        std::transform(std::begin(kDirectives), std::end(kDirectives), all.begin(),
                       [](const DirectiveReader& reader) { return reader.directive; });
        return all;
    }();
    return directives;
}

bool IsUsableLabel(std::string_view name) {
    if (name.empty() || name.size() > kLongestLabel || !IsLetter(name[0]) ||
        !std::all_of(name.begin(), name.end(),
                     [](char c) { return IsLetter(c) || IsDigit(c) || c == '_'; })) {
        return false;
    }
    const std::string upper = AsciiUppercase(name);
    return !IsRegisterName(upper) && !IsMnemonic(upper) &&
           std::find(std::begin(kReservedWords), std::end(kReservedWords), upper) ==
               std::end(kReservedWords);
}

InfoFileResult ParseInfoFile(std::string_view text, InfoFile info, std::int32_t shift) {
    InfoFileResult result;
    result.info = std::move(info);
    NameIndex names;
    const auto addProblem = [&](std::size_t number, std::string problem) {
        if (result.errorLine == 0) {
            result.errorLine = number;
            result.error = problem;
        }
        if (result.problems.size() < kMostInfoProblems) {
            result.problems.push_back({number, std::move(problem)});
        } else {
            result.moreProblems = true;
        }
    };
    ForEachTextLine(text, [&](std::size_t number, std::string_view line) {
        // A control character other than a tab is no part of any info
        // file: this is some other file, such as the image itself.
        const auto control = std::find_if(line.begin(), line.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F;
        });
        if (control != line.end()) {
            addProblem(number, "holds the byte " + HexByte(static_cast<unsigned char>(*control)) +
                                   ", which no info file does: is this a binary file?");
            return false;
        }
        std::vector<std::string_view> words = Words(line);
        if (words.size() >= 2 && AsciiUppercase(words[0]) == "COMMENT" && words[1].find_first_of("#;") == std::string_view::npos) {
            // A comment's text is the rest of the line, as it stands.
            std::string_view text = line.substr(static_cast<std::size_t>(words[1].data() + words[1].size() - line.data()));
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
                text.remove_prefix(1);
            }
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
                text.remove_suffix(1);
            }
            words.resize(2);
            if (!text.empty()) {
                words.push_back(text);
            }
        }
        std::string_view note;
        if (words.size() < 2 || AsciiUppercase(words[0]) != "COMMENT" || words[1].find_first_of("#;") != std::string_view::npos) {
            if (const std::size_t comment = line.find_first_of("#;"); comment != std::string_view::npos) {
                note = line.substr(comment + 1);
                line = line.substr(0, comment);
            }
            words = Words(line);
        }
        if (words.empty()) {
            return true;
        }
        const std::size_t labels = result.info.labels.size();
        std::string problem = LineReader(result.info, names, number, words, shift, result.lowest).Read();
        if (!problem.empty()) {
            addProblem(number, std::move(problem));
        } else if (result.info.labels.size() == labels + 1) {
            // A label's or entry's own comment says what stands there.
            while (!note.empty() && (note.front() == ' ' || note.front() == '\t' || note.front() == '#')) {
                note.remove_prefix(1);
            }
            while (!note.empty() && (note.back() == ' ' || note.back() == '\t' || note.back() == '\r')) {
                note.remove_suffix(1);
            }
            if (std::all_of(note.begin(), note.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
                result.info.labels.back().note = note;
            }
        }
        return true;
    });
    return result;
}

std::string MovedCodeProblem(const std::vector<ImageRun>& runs, std::uint16_t origin,
                             std::span<const MovedCode> moved, std::size_t k) {
    const MovedCode& code = moved[k];
    if (code.range.last < code.range.first) {
        return "the range ends before it starts";
    }
    const std::int32_t length = code.range.last - code.range.first + 1;
    if (code.at + length > 0x10000) {
        return "the code would run past FFFF";
    }
    const std::int32_t first = PositionAt(code.range.first, origin);
    const bool held = std::any_of(runs.begin(), runs.end(), [&](const ImageRun& run) {
        return first >= run.start && first + length <= run.end;
    });
    if (!held) {
        return "the file does not load all of " + HexWord(code.range.first) + "-" + HexWord(code.range.last);
    }
    for (std::int32_t address = code.at; address < code.at + length; ++address) {
        if (RunsHold(runs, PositionAt(static_cast<std::uint16_t>(address), origin))) {
            return "the code would run at " + HexWord(static_cast<std::uint32_t>(address)) +
                   ", which the file loads";
        }
    }
    for (std::size_t other = 0; other < k; ++other) {
        const MovedCode& before = moved[other];
        const std::int32_t end = before.at + before.range.last - before.range.first + 1;
        if (code.at < end && before.at < code.at + length) {
            return "the code would run where line " + std::to_string(before.line) + "'s code runs";
        }
        if (code.range.first <= before.range.last && before.range.first <= code.range.last) {
            return "line " + std::to_string(before.line) + " moves some of these bytes already";
        }
    }
    return {};
}

}  // namespace tarnwick
