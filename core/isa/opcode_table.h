// The opcode rows of the CDP1802 and of the 68 page of the CDP1804 and its
// successors: mnemonic, operand form, remark and cycles, one column a fact.
// The decode tables (decode_table.h) are worked out from them at compile
// time, so every text and length has one source.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "instruction_facts.h"
#include "text/text_format.h"

namespace tarnwick::opcodes {

// What follows the mnemonic literal, and so how long the instruction is.
enum class OperandForm : std::uint8_t {
    None,             // opcode only
    Register,         // " R" and N in hexadecimal
    ShortBranch,      // " " and a four-digit target in the operand byte's page
    LongBranch,       // b1 b2 as four digits, straight after the literal
    Immediate,        // " #" and b1
    Port,             // port 1-7 in decimal: N, or N - 8 for the input ports
    DecimalRegister,  // register 0-15 in decimal
    SkippedByte,      // SKP: takes the next byte and shows nothing
    RegisterAddress,  // " R" and N, "," and a four-digit address from the last two bytes
    RegisterWord,     // " R" and N, ",#" and a four-digit value from the last two bytes
};

// Bytes the opcode and its operand take, not counting a 68 prefix.
constexpr std::int32_t InstructionLength(OperandForm form) {
    switch (form) {
        case OperandForm::ShortBranch:
        case OperandForm::Immediate:
        case OperandForm::SkippedByte:
            return 2;
        case OperandForm::LongBranch:
        case OperandForm::RegisterAddress:
        case OperandForm::RegisterWord:
            return 3;
        default:
            return 1;
    }
}

constexpr std::uint8_t ShownByteCount(OperandForm form) {
    return form == OperandForm::SkippedByte ? 0
                                            : static_cast<std::uint8_t>(InstructionLength(form) - 1);
}

struct OpcodeRow {
    std::string_view mnemonic;
    OperandForm form = OperandForm::None;
    std::string_view remark;
    bool remarkEndsWithImmediate = false;  // LDI: the remark repeats b1
    // Where execution goes; a branch form alone makes a conditional branch.
    Flow flow = Flow::Next;
    // Machine cycles of eight clock pulses each: 2, and 3 for the C group.
    std::uint8_t cycles = 2;
};

// A group whose sixteen opcodes are one mnemonic applied to register N.
struct RegisterGroup {
    std::uint8_t high;
    std::string_view mnemonic;
    std::string_view remark;
};

inline constexpr std::string_view kLdiRemarkLead = "Load D Immediate,D=";

// "Load D Immediate,D=" and HexByte(b1) for every b1, made at compile time so
// the remark stays a view into static text.
inline constexpr auto kLdiRemarks = [] {
    std::array<FixedText<kLdiRemarkLead.size() + 2>, 256> remarks{};
    for (std::size_t b = 0; b < remarks.size(); ++b) {
        char digits[2] = {};
        PutHexByte(digits, static_cast<std::uint8_t>(b));
        remarks[b].Append(kLdiRemarkLead);
        remarks[b].Append({digits, 2});
    }
    return remarks;
}();

// "Set P=0" .. "Set P=15", then "Set X=0" .. "Set X=15".
inline constexpr auto kSetRemarks = [] {
    constexpr std::string_view kDecimal[16] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                               "8", "9", "10", "11", "12", "13", "14", "15"};
    std::array<FixedText<8>, 32> remarks{};
    for (std::size_t n = 0; n < 16; ++n) {
        remarks[n].Append("Set P=");
        remarks[n].Append(kDecimal[n]);
        remarks[16 + n].Append("Set X=");
        remarks[16 + n].Append(kDecimal[n]);
    }
    return remarks;
}();

using Form = OperandForm;

// clang-format off
inline constexpr RegisterGroup kRegisterGroups[] = {
    {0x0, "LDN", "D=m(Rn)"},  // 00 is IDL, set below
    {0x1, "INC", "Rn=Rn+1"},
    {0x2, "DEC", "Rn=Rn-1"},
    {0x4, "LDA", "D=m(Rn),Rn=Rn+1"},
    {0x5, "STR", "m(Rn)=D,SToRe D into memory"},
    {0x8, "GLO", "D=Rn.0,Get Low"},
    {0x9, "GHI", "D=Rn.1,Get High"},
    {0xA, "PLO", "Rn.0=D,Put Low"},
    {0xB, "PHI", "Rn.1=D,Put High"},
};

inline constexpr OpcodeRow kShortBranchRows[16] = {
    {"BR",  Form::ShortBranch, "Branch unconditionally", false, Flow::Jump},                     // 30
    {"BQ",  Form::ShortBranch, "Branch If Q is on"},
    {"BZ",  Form::ShortBranch, "Branch if D is zero"},
    {"BDF", Form::ShortBranch, "Branch if DF is 1"},
    {"B1",  Form::ShortBranch, "Branch on External Flag 1"},                                     // 34
    {"B2",  Form::ShortBranch, "Branch on External Flag 2"},
    {"B3",  Form::ShortBranch, "Branch on External Flag 3"},
    {"B4",  Form::ShortBranch, "Branch on External Flag 4"},
    {"SKP", Form::SkippedByte, "The one-byte instruction following the SKP opcode is skipped", false, Flow::Skip},  // 38
    {"BNQ", Form::ShortBranch, "Branch if Q is off"},
    {"BNZ", Form::ShortBranch, "Branch on Not Zero"},
    {"BNF", Form::ShortBranch, "Branch if DF is 0"},
    {"BN1", Form::ShortBranch, "Branch on Not External Flag 1"},                                 // 3C
    {"BN2", Form::ShortBranch, "Branch on Not External Flag 2"},
    {"BN3", Form::ShortBranch, "Branch on Not External Flag 3"},
    {"BN4", Form::ShortBranch, "Branch on Not External Flag 4"},
};

inline constexpr std::string_view kOutRemark = "out(p),m(Rx),Rx=Rx+1";
inline constexpr std::string_view kInpRemark = "D=in(p),m(Rx)=D,Input to memory and D";

inline constexpr OpcodeRow kInputOutputRows[16] = {
    {"IRX",  Form::None, ""},                // 60
    {"OUT ", Form::Port, kOutRemark},
    {"OUT ", Form::Port, kOutRemark},
    {"OUT ", Form::Port, kOutRemark},
    {"OUT ", Form::Port, kOutRemark},        // 64
    {"OUT ", Form::Port, kOutRemark},
    {"OUT ", Form::Port, kOutRemark},
    {"OUT ", Form::Port, kOutRemark},
    {"Invalid code $68", Form::None, ""},    // 68: undefined on the CDP1802
    {"INP ", Form::Port, kInpRemark},
    {"INP ", Form::Port, kInpRemark},
    {"INP ", Form::Port, kInpRemark},
    {"INP ", Form::Port, kInpRemark},        // 6C
    {"INP ", Form::Port, kInpRemark},
    {"INP ", Form::Port, kInpRemark},
    {"INP ", Form::Port, kInpRemark},
};

inline constexpr OpcodeRow kGroup7Rows[16] = {
    {"RET",  Form::None, "(x,p)=m(Rx),Rx=Rx+1,IE=1,Return and enable", false, Flow::End},         // 70
    {"DIS",  Form::None, "(x,p)=m(Rx),Rx=Rx+1,IE=0,Return And DISable interrupts", false, Flow::End},
    {"LDXA", Form::None, "D=m(Rx):Rx=Rx+1,Load D via R(X) And Advance"},
    {"STXD", Form::None, "m(Rx)=D,Rx=Rx-1"},
    {"ADC",  Form::None, "D=D+DF+m(Rx)"},                                                        // 74
    {"SDB",  Form::None, "Subtract D with Borrow from memory"},
    {"SHRC", Form::None, "DF->D->DF"},
    {"SMB",  Form::None, "Subtract Memory with Borrow from D"},
    {"SAV",  Form::None, "m(Rx)=T, Save T"},                                                     // 78
    {"MARK", Form::None, "Copy X and P into the T register, store T in the memory byte pointed to by R2, then decrement R2; finally copy P into X"},
    {"REQ",  Form::None, "Q=0"},
    {"SEQ",  Form::None, "Q=1"},
    {"ADCI", Form::Immediate, "D,DF=D+DF+m(Rp),Rp=Rp+1"},                                        // 7C
    {"SDBI", Form::Immediate, "Subtract D w.Borrow from memory Immediate byte"},
    {"SHLC", Form::None, "DF<-D<-DF"},
    {"SMBI", Form::Immediate, "Subtract Memory with Borrow from D, Immediate"},
};

inline constexpr OpcodeRow kLongBranchRows[16] = {
    {"LBR #",     Form::LongBranch, "Long Branch, Rp.1=m(Rp), Rp.0=m(Rp+1)", false, Flow::Jump},                // C0
    {"LBQ",       Form::LongBranch, "Branch if Q=1, if Q=1 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LBZ",       Form::LongBranch, "Branch if D=0, if D=0 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LBDF",      Form::LongBranch, "Branch if DF=1, if DF=1 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"NOP",       Form::None, "No Operation"},                                                                  // C4
    {"LSNQ",      Form::None, "Skip if Q=0 if Q=0, Rp=Rp+2 else Continue", false, Flow::MaybeSkip},
    {"LSNZ",      Form::None, "Skip if D<>0 if D<>0, Rp=Rp+2 else Continue", false, Flow::MaybeSkip},
    {"LSNF",      Form::None, "Skip if DF=0 if DF=0, Rp=Rp+2 else Continue", false, Flow::MaybeSkip},
    {"NLBR/LSKP", Form::None, "No long branch, Rp=Rp+2", false, Flow::Skip},                                                       // C8
    {"LBNQ",      Form::LongBranch, "Branch if Q=0, if Q=0 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LBNZ",      Form::LongBranch, "Branch if D<>0, if D<>0 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LBNF",      Form::LongBranch, "Branch if DF=0, if DF00 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LSIE",      Form::None, "Skip if IE=1,if IE=1, Rp=Rp+2 else Continue", false, Flow::MaybeSkip},                                   // CC
    {"LSQ",       Form::None, "Skip if Q=1 if Q=1, Rp=Rp+2 else Continue", false, Flow::MaybeSkip},
    {"LSZ",       Form::None, "Skip if D=0 if D=0, Rp=Rp+2 else Continue", false, Flow::MaybeSkip},
    {"LSDF",      Form::None, "Skip if DF=1 if DF=1, Rp=Rp+2 else Continue", false, Flow::MaybeSkip},
};

inline constexpr OpcodeRow kGroupFRows[16] = {
    {"LDX", Form::None, "D=m(Rx)"},                                                              // F0
    {"OR",  Form::None, "D=D or m(Rx)"},
    {"AND", Form::None, "D=D and m(Rx)"},
    {"XOR", Form::None, "D=D xor m(Rx)"},
    {"ADD", Form::None, "D=D+m(Rx),DF involves result"},                                         // F4
    {"SD",  Form::None, "Subtract D from memory"},
    {"SHR", Form::None, "0->D->DF"},
    {"SM",  Form::None, "Subtract Memory byte from D"},
    {"LDI", Form::Immediate, "", true},                                                          // F8
    {"ORI", Form::Immediate, "D=D or m(Rp),Rp=Rp+1"},
    {"ANI", Form::Immediate, "D=D and m(Rp),Rp=Rp+1"},
    {"XRI", Form::Immediate, "D=D xor m(Rp),Rp=Rp+1"},
    {"ADI", Form::Immediate, "D=D+N,Add Immediate"},                                             // FC
    {"SDI", Form::Immediate, "Subtract D from Immediate byte"},
    {"SHL", Form::None, "DF<-D<-0"},
    {"SMI", Form::Immediate, "Subtract Memory from D, Immediate,D=D-m(Rx)+DF, incomplete description"},
};

// The 68 page of the CDP1804 and later, by the byte after 68. Every code not
// listed is undefined and decodes as the CDP1802's 68.
struct Page68Row {
    std::uint8_t code;       // the byte after 68; for a register group, its high nibble times 16
    bool registerGroup;      // sixteen codes, one per register N
    bool aVersionOnly;       // CDP1804A, 1805A and 1806A
    std::uint8_t cycles;     // machine cycles, the 68 prefix's included (the datasheets' table)
    std::string_view mnemonic;
    OperandForm form;
    std::string_view remark;
    Flow flow = Flow::Next;  // as for OpcodeRow
};

inline constexpr Page68Row kPage68Rows[] = {
    {0x00, false, false,  3, "STPC", Form::None, "Stop the counter"},
    {0x01, false, false,  3, "DTC",  Form::None, "Decrement the Timer/Counter"},
    {0x02, false, false,  3, "SPM2", Form::None, "Set Pulse width Mode 2 and start the counter"},
    {0x03, false, false,  3, "SCM2", Form::None, "Set Counter Mode 2 (count on EF2) and start"},
    {0x04, false, false,  3, "SPM1", Form::None, "Set Pulse width Mode 1 and start the counter"},
    {0x05, false, false,  3, "SCM1", Form::None, "Set Counter Mode 1 (count on EF1) and start"},
    {0x06, false, false,  3, "LDC",  Form::None, "Load Counter,counter holding register=D, counter=D if stopped"},
    {0x07, false, false,  3, "STM",  Form::None, "Set Timer Mode and start"},
    {0x08, false, false,  3, "GEC",  Form::None, "D=counter,GEt Counter"},
    {0x09, false, false,  3, "ETQ",  Form::None, "Enable Toggle Q on counter underflow"},
    {0x0A, false, false,  3, "XIE",  Form::None, "XIE=1,eXternal Interrupt Enable"},
    {0x0B, false, false,  3, "XID",  Form::None, "XIE=0,eXternal Interrupt Disable"},
    {0x0C, false, false,  3, "CIE",  Form::None, "CIE=1,Counter Interrupt Enable"},
    {0x0D, false, false,  3, "CID",  Form::None, "CIE=0,Counter Interrupt Disable"},
    {0x20, true, true,  5, "DBNZ", Form::RegisterAddress, "Rn=Rn-1,if Rn<>0 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {0x3E, false, false,  3, "BCI",  Form::ShortBranch, "Branch on Counter Interrupt,CI=0"},
    {0x3F, false, false,  3, "BXI",  Form::ShortBranch, "Branch on eXternal Interrupt"},
    {0x60, true, false,  5, "RLXA", Form::Register, "Rn.1=m(Rx),Rn.0=m(Rx+1),Rx=Rx+2,Load via X and Advance"},
    {0x74, false, true,  4, "DADC", Form::None, "D,DF=D+m(Rx)+DF,Decimal Add with Carry"},
    {0x76, false, true,  6, "DSAV", Form::None, "Rx=Rx-1,m(Rx)=T,Rx=Rx-1,m(Rx)=D,Rx=Rx-1,DF->D->DF,m(Rx)=D,Save T, D and DF"},
    {0x77, false, true,  4, "DSMB", Form::None, "D,DF=D-m(Rx)-(not DF),Decimal Subtract Memory with Borrow"},
    {0x7C, false, true,  4, "DACI", Form::Immediate, "D,DF=D+m(Rp)+DF,Rp=Rp+1,Decimal Add with Carry Immediate"},
    {0x7F, false, true,  4, "DSBI", Form::Immediate, "D,DF=D-m(Rp)-(not DF),Rp=Rp+1,Decimal Subtract with Borrow Immediate"},
    {0x80, true, false, 10, "SCAL", Form::RegisterAddress, "m(Rx)=Rn.0,m(Rx-1)=Rn.1,Rx=Rx-2,Rn=Rp,Rp.1=m(Rn),Rp.0=m(Rn+1),Rn=Rn+2,Standard CALl", Flow::Call},
    {0x90, true, false,  8, "SRET", Form::Register, "Rp=Rn,Rn.1=m(Rx+1),Rn.0=m(Rx+2),Rx=Rx+2,Standard RETurn", Flow::End},
    {0xA0, true, false,  5, "RSXD", Form::Register, "m(Rx)=Rn.0,m(Rx-1)=Rn.1,Rx=Rx-2,Store via X and Decrement"},
    {0xB0, true, false,  4, "RNX",  Form::Register, "Rx=Rn,copy Register N to register X"},
    {0xC0, true, false,  5, "RLDI", Form::RegisterWord, "Rn.1=m(Rp),Rn.0=m(Rp+1),Rp=Rp+2,Load Immediate"},
    {0xF4, false, true,  4, "DADD", Form::None, "D,DF=D+m(Rx),Decimal ADD"},
    {0xF7, false, true,  4, "DSM",  Form::None, "D,DF=D-m(Rx),Decimal Subtract Memory"},
    {0xFC, false, true,  4, "DADI", Form::Immediate, "D,DF=D+m(Rp),Rp=Rp+1,Decimal ADd Immediate"},
    {0xFF, false, true,  4, "DSMI", Form::Immediate, "D,DF=D-m(Rp),Rp=Rp+1,Decimal Subtract Memory Immediate"},
};
// clang-format on

constexpr void PlaceGroup(std::array<OpcodeRow, 256>& table, std::uint8_t high,
                          const OpcodeRow (&rows)[16]) {
    for (std::size_t n = 0; n < 16; ++n) {
        table[high * 16 + n] = rows[n];
    }
}

constexpr std::array<OpcodeRow, 256> BuildOpcodeTable() {
    std::array<OpcodeRow, 256> table{};
    for (const RegisterGroup& group : kRegisterGroups) {
        for (std::size_t n = 0; n < 16; ++n) {
            table[group.high * 16 + n] = {group.mnemonic, Form::Register, group.remark};
        }
    }
    table[0x00] = {"IDL", Form::None,
                   "Stop the execution of instructions, And wait For an interrupt Or DMA To resume"};
    PlaceGroup(table, 0x3, kShortBranchRows);
    PlaceGroup(table, 0x6, kInputOutputRows);
    PlaceGroup(table, 0x7, kGroup7Rows);
    PlaceGroup(table, 0xC, kLongBranchRows);
    for (std::size_t n = 0; n < 16; ++n) {
        table[0xC0 + n].cycles = 3;  // long branches, long skips and NOP fetch a third cycle
    }
    PlaceGroup(table, 0xF, kGroupFRows);
    for (std::size_t n = 0; n < 16; ++n) {
        table[0xD0 + n] = {"SEP ", Form::DecimalRegister, kSetRemarks[n].View(), false,
                           Flow::SetProgramCounter};
        table[0xE0 + n] = {"SEX ", Form::DecimalRegister, kSetRemarks[16 + n].View()};
    }
    return table;
}

inline constexpr auto kOpcodeTable = BuildOpcodeTable();

static_assert(kOpcodeTable.size() == 256);
static_assert(kOpcodeTable[0x00].mnemonic == "IDL" && kOpcodeTable[0x01].mnemonic == "LDN");
static_assert(kOpcodeTable[0x60].remark.empty() && kOpcodeTable[0x68].remark.empty());
static_assert(kOpcodeTable[0x68].mnemonic == "Invalid code $68");
static_assert(kOpcodeTable[0xDA].remark == "Set P=10" && kOpcodeTable[0xEF].remark == "Set X=15");
static_assert(InstructionLength(kOpcodeTable[0xCB].form) == 3);  // LBNF is a long branch
static_assert(InstructionLength(kOpcodeTable[0x38].form) == 2 &&
              ShownByteCount(kOpcodeTable[0x38].form) == 0);

// A short branch stays in the page of the byte that holds its operand, the
// instruction's last byte: a branch whose operand byte starts a page (BR on a
// page's last byte, or BCI's 68 one byte earlier) branches into that page.
constexpr std::uint16_t ShortBranchTarget(std::uint16_t operandAddress, std::uint8_t operand) {
    return static_cast<std::uint16_t>((operandAddress & 0xFF00) | operand);
}

// High byte first, as the CPU loads R(P).1 then R(P).0.
constexpr std::uint16_t LongBranchTarget(std::uint8_t b1, std::uint8_t b2) {
    return static_cast<std::uint16_t>((b1 << 8) | b2);
}

}  // namespace tarnwick::opcodes
