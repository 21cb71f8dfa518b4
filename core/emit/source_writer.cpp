#include "source_writer.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "emit/asm_text.h"
#include "emit/data_lines.h"
#include "isa/conventions.h"
#include "text/text_format.h"

namespace tarnwick {

namespace {

constexpr std::size_t kLabelColumn = 10;
constexpr std::size_t kCommentColumn = 34;
// The label after an Elf/OS program's last byte.
constexpr std::string_view kEndLabel = "ElfosEnd";
// How many callers a routine's header names before "...".
constexpr std::size_t kCallersNamed = 4;

class Writer {
public:
    Writer(const SourceInput& input, const std::function<void(std::string_view)>& onLine)
        : input_(input), onLine_(onLine), syntax_(SyntaxInfo(input.syntax)) {}

    std::vector<std::int32_t> Write() {
        NoteCalls();
        NoteRoutines();
        GatherComments();
        Emit("; CDP1802 source for " + std::string(syntax_.assembler) +
             ", which assembles it to the bytes it came from.");
        if (!syntax_.page68Switch.empty() && input_.set.variant != CpuVariant::Cdp1802) {
            Line({}, syntax_.page68Switch, "the 68 page of the 1804, 1805 and 1806");
        }
        for (const auto& [address, name] : input_.symbols.OutsideNames()) {
            if (SymbolTable::Declared(name)) {
                Line(name.name, "EQU " + AsmNumber(address, 4), {});
            }
        }
        WriteConstants();
        WriteBody();
        return std::move(lineAddresses_);
    }

private:
    // The calls the trace saw come back, noted on their SEP: where they go
    // (a register may hold one of several routines there) and what they
    // read after them; a plain standard call needs no note.
    void NoteCalls() {
        std::map<std::uint16_t, std::vector<const TraceResult::Call*>> bySite;
        for (const TraceResult::Call& call : input_.trace.calls) {
            if (!call.standard || call.string || call.bytes != 0) {
                bySite[call.site].push_back(&call);
            }
        }
        for (const auto& [site, calls] : bySite) {
            const TraceResult::Call& call = *calls.front();
            std::set<std::uint16_t> routines;
            for (const TraceResult::Call* each : calls) {
                routines.insert(each->routine);
            }
            std::set<std::uint16_t> entered;
            for (const std::uint16_t routine : routines) {
                entered.insert(Entered(routine));
            }
            std::string note = "call";
            for (const std::uint16_t routine : entered) {
                note += (note == "call" ? " " : " or ") + AddressText(routine);
            }
            if (!call.standard) {
                note += " via R" + std::to_string(call.via);
            }
            if (call.string) {
                note += ", reads a string";
            } else if (call.bytes > 0) {
                note += ", " + Plural(call.bytes, "inline byte");
            }
            inferredCalls_.emplace(site, std::move(note));
            if (call.bytes > 0 && !call.string) {
                // Its arguments start right after the SEP, or the standard call's address.
                argumentsOf_.emplace(static_cast<std::uint16_t>(site + (call.standard ? 3 : 1)), site);
            }
        }
    }

    // The info file's names for values: each constant the user named, or a
    // pack's that an operand uses; each port an OUT or INP uses, where the
    // assembler takes a name for it.
    void WriteConstants() {
        for (const OperandFormat& format : input_.info.operands) {
            operandFormats_.emplace(format.address, &format);
        }
        std::set<std::string> used;
        for (const OperandFormat& format : input_.info.operands) {
            used.insert(AsciiUppercase(format.name));
        }
        const std::vector<NamedValue>& constants = input_.info.constants;
        for (std::size_t i = 0; i < constants.size(); ++i) {
            if (LabelNamed(constants[i].name)) {
                continue;  // a label's name already (a pack's and the user's file, each read on its own)
            }
            if (i >= input_.info.packConstants || used.contains(AsciiUppercase(constants[i].name))) {
                Line(constants[i].name, "EQU " + AsmNumber(constants[i].value, constants[i].value > 0xFF ? 4 : 2), {});
            }
        }
        const std::vector<PortName>& ports = input_.info.ports;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (!LabelNamed(ports[i].name)) {
                portNames_.try_emplace(ports[i].port, ports[i].name);
            }
        }
        if (!syntax_.portNames) {
            return;
        }
        std::set<std::uint8_t> usedPorts;
        for (const ImageRun& run : input_.runs) {
            for (std::int32_t position = run.start; position < run.end; ++position) {
                if (Role(position) == ByteRole::Opcode) {
                    const InstructionFacts facts = DecodeInstruction(input_.image, position, input_.origin, input_.set).facts;
                    if (facts.operand == OperandKind::Port) {
                        usedPorts.insert(facts.number);
                    }
                }
            }
        }
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (portNames_.at(ports[i].port) == ports[i].name &&
                (i >= input_.info.packPorts || usedPorts.contains(ports[i].port))) {
                Line(ports[i].name, "EQU " + std::to_string(ports[i].port), "port");
            }
        }
    }

    // Whether a label of the source has the name, whatever its case.
    bool LabelNamed(std::string_view name) const {
        const std::string upper = AsciiUppercase(name);
        const auto named = [&](const Symbol& symbol) { return AsciiUppercase(symbol.name) == upper; };
        return std::any_of(input_.symbols.Labels().begin(), input_.symbols.Labels().end(),
                           [&](const auto& entry) { return named(entry.second); }) ||
               std::any_of(input_.symbols.OutsideNames().begin(), input_.symbols.OutsideNames().end(),
                           [&](const auto& entry) { return SymbolTable::Declared(entry.second) && named(entry.second); });
    }

    // The value a name stands for: a constant's, or a label's address.
    std::optional<std::uint16_t> ValueOf(std::string_view name) const {
        const std::string upper = AsciiUppercase(name);
        for (const NamedValue& constant : input_.info.constants) {
            if (AsciiUppercase(constant.name) == upper) {
                return constant.value;
            }
        }
        for (const auto& [position, label] : input_.symbols.Labels()) {
            if (AsciiUppercase(label.name) == upper) {
                return AddressOf(position);
            }
        }
        for (const auto& [address, label] : input_.symbols.OutsideNames()) {
            if (AsciiUppercase(label.name) == upper && SymbolTable::Declared(label)) {
                return address;
            }
        }
        return std::nullopt;
    }

    // The operand as the info file's operand line writes it, where the line
    // fits the byte (the name's value, or its high or low byte; a character
    // the assembler takes); else nothing.
    std::optional<std::string> FormattedOperand(std::int32_t position, std::uint8_t byte) const {
        const auto found = operandFormats_.find(AddressOf(position));
        if (found == operandFormats_.end()) {
            return std::nullopt;
        }
        const OperandFormat& format = *found->second;
        switch (format.kind) {
            case OperandFormat::Kind::Symbol:
            case OperandFormat::Kind::High:
            case OperandFormat::Kind::Low: {
                const std::optional<std::uint16_t> value = ValueOf(format.name);
                if (!value) {
                    return std::nullopt;
                }
                if (format.kind == OperandFormat::Kind::Symbol) {
                    return *value == byte ? std::optional(format.name) : std::nullopt;
                }
                const bool high = format.kind == OperandFormat::Kind::High;
                if ((high ? *value >> 8 : *value & 0xFF) != byte) {
                    return std::nullopt;
                }
                return std::string(high ? syntax_.high : syntax_.low) + format.name;
            }
            case OperandFormat::Kind::Char:
                if (byte < 0x20 || byte > 0x7E || byte == '\'' || byte == '"' || byte == '\\' ||
                    syntax_.notInStrings.find(static_cast<char>(byte)) != std::string_view::npos) {
                    return std::nullopt;
                }
                return "'" + std::string(1, static_cast<char>(byte)) + "'";
            case OperandFormat::Kind::Decimal:
                return std::to_string(byte);
            case OperandFormat::Kind::Binary: {
                std::string bits;
                for (int bit = 7; bit >= 0; --bit) {
                    bits += ((byte >> bit) & 1) != 0 ? '1' : '0';
                }
                return std::string(syntax_.binaryPrefix) + bits + std::string(syntax_.binarySuffix);
            }
        }
        return std::nullopt;
    }

    // The routine a call enters: past the branches that lead into it (a
    // routine that returns by SEP and is re-entered through a BR after it).
    std::uint16_t Entered(std::uint16_t address) const {
        for (int hop = 0; hop < 4; ++hop) {
            const std::int32_t position = PositionAt(address, input_.origin);
            if (!Loaded(address) || Role(position) != ByteRole::Opcode) {
                break;
            }
            const InstructionFacts facts = DecodeInstruction(input_.image, position, input_.origin, input_.set).facts;
            if (facts.flow != Flow::Jump || facts.value == address) {
                break;
            }
            address = facts.value;
        }
        return address;
    }

    // Each routine something calls, and each place code starts that an
    // entry names: what its header says (who calls it, what it reads
    // after the call), by position.
    void NoteRoutines() {
        const auto callers =
            CallsByRoutine(input_.trace, [this](std::uint16_t routine) { return Entered(routine); });
        std::map<std::uint16_t, std::uint16_t> changes;
        for (const auto& [routine, mask] : input_.trace.changes) {
            changes[Entered(routine)] |= mask;
        }
        for (const auto& [routine, calls] : callers) {
            const std::set<std::uint16_t>& sites = calls.sites;
            std::string says = "called from " + Plural(sites.size(), "place");
            std::size_t named = 0;
            for (const std::uint16_t site : sites) {
                says += (named == 0 ? " (" : ", ") + HexWord(site);
                if (++named == kCallersNamed && sites.size() > kCallersNamed) {
                    says += ", ...";
                    break;
                }
            }
            says += ")";
            for (const std::string& read : calls.reads) {
                says += "; " + read;
            }
            if (const auto changed = changes.find(routine); changed != changes.end()) {
                std::string registers;
                conventions::EachRegister(changed->second, [&](unsigned r) {
                    registers += (registers.empty() ? "" : ", ") + ("R" + std::to_string(r));
                });
                says += "; changes " + registers;
            }
            if (Loaded(routine)) {
                headers_.emplace(PositionAt(routine, input_.origin), std::move(says));
            }
        }
        for (const auto& [position, kind] : input_.trace.entries) {
            if (kind == EntryKind::Named || kind == EntryKind::Vector ||
                kind == EntryKind::Interrupt) {
                headers_.try_emplace(position, std::string(EntryKindText(kind)));
            }
        }
    }

    // A blank line and the header of the routine that starts at position:
    // what the user's or a pack's line says of it, then who calls it.
    void WriteHeader(std::int32_t position) {
        const auto header = headers_.find(position);
        if (header == headers_.end() || Role(position) != ByteRole::Opcode) {
            return;
        }
        const std::optional<std::uint16_t> line = std::exchange(at_, std::nullopt);
        Emit("");
        const std::string_view name = LabelAt(position);
        std::string says = "; " + (name.empty() ? HexWord(AddressOf(position)) : std::string(name)) + ": ";
        for (const NamedAddress& label : input_.info.labels) {
            if (label.address == AddressOf(position) && !label.note.empty()) {
                says += label.note + "; ";
                break;
            }
        }
        Emit(says + header->second);
        at_ = line;
    }

    // The info file's comments at loaded addresses, by position, each
    // address's in the order the file gives them.
    void GatherComments() {
        for (const AddressComment& comment : input_.info.comments) {
            if (Loaded(comment.address)) {
                comments_.emplace_back(PositionAt(comment.address, input_.origin), &comment.text);
            }
        }
        std::stable_sort(comments_.begin(), comments_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The comments at positions before end not yet written, each on a line
    // of its own, which writes no bytes.
    void WriteComments(std::int32_t end) {
        const std::optional<std::uint16_t> line = std::exchange(at_, std::nullopt);
        for (; nextComment_ < comments_.size() && comments_[nextComment_].first < end; ++nextComment_) {
            Emit("; " + *comments_[nextComment_].second);
        }
        at_ = line;
    }

    void WriteBody() {
        if (input_.elfos != nullptr) {
            WriteElfOsHeader(*input_.elfos);
        }
        for (const ImageRun& run : FileRuns()) {
            Emit("");
            at_ = AddressOf(run.start);
            Line({}, "ORG " + AsmNumber(AddressOf(run.start), 4), {});
            std::int32_t from = run.start;
            for (const MovedRun& moved : input_.moved) {
                if (moved.source >= run.start && moved.source < run.end) {
                    WriteRun({from, moved.source});
                    WriteMoved(moved);
                    from = moved.source + moved.length;
                }
            }
            WriteRun({from, run.end});
            at_.reset();
            // A label right after the run's last byte: the end of the program, where its buffers start.
            if (const std::string_view after = LabelAt(run.end); !after.empty()) {
                Line(after, "EQU $", "right after the last byte");
            }
        }
        if (!endLabel_.empty()) {
            Line(endLabel_, "EQU $", "the end of the program, which its header counts to");
        }
        if (input_.crossReference) {
            WriteCrossReference();
        }
        if (input_.cycles) {
            WriteCycleTotals();
        }
        WriteShares();
    }

    const std::vector<ImageRun>& FileRuns() const {
        return input_.fileRuns != nullptr ? *input_.fileRuns : input_.runs;
    }

    // Bytes the program copies elsewhere and runs there, written where the
    // file holds them with the addresses they run at: asm80 assembles
    // them at a second origin; Asm/02 has none, so their labels are EQUs of
    // where they run, and short branches (which it checks against the page
    // it assembles at) are bytes.
    void WriteMoved(const MovedRun& moved) {
        const std::string from = HexWord(AddressOf(moved.source)) + "-" +
                                 HexWord(AddressOf(moved.source + moved.length - 1));
        // Labels of the bytes where the file holds them (the copy loop's source).
        for (std::int32_t k = 0; k < moved.length; ++k) {
            if (const std::string_view label = LabelAt(moved.source + k); !label.empty()) {
                at_ = AddressOf(moved.source + k);
                Line(label, k == 0 ? std::string("EQU $") : "EQU $+" + std::to_string(k), {});
            }
        }
        at_ = AddressOf(moved.start);
        const std::int32_t end = moved.start + moved.length;
        const bool phased = !syntax_.phase.empty();
        if (phased) {
            Line({}, std::string(syntax_.phase) + " " + AsmNumber(AddressOf(moved.start), 4),
                 "copied from " + from + " to run here");
        } else {
            Emit("; Copied from " + from + " to run at " + HexWord(AddressOf(moved.start)) +
                 ": the labels below are where it runs.");
            labelsAsEqu_ = true;
        }
        WriteRun({moved.start, end});
        if (const std::string_view after = LabelAt(end); !after.empty()) {
            Line(after, phased ? std::string("EQU $") : "EQU " + AsmNumber(AddressOf(end), 4),
                 "right after the last byte that runs there");
        }
        labelsAsEqu_ = false;
        at_.reset();
        if (phased) {
            Line({}, syntax_.dephase, {});
        }
    }

    // The last line: how much of the image the trace made instructions.
    void WriteShares() {
        const Shares shares = SharesOf(input_.trace);
        Emit("");
        const std::size_t data = shares.all - shares.code;
        Emit("; " + std::to_string(shares.code) + " of " + Plural(shares.all, "byte") + (shares.code == 1 ? " is" : " are") +
             " instructions (" + std::to_string(shares.percent) + "%), " + std::to_string(data) +
             (data == 1 ? " is" : " are") + " data");
    }

    // The six bytes in front of the program, so the source assembles to the
    // whole file; the words are named unless a name of the info file is taken.
    void WriteElfOsHeader(const ElfOsHeader& header) {
        const auto at = static_cast<std::uint16_t>(header.load - kElfOsHeaderLength);
        Emit("");
        Line({}, "ORG " + AsmNumber(at, 4), "Elf/OS program header");
        const std::pair<std::string_view, std::uint16_t> words[] = {
            {"ElfosLoad", header.load}, {"ElfosLength", header.length}, {"ElfosStart", header.start}};
        // A length past the file's end counts the program's storage there,
        // which the file does not hold and the source does not write.
        const std::int32_t held = FileRuns().empty() ? 0 : FileRuns().back().end;
        const std::string bytes =
            header.length > held ? "bytes of program and " + std::to_string(header.length - held) +
                                       " of storage past the file's end"
                                 : std::string("bytes of program");
        const std::string_view what[] = {"load address", bytes, "start address"};
        // The words as the program's own labels give them: they follow the
        // program where it is moved or grows. The length is the distance
        // from the load address to the end, where the file holds it all.
        // Without a label at the load address, the header's own place gives it.
        const Symbol* loadName = NameOf(header.load);
        const bool labelled = loadName != nullptr || NameIsFree(words[0].first);
        // The load address as the first word gives it, and as the length subtracts it.
        const std::string loadWord = loadName != nullptr ? loadName->name : std::string("$+6");
        const std::string loadTerm =
            loadName != nullptr ? loadName->name : "(" + std::string(words[0].first) + "+6)";
        // Where a label stands right after the program already, it is the end.
        const std::string_view after = FileRuns().empty() ? std::string_view() : LabelAt(held);
        endLabel_ = labelled && header.length == held && after.empty() && NameIsFree(kEndLabel) ? kEndLabel
                                                                                               : std::string_view();
        const std::string_view end = after.empty() ? endLabel_ : after;
        const std::string values[] = {
            labelled ? loadWord : AsmNumber(header.load, 4),
            labelled && header.length == held && !end.empty() ? std::string(end) + "-" + loadTerm
                                                              : AsmNumber(header.length, 4),
            AddressText(header.start)};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto address = static_cast<std::uint16_t>(at + 2 * i);
            std::string comment = HexWord(address) + " " + HexByte(words[i].second >> 8) + " " +
                                  HexByte(words[i].second & 0xFF) + "  " + std::string(what[i]);
            Line(NameIsFree(words[i].first) ? words[i].first : std::string_view(), "DW " + values[i], comment);
        }
    }

    bool NameIsFree(std::string_view name) const {
        const std::string upper = AsciiUppercase(name);
        return std::none_of(input_.info.labels.begin(), input_.info.labels.end(),
                            [&](const NamedAddress& named) { return AsciiUppercase(named.name) == upper; });
    }

    std::uint16_t AddressOf(std::int32_t position) const {
        return static_cast<std::uint16_t>(input_.origin + position);
    }

    std::uint8_t Byte(std::int32_t position) const {
        return input_.image[static_cast<std::size_t>(position)];
    }

    ByteRole Role(std::int32_t position) const {
        return input_.trace.roles[static_cast<std::size_t>(position)];
    }

    bool Loaded(std::uint16_t address) const {
        return RunsHold(input_.runs, PositionAt(address, input_.origin));
    }


    // An address as an operand: its label, or its number.
    // A label where the image holds the address, or right after a run of it;
    // else a name the info file gives outside the image, if any.
    const Symbol* NameOf(std::uint16_t address) const {
        if (const Symbol* label = input_.symbols.LabelAt(PositionAt(address, input_.origin))) {
            return label;
        }
        return Loaded(address) ? nullptr : input_.symbols.Outside(address);
    }

    std::string AddressText(std::uint16_t address) const {
        const Symbol* name = NameOf(address);
        return name != nullptr ? name->name : AsmNumber(address, 4);
    }

    void Emit(std::string_view line) {
        const std::size_t longest = syntax_.longestLine;
        if (longest == 0 || line.size() <= longest) {
            Put(line);
        } else if (line.starts_with(";")) {
            // A comment line goes on in comment lines of its own, broken at spaces.
            std::string rest;
            while (line.size() > longest) {
                std::size_t cut = line.rfind(' ', longest);
                cut = cut == std::string_view::npos || cut < 2 ? longest : cut;
                Put(line.substr(0, cut));
                line.remove_prefix(cut);
                rest = ";  " + std::string(line);
                line = rest;
            }
            Put(line);
        } else if (const std::size_t comment = line.find("; "); comment != std::string_view::npos &&
                                                                  comment + 5 < longest) {
            // A line's comment only echoes its bytes: it is cut short.
            Put(std::string(line.substr(0, longest - 3)) + "...");
        } else {
            Put(line);
        }
    }

    void Put(std::string_view line) {
        onLine_(line);
        lineAddresses_.push_back(at_ ? *at_ : -1);
    }

    void Line(std::string_view label, std::string_view body, std::string_view comment) {
        if (labelsAsEqu_ && !label.empty() && !body.starts_with("EQU ")) {
            Line(label, "EQU " + AsmNumber(*at_, 4), {});
            label = {};
        }
        std::string line;
        if (!label.empty()) {
            line = std::string(label) + ":";
        }
        line.resize(std::max(line.size() + 1, kLabelColumn), ' ');
        line += body;
        if (!comment.empty()) {
            line.resize(std::max(line.size() + 1, kCommentColumn), ' ');
            line += "; ";
            line += comment;
        }
        Emit(line);
    }

    std::string_view LabelAt(std::int32_t position) const {
        const Symbol* label = input_.symbols.LabelAt(position);
        return label == nullptr ? std::string_view() : std::string_view(label->name);
    }

    // Address and bytes, as a listing line starts.
    std::string BytesComment(std::int32_t start, std::int32_t end) const {
        std::string comment;
        comment.resize(static_cast<std::size_t>(4 + 3 * (end - start)));
        char* cursor = PutHexWord(comment.data(), AddressOf(start));
        for (std::int32_t position = start; position < end; ++position) {
            *cursor++ = ' ';
            cursor = PutHexByte(cursor, Byte(position));
        }
        return comment;
    }

    // Labels that fall inside the line just written get their address from it.
    void InnerLabels(std::int32_t start, std::int32_t end) {
        for (std::int32_t position = start + 1; position < end; ++position) {
            const std::string_view label = LabelAt(position);
            if (!label.empty()) {
                const std::optional<std::uint16_t> line = std::exchange(at_, AddressOf(position));
                Line(label,
                     labelsAsEqu_ ? "EQU " + AsmNumber(AddressOf(position), 4)
                                  : "EQU $-" + std::to_string(end - position),
                     {});
                at_ = line;
            }
        }
    }

    void WriteRun(const ImageRun& run) {
        std::int32_t position = run.start;
        while (position < run.end) {
            at_ = AddressOf(position);
            const ByteRole role = Role(position);
            if (!headers_.empty()) {
                WriteHeader(position);
            }
            if (nextComment_ < comments_.size()) {
                WriteComments(LineEnd(position, run.end));
            }
            if (role == ByteRole::Opcode) {
                position = WriteInstruction(position, run.end);
            } else if (position + 1 < run.end &&
                       ((role == ByteRole::AddressHigh && Role(position + 1) == ByteRole::AddressLow) ||
                        (DataLines::IsData(role) && PointerAt(input_.info, AddressOf(position))))) {
                const auto word = static_cast<std::uint16_t>((Byte(position) << 8) | Byte(position + 1));
                Line(LabelAt(position), "DW " + AddressText(word), BytesComment(position, position + 2));
                InnerLabels(position, position + 2);
                position += 2;
            } else {
                position = WriteData(position, run.end);
            }
        }
    }

    // Where the line WriteRun writes from position ends.
    std::int32_t LineEnd(std::int32_t position, std::int32_t runEnd) const {
        if (Role(position) == ByteRole::Opcode) {
            return std::min(position + DecodeInstruction(input_.image, position, input_.origin, input_.set).facts.length,
                            runEnd);
        }
        if (position + 1 < runEnd && ((Role(position) == ByteRole::AddressHigh && Role(position + 1) == ByteRole::AddressLow) ||
                                      (DataLines::IsData(Role(position)) && PointerAt(input_.info, AddressOf(position))))) {
            return position + 2;
        }
        return data_.Next(position, runEnd).end;
    }

    std::int32_t WriteInstruction(std::int32_t position, std::int32_t runEnd) {
        const DecodedInstruction record =
            DecodeInstruction(input_.image, position, input_.origin, input_.set);
        const InstructionFacts& facts = record.facts;
        const std::int32_t end = std::min(position + facts.length, runEnd);
        // A short branch whose operand lies on the next page: the assemblers
        // check the opcode's page, the processor uses the operand's.
        const bool pageEdgeBranch = facts.operand == OperandKind::ShortBranch &&
                                    (AddressOf(position) >> 8) != (AddressOf(position + facts.length - 1) >> 8);
        const bool asBytes = (facts.page68 && !Page68Writable(facts)) || pageEdgeBranch ||
                             (labelsAsEqu_ && facts.operand == OperandKind::ShortBranch) ||
                             input_.trace.cutOff[static_cast<std::size_t>(position)];
        std::string comment = BytesComment(position, end);
        std::string body;
        std::string portComment;  // the port's name, where the assembler takes none
        if (asBytes) {
            body = data_.ByteList(position, end);
            comment += "  ";
            comment += record.mnemonicText.View();
            if (input_.trace.cutOff[static_cast<std::size_t>(position)]) {
                comment += ", cut off by the end of the loaded bytes";
            }
        } else {
            body = facts.name.View();
            switch (facts.operand) {
                case OperandKind::Register:
                    body += " R" + std::to_string(facts.number);
                    break;
                case OperandKind::Port:
                    if (const auto name = portNames_.find(facts.number); name != portNames_.end()) {
                        if (syntax_.portNames) {
                            body += " " + name->second;
                            break;
                        }
                        portComment = name->second;
                    }
                    body += " " + std::to_string(facts.number);
                    break;
                case OperandKind::ShortBranch:
                case OperandKind::LongBranch:
                    body += " " + AddressText(facts.value);
                    break;
                case OperandKind::Immediate:
                    body += " " + ImmediateText(position, facts);
                    break;
                case OperandKind::RegisterAddress:
                    body += " R" + std::to_string(facts.number) + ", " + AddressText(facts.value);
                    break;
                case OperandKind::RegisterWord:
                    body += " R" + std::to_string(facts.number) + ", " +
                            (input_.symbols.AddressLoadAt(position) != nullptr ? AddressText(facts.value)
                                                                              : AsmNumber(facts.value, 4));
                    break;
                case OperandKind::None:
                    break;
            }
        }
        if (!portComment.empty()) {
            comment += "  " + portComment;
        }
        if (input_.cycles) {
            comment += "  " + std::to_string(facts.cycles) + " cycles";
        }
        if (input_.remarks && !record.remarkText.empty()) {
            comment += "  ";
            comment += record.remarkText;
        }
        if (const auto call = inferredCalls_.find(AddressOf(position)); call != inferredCalls_.end()) {
            comment += "  ";
            comment += call->second;
        }
        Line(LabelAt(position), body, comment);
        InnerLabels(position, end);
        return end;
    }

    // An immediate byte: a part of the address it builds, where the
    // program uses it as one, else its number.
    std::string ImmediateText(std::int32_t position, const InstructionFacts& facts) const {
        if (std::optional<std::string> formatted = FormattedOperand(position, static_cast<std::uint8_t>(facts.value))) {
            return *formatted;
        }
        const AddressLoad* load = input_.symbols.AddressLoadAt(position);
        if (load == nullptr || load->part == AddressLoad::Part::Word) {
            return AsmNumber(facts.value, 2);
        }
        const std::string name = AddressText(load->address);
        return std::string(load->part == AddressLoad::Part::High ? syntax_.high : syntax_.low) + name;
    }

    // Whether the assembler reads a 68-page instruction as its bytes.
    bool Page68Writable(const InstructionFacts& facts) const {
        const auto& wrong = syntax_.page68Unwritable;
        return !syntax_.page68Switch.empty() &&
               std::find(wrong.begin(), wrong.end(), facts.name.View()) == wrong.end();
    }

    // One line of data from position: a string, fill, or a row of bytes.
    std::int32_t WriteData(std::int32_t position, std::int32_t runEnd) {
        const DataLines::Line line = data_.Next(position, runEnd);
        const std::int32_t end = line.end;
        if (line.kind == DataLines::Line::Kind::Fill) {
            Line(LabelAt(position), line.body,
                 HexWord(AddressOf(position)) + " " + Plural(static_cast<std::size_t>(end - position), "byte") +
                     " of " + HexByte(Byte(position)));
            return end;
        }
        std::string comment = BytesComment(position, end);
        const bool argument = Role(position) == ByteRole::Argument;
        if (argument && end == position + 1 && position > 0 && Role(position - 1) == ByteRole::Opcode &&
            DecodeInstruction(input_.image, position - 1, input_.origin, input_.set).facts.change ==
                RegisterChange::ReturnXP) {
            // The byte RET or DIS takes X and P from.
            comment += "  X=" + std::to_string(Byte(position) >> 4) + ", P=" + std::to_string(Byte(position) & 0xF);
        } else if (const auto call = argumentsOf_.find(AddressOf(position)); argument && call != argumentsOf_.end()) {
            comment += "  " + std::string(end - position == 1 ? "inline byte" : "inline bytes") + " of the call at " +
                       HexWord(call->second);
        }
        Line(LabelAt(position), line.body, comment);
        return end;
    }

    // The machine cycles of each routine the trace saw called whose path to
    // its return has no branch or skip, from its first instruction to its
    // SEP back (both counted).
    void WriteCycleTotals() {
        std::set<std::uint16_t> routines;
        for (const TraceResult::Call& call : input_.trace.calls) {
            routines.insert(call.routine);
        }
        std::vector<std::string> totals;
        for (const std::uint16_t routine : routines) {
            if (const std::optional<unsigned> cycles = StraightCycles(routine)) {
                totals.push_back(std::string(AddressText(routine)) + " " + std::to_string(*cycles));
            }
        }
        if (totals.empty()) {
            return;
        }
        Emit("");
        Emit("; Machine cycles of the routines called that run straight through to their return:");
        for (const std::string& total : totals) {
            Emit("; " + total);
        }
    }

    std::optional<unsigned> StraightCycles(std::uint16_t routine) const {
        constexpr int kLongest = 256;  // instructions
        std::int32_t position = PositionAt(routine, input_.origin);
        unsigned cycles = 0;
        for (int k = 0; k < kLongest && static_cast<std::size_t>(position) < input_.trace.roles.size() &&
                        Role(position) == ByteRole::Opcode;
             ++k) {
            const InstructionFacts facts = DecodeInstruction(input_.image, position, input_.origin, input_.set).facts;
            cycles += facts.cycles;
            if (facts.flow == Flow::SetProgramCounter || facts.flow == Flow::End) {
                return cycles;
            }
            if (facts.flow != Flow::Next) {
                return std::nullopt;
            }
            position += facts.length;
        }
        return std::nullopt;
    }

    // What a label no operand uses marks.
    std::string UnusedLabelSays(std::int32_t position) const {
        const auto entry = input_.trace.entries.find(position);
        if (entry == input_.trace.entries.end()) {
            return "(not used)";
        }
        return "(" + std::string(EntryKindText(entry->second)) + ")";
    }

    void WriteCrossReference() {
        Emit("");
        Emit("; Cross reference: each label and the addresses that use it.");
        for (const auto& [position, label] : input_.symbols.Labels()) {
            std::string line = "; " + label.name;
            line.resize(std::max(line.size() + 1, kLabelColumn + 2), ' ');
            line += HexWord(AddressOf(position));
            if (label.users.empty()) {
                line += "  " + UnusedLabelSays(position);
            } else {
                line += "  used at";
                for (const std::uint16_t user : label.users) {
                    line += ' ';
                    line += HexWord(user);
                }
            }
            Emit(line);
        }
    }

    const SourceInput& input_;
    const std::function<void(std::string_view)>& onLine_;
    const SourceSyntaxInfo& syntax_;
    DataLines data_{input_, syntax_};
    std::map<std::uint16_t, std::string> inferredCalls_;  // by the SEP's address
    std::map<std::int32_t, std::string> headers_;         // by the routine's position: what its header says
    std::map<std::uint16_t, const OperandFormat*> operandFormats_;  // by the instruction's address
    std::map<std::uint8_t, std::string> portNames_;       // the first name each port was given
    std::string_view endLabel_;                           // after an Elf/OS program's last byte, if written
    std::map<std::uint16_t, std::uint16_t> argumentsOf_;  // a call's first inline byte: the call
    std::optional<std::uint16_t> at_;                      // the address of the lines being written
    // In code that runs elsewhere, for an assembler with no second origin:
    // labels are EQUs of where it runs.
    bool labelsAsEqu_ = false;
    std::vector<std::int32_t> lineAddresses_;
    std::vector<std::pair<std::int32_t, const std::string*>> comments_;  // see GatherComments
    std::size_t nextComment_ = 0;
};

}  // namespace

const SourceSyntaxInfo& SyntaxInfo(SourceSyntax syntax) {
    for (const SourceSyntaxInfo& info : kSourceSyntaxes) {
        if (info.syntax == syntax) {
            return info;
        }
    }
    return kSourceSyntaxes[0];
}

std::optional<SourceSyntax> ParseSourceSyntax(std::string_view name) {
    for (const SourceSyntaxInfo& info : kSourceSyntaxes) {
        if (AsciiUppercase(info.name) == AsciiUppercase(name)) {
            return info.syntax;
        }
    }
    return std::nullopt;
}

std::string SourceSyntaxNames() {
    std::string names;
    for (const SourceSyntaxInfo& info : kSourceSyntaxes) {
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    }
    return names;
}

std::vector<std::int32_t> WriteSource(const SourceInput& input,
                                      const std::function<void(std::string_view)>& onLine) {
    return Writer(input, onLine).Write();
}

}  // namespace tarnwick
