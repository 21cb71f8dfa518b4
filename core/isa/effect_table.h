// What each instruction does to D, to the registers and to memory, and
// what it tests: one column a fact, joined to the opcode rows by the
// instruction's plain name.
#pragma once

#include <string_view>

#include "instruction_facts.h"
#include "opcode_table.h"

namespace tarnwick::opcodes {

struct EffectRow {
    std::string_view name;
    DValue d;
    RegisterChange change;
    MemoryWrite write = MemoryWrite::None;
    Test test = Test::None;
    MemoryAt memory = MemoryAt::None;
};

// clang-format off
inline constexpr EffectRow kEffectRows[] = {
    {"IDL",  DValue::Keep,       RegisterChange::None},
    {"LDN",  DValue::Memory,     RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::N},
    {"INC",  DValue::Keep,       RegisterChange::Increment},
    {"DEC",  DValue::Keep,       RegisterChange::Decrement},
    {"LDA",  DValue::Memory,     RegisterChange::Increment, MemoryWrite::None, Test::None, MemoryAt::N},
    {"STR",  DValue::Keep,       RegisterChange::None,      MemoryWrite::DAtN, Test::None, MemoryAt::N},
    {"IRX",  DValue::Keep,       RegisterChange::XUp},
    {"OUT",  DValue::Keep,       RegisterChange::XUp,       MemoryWrite::None, Test::None, MemoryAt::X},
    {"INP",  DValue::Unknown,    RegisterChange::None,      MemoryWrite::InputAtX, Test::None, MemoryAt::X},
    {"RET",  DValue::Keep,       RegisterChange::ReturnXP,  MemoryWrite::None, Test::None, MemoryAt::X},
    {"DIS",  DValue::Keep,       RegisterChange::ReturnXP,  MemoryWrite::None, Test::None, MemoryAt::X},
    {"LDXA", DValue::MemoryX,    RegisterChange::XUp,       MemoryWrite::None, Test::None, MemoryAt::X},
    {"STXD", DValue::Keep,       RegisterChange::XDown,     MemoryWrite::DAtX, Test::None, MemoryAt::X},
    {"SAV",  DValue::Keep,       RegisterChange::None,      MemoryWrite::TAtX, Test::None, MemoryAt::X},
    {"MARK", DValue::Keep,       RegisterChange::Mark,      MemoryWrite::TAtR2, Test::None, MemoryAt::R2},
    {"REQ",  DValue::Keep,       RegisterChange::None},
    {"SEQ",  DValue::Keep,       RegisterChange::None},
    {"GLO",  DValue::Low,        RegisterChange::None},
    {"GHI",  DValue::High,       RegisterChange::None},
    {"PLO",  DValue::Keep,       RegisterChange::PutLow},
    {"PHI",  DValue::Keep,       RegisterChange::PutHigh},
    {"SEP",  DValue::Keep,       RegisterChange::SetP},
    {"SEX",  DValue::Keep,       RegisterChange::SetX},
    {"LDX",  DValue::MemoryX,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
    {"LDI",  DValue::Byte,       RegisterChange::None},
    {"ORI",  DValue::OrByte,     RegisterChange::None},
    {"ANI",  DValue::AndByte,    RegisterChange::None},
    {"XRI",  DValue::XorByte,    RegisterChange::None},
    {"ADI",  DValue::AddByte,    RegisterChange::None},
    {"SDI",  DValue::ByteMinusD, RegisterChange::None},
    {"SMI",  DValue::DMinusByte, RegisterChange::None},
    {"SHR",  DValue::ShiftRight, RegisterChange::None},
    {"SHL",  DValue::ShiftLeft,  RegisterChange::None},
    {"RLDI", DValue::Keep,       RegisterChange::LoadWord},
    {"DBNZ", DValue::Keep,       RegisterChange::Decrement},
    {"BZ",   DValue::Keep,       RegisterChange::None,      MemoryWrite::None, Test::DZero},
    {"BNZ",  DValue::Keep,       RegisterChange::None,      MemoryWrite::None, Test::DZero},
    {"LBZ",  DValue::Keep,       RegisterChange::None,      MemoryWrite::None, Test::DZero},
    {"LBNZ", DValue::Keep,       RegisterChange::None,      MemoryWrite::None, Test::DZero},
    {"LSZ",  DValue::Keep,       RegisterChange::None,      MemoryWrite::None, Test::DZero},
    {"LSNZ", DValue::Keep,       RegisterChange::None,      MemoryWrite::None, Test::DZero},
    // Arithmetic and logic with the byte R(X) points to.
    {"OR",   DValue::Unknown,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
    {"AND",  DValue::Unknown,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
    {"XOR",  DValue::Unknown,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
    {"ADD",  DValue::Unknown,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
    {"SD",   DValue::Unknown,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
    {"SM",   DValue::Unknown,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
    {"ADC",  DValue::Unknown,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
    {"SDB",  DValue::Unknown,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
    {"SMB",  DValue::Unknown,    RegisterChange::None,      MemoryWrite::None, Test::None, MemoryAt::X},
};
// clang-format on

// Branches, skips, NOP and the counter's instructions leave D and the
// registers as they are; an arithmetic instruction with memory or a carry
// leaves D unknown; the 68 page's other register instructions leave the
// registers unknown.
constexpr EffectRow EffectOf(std::string_view name, OperandForm form, Flow flow, bool page68) {
    for (const EffectRow& row : kEffectRows) {
        if (row.name == name) {
            return row;
        }
    }
    const bool passes = flow != Flow::Next || form == OperandForm::ShortBranch || form == OperandForm::LongBranch ||
                        name == "NOP";
    if (passes) {
        return {name, DValue::Keep, page68 && flow != Flow::Branch ? RegisterChange::Unknown : RegisterChange::None};
    }
    const bool registers = page68 && (form == OperandForm::Register || form == OperandForm::RegisterAddress ||
                                      form == OperandForm::RegisterWord || name == "DSAV");
    return {name, DValue::Unknown, registers ? RegisterChange::Unknown : RegisterChange::None};
}

}  // namespace tarnwick::opcodes
