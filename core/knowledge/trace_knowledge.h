// What the trace is told of a program, taken from its info file and the
// system packs: where code starts and with which registers, what is declared
// data, text, fill, code or tables, what calls take after them, what runs
// elsewhere, and which rules run with which parameters. Names, comments,
// ports and the source's formats are the source writer's, not the trace's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "knowledge/info_file.h"
#include "knowledge/trace_rules.h"

namespace tarnwick {

struct TraceKnowledge {
    std::vector<std::uint16_t> entries;
    std::vector<EntryRegisters> entryRegisters;  // P and X the entry lines give
    std::vector<EntryRegisters> vectors;         // two bytes there hold where code starts
    std::vector<std::uint16_t> noReturn;         // routines whose calls never come back
    bool resetState = true;                      // the first byte starts with P = X = R0
    TraceRuleSwitches rules;
    TraceTuning tuning;
    std::vector<AddressRange> code;    // instructions from their start on
    std::vector<AddressRange> data;    // never code
    std::vector<AddressRange> text;
    std::vector<AddressRange> fill;
    std::vector<AddressRange> tables;  // two-byte code addresses, high byte first
    std::vector<InlineArguments> calls;
    std::vector<MovedCode> moved;      // bytes that run elsewhere
    // The registers of the standard call and return; none switches one off.
    std::optional<std::uint8_t> callRegister = 4;
    bool callRegisterNamed = false;  // a line named it: the program uses the standard call
    std::optional<std::uint8_t> returnRegister = 5;
    // entries[0, packEntries) and code[0, packCode) came from system packs:
    // the user's own entries and code ranges hold over every rule, the
    // packs' do not.
    std::size_t packEntries = 0;
    std::size_t packCode = 0;
};

// What of an info file the trace goes by.
TraceKnowledge TraceKnowledgeOf(const InfoFile& info);

}  // namespace tarnwick
