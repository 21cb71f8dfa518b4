#include "instruction_decoder.h"

#include <cassert>

#include "text_format.h"

namespace tarnwick {

namespace {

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
};

constexpr std::int32_t InstructionLength(OperandForm form) {
    switch (form) {
        case OperandForm::ShortBranch:
        case OperandForm::Immediate:
        case OperandForm::SkippedByte:
            return 2;
        case OperandForm::LongBranch:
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
};

// A group whose sixteen opcodes are one mnemonic applied to register N.
struct RegisterGroup {
    std::uint8_t high;
    std::string_view mnemonic;
    std::string_view remark;
};

constexpr std::string_view kLdiRemarkLead = "Load D Immediate,D=";

// "Load D Immediate,D=" and HexByte(b1) for every b1, made at compile time so
// the remark stays a view into static text.
constexpr auto kLdiRemarks = [] {
    std::array<FixedText<kLdiRemarkLead.size() + 2>, 256> remarks{};
    for (std::size_t b = 0; b < remarks.size(); ++b) {
        remarks[b].Append(kLdiRemarkLead);
        remarks[b].Append({&kHexDigits[b >> 4], 1});
        remarks[b].Append({&kHexDigits[b & 0xF], 1});
    }
    return remarks;
}();

// "Set P=0" .. "Set P=15", then "Set X=0" .. "Set X=15".
constexpr auto kSetRemarks = [] {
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
constexpr RegisterGroup kRegisterGroups[] = {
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

constexpr OpcodeRow kShortBranchRows[16] = {
    {"BR",  Form::ShortBranch, "Branch unconditionally"},                                        // 30
    {"BQ",  Form::ShortBranch, "Branch If Q is on"},
    {"BZ",  Form::ShortBranch, "Branch if D is zero"},
    {"BDF", Form::ShortBranch, "Branch if DF is 1"},
    {"B1",  Form::ShortBranch, "Branch on External Flag 1"},                                     // 34
    {"B2",  Form::ShortBranch, "Branch on External Flag 2"},
    {"B3",  Form::ShortBranch, "Branch on External Flag 3"},
    {"B4",  Form::ShortBranch, "Branch on External Flag 4"},
    {"SKP", Form::SkippedByte, "The one-byte instruction following the SKP opcode is skipped"},  // 38
    {"BNQ", Form::ShortBranch, "Branch if Q is off"},
    {"BNZ", Form::ShortBranch, "Branch on Not Zero"},
    {"BNF", Form::ShortBranch, "Branch if DF is 0"},
    {"BN1", Form::ShortBranch, "Branch on Not External Flag 1"},                                 // 3C
    {"BN2", Form::ShortBranch, "Branch on Not External Flag 2"},
    {"BN3", Form::ShortBranch, "Branch on Not External Flag 3"},
    {"BN4", Form::ShortBranch, "Branch on Not External Flag 4"},
};

constexpr std::string_view kOutRemark = "out(p),m(Rx),Rx=Rx+1";
constexpr std::string_view kInpRemark = "D=in(p),m(Rx)=D,Input to memory and D";

constexpr OpcodeRow kInputOutputRows[16] = {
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

constexpr OpcodeRow kGroup7Rows[16] = {
    {"RET",  Form::None, "(x,p)=m(Rx),Rx=Rx+1,IE=1,Return and enable"},                          // 70
    {"DIS",  Form::None, "(x,p)=m(Rx),Rx=Rx+1,IE=0,Return And DISable interrupts"},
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

constexpr OpcodeRow kLongBranchRows[16] = {
    {"LBR #",     Form::LongBranch, "Long Branch, Rp.1=m(Rp), Rp.0=m(Rp+1)"},                                   // C0
    {"LBQ",       Form::LongBranch, "Branch if Q=1, if Q=1 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LBZ",       Form::LongBranch, "Branch if D=0, if D=0 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LBDF",      Form::LongBranch, "Branch if DF=1, if DF=1 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"NOP",       Form::None, "No Operation"},                                                                  // C4
    {"LSNQ",      Form::None, "Skip if Q=0 if Q=0, Rp=Rp+2 else Continue"},
    {"LSNZ",      Form::None, "Skip if D<>0 if D<>0, Rp=Rp+2 else Continue"},
    {"LSNF",      Form::None, "Skip if DF=0 if DF=0, Rp=Rp+2 else Continue"},
    {"NLBR/LSKP", Form::None, "No long branch, Rp=Rp+2"},                                                       // C8
    {"LBNQ",      Form::LongBranch, "Branch if Q=0, if Q=0 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LBNZ",      Form::LongBranch, "Branch if D<>0, if D<>0 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LBNF",      Form::LongBranch, "Branch if DF=0, if DF00 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2"},
    {"LSIE",      Form::None, "Skip if IE=1,if IE=1, Rp=Rp+2 else Continue"},                                   // CC
    {"LSQ",       Form::None, "Skip if Q=1 if Q=1, Rp=Rp+2 else Continue"},
    {"LSZ",       Form::None, "Skip if D=0 if D=0, Rp=Rp+2 else Continue"},
    {"LSDF",      Form::None, "Skip if DF=1 if DF=1, Rp=Rp+2 else Continue"},
};

constexpr OpcodeRow kGroupFRows[16] = {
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
    PlaceGroup(table, 0xF, kGroupFRows);
    for (std::size_t n = 0; n < 16; ++n) {
        table[0xD0 + n] = {"SEP ", Form::DecimalRegister, kSetRemarks[n].View()};
        table[0xE0 + n] = {"SEX ", Form::DecimalRegister, kSetRemarks[16 + n].View()};
    }
    return table;
}

constexpr auto kOpcodeTable = BuildOpcodeTable();

static_assert(kOpcodeTable.size() == 256);
static_assert(kOpcodeTable[0x00].mnemonic == "IDL" && kOpcodeTable[0x01].mnemonic == "LDN");
static_assert(kOpcodeTable[0x60].remark.empty() && kOpcodeTable[0x68].remark.empty());
static_assert(kOpcodeTable[0x68].mnemonic == "Invalid code $68");
static_assert(kOpcodeTable[0xDA].remark == "Set P=10" && kOpcodeTable[0xEF].remark == "Set X=15");
static_assert(InstructionLength(kOpcodeTable[0xCB].form) == 3);  // LBNF is a long branch
static_assert(InstructionLength(kOpcodeTable[0x38].form) == 2 &&
              ShownByteCount(kOpcodeTable[0x38].form) == 0);

// A short branch stays in the page of the byte that holds its operand. That
// byte sits one address past the opcode, so an opcode on a page's last byte
// branches into the next page.
constexpr std::uint16_t ShortBranchTarget(std::uint16_t opcodeAddress, std::uint8_t b1) {
    const auto operandAddress = static_cast<std::uint16_t>(opcodeAddress + 1);
    return static_cast<std::uint16_t>((operandAddress & 0xFF00) | b1);
}

// High byte first, as the CPU loads R(P).1 then R(P).0.
constexpr std::uint16_t LongBranchTarget(std::uint8_t b1, std::uint8_t b2) {
    return static_cast<std::uint16_t>((b1 << 8) | b2);
}

// What decoding needs of one opcode, worked out at compile time: the whole
// mnemonic text where no operand byte enters it, else the literal alone.
struct DecodeEntry {
    MnemonicText text;
    OperandForm form = OperandForm::None;
    std::uint8_t length = 1;
    std::uint8_t shown = 0;
    std::string_view remark;
    bool remarkEndsWithImmediate = false;
};

constexpr void AppendDecimal(MnemonicText& text, unsigned value) {
    if (value >= 10) {
        text.Append(static_cast<char>('0' + value / 10));
    }
    text.Append(static_cast<char>('0' + value % 10));
}

constexpr auto kDecodeTable = [] {
    std::array<DecodeEntry, 256> entries{};
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const OpcodeRow& row = kOpcodeTable[opcode];
        const unsigned n = opcode & 0xFu;
        DecodeEntry& entry = entries[opcode];
        entry.text.Append(row.mnemonic);
        switch (row.form) {
            case Form::Register:
                entry.text.Append(" R");
                entry.text.Append(kHexDigits[n]);
                break;
            case Form::Port:
                AppendDecimal(entry.text, n < 8 ? n : n - 8);
                break;
            case Form::DecimalRegister:
                AppendDecimal(entry.text, n);
                break;
            default:
                break;
        }
        entry.form = row.form;
        entry.length = static_cast<std::uint8_t>(InstructionLength(row.form));
        entry.shown = ShownByteCount(row.form);
        entry.remark = row.remark;
        entry.remarkEndsWithImmediate = row.remarkEndsWithImmediate;
    }
    return entries;
}();

static_assert(kDecodeTable[0x6A].text.View() == "INP 2" && kDecodeTable[0xDA].text.View() == "SEP 10");

void AppendHexByte(MnemonicText& text, std::uint8_t value) {
    text.Append(kHexDigits[value >> 4]);
    text.Append(kHexDigits[value & 0xF]);
}

void AppendHexWord(MnemonicText& text, std::uint16_t value) {
    AppendHexByte(text, static_cast<std::uint8_t>(value >> 8));
    AppendHexByte(text, static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

DecodedInstruction DecodeInstruction(const ByteImage& image, std::int32_t position,
                                     std::uint16_t origin) {
    assert(position >= 0 && position < kMaxImageLength);
    const auto p = static_cast<std::size_t>(position);
    const DecodeEntry& entry = kDecodeTable[image[p]];
    // Both entries exist for every position up to the last loadable byte, so
    // they are read whether or not the instruction uses them.
    const std::uint8_t b1 = image[p + 1];
    const std::uint8_t b2 = image[p + 2];

    DecodedInstruction record;
    record.mnemonicText = entry.text;
    switch (entry.form) {
        case Form::ShortBranch: {
            const auto address = static_cast<std::uint16_t>(origin + position);
            record.mnemonicText.Append(' ');
            AppendHexWord(record.mnemonicText, ShortBranchTarget(address, b1));
            break;
        }
        case Form::LongBranch:
            AppendHexWord(record.mnemonicText, LongBranchTarget(b1, b2));
            break;
        case Form::Immediate:
            record.mnemonicText.Append(" #");
            AppendHexByte(record.mnemonicText, b1);
            break;
        default:
            break;
    }
    record.remarkText = entry.remarkEndsWithImmediate ? kLdiRemarks[b1].View() : entry.remark;
    record.operandBytes.values = {b1, b2};
    record.operandBytes.count = entry.shown;
    record.nextPosition = position + entry.length;
    return record;
}

}  // namespace tarnwick
