// Every opcode with every pair of following bytes, at the start of memory, on
// a page's last byte and on the last byte a listing can reach; and every code
// of the 68 page of the later family members with every pair after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "isa/instruction_decoder.h"
#include "text/text_format.h"

namespace tarnwick {
namespace {

enum class Kind { Plain, ShortBranch, LongBranch, Immediate, Skip };

// From the CDP1802 instruction summary, independent of the decoder's table.
Kind KindOf(unsigned opcode) {
    if (opcode == 0x38) {
        return Kind::Skip;
    }
    if ((opcode & 0xF0) == 0x30) {
        return Kind::ShortBranch;
    }
    if ((opcode >= 0xC0 && opcode <= 0xC3) || (opcode >= 0xC9 && opcode <= 0xCB)) {
        return Kind::LongBranch;
    }
    if (opcode == 0x7C || opcode == 0x7D || opcode == 0x7F || (opcode >= 0xF8 && opcode != 0xFE)) {
        return Kind::Immediate;
    }
    return Kind::Plain;
}

std::int32_t LengthOf(Kind kind) {
    switch (kind) {
        case Kind::LongBranch:
            return 3;
        case Kind::ShortBranch:
        case Kind::Immediate:
        case Kind::Skip:
            return 2;
        default:
            return 1;
    }
}

bool IsPrintableAscii(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

TEST(ExhaustiveDecoder, EveryOpcodeAndOperandPair) {
    auto image = std::make_unique<ByteImage>();
    image->fill(0);
    std::string expected;
    std::int64_t failures = 0;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const Kind kind = KindOf(opcode);
        // The row's fixed texts, read once with operand bytes 00 00 at position 0.
        (*image)[0] = static_cast<std::uint8_t>(opcode);
        const DecodedInstruction base = DecodeInstruction(*image, 0);
        const std::string baseMnemonic(base.mnemonicText.View());
        const std::string baseRemark(base.remarkText);
        ASSERT_TRUE(IsPrintableAscii(baseMnemonic)) << opcode;
        ASSERT_TRUE(IsPrintableAscii(baseRemark)) << opcode;
        const std::size_t operandDigits = kind == Kind::ShortBranch  ? 4
                                          : kind == Kind::LongBranch ? 4
                                          : kind == Kind::Immediate  ? 2
                                                                     : 0;
        ASSERT_GE(baseMnemonic.size(), operandDigits);
        const std::string literal = baseMnemonic.substr(0, baseMnemonic.size() - operandDigits);
        (*image)[0] = 0;

        for (const std::int32_t position : {0x0000, 0x01FF, 0xFFFE}) {
            const auto p = static_cast<std::size_t>(position);
            (*image)[p] = static_cast<std::uint8_t>(opcode);
            for (unsigned b1 = 0; b1 < 256; ++b1) {
                (*image)[p + 1] = static_cast<std::uint8_t>(b1);
                for (unsigned b2 = 0; b2 < 256; ++b2) {
                    (*image)[p + 2] = static_cast<std::uint8_t>(b2);
                    const DecodedInstruction record = DecodeInstruction(*image, position);

                    expected = literal;
                    if (kind == Kind::ShortBranch) {
                        AppendHexWord(expected, ((static_cast<unsigned>(position) + 1) & 0xFF00) | b1);
                    } else if (kind == Kind::LongBranch) {
                        AppendHexByte(expected, b1);
                        AppendHexByte(expected, b2);
                    } else if (kind == Kind::Immediate) {
                        AppendHexByte(expected, b1);
                    }
                    const auto shown = record.operandBytes.View();
                    const std::size_t shownCount =
                        kind == Kind::Skip ? 0 : static_cast<std::size_t>(LengthOf(kind) - 1);
                    const bool ok =
                        record.nextPosition == position + LengthOf(kind) &&
                        shown.size() == shownCount && (shownCount < 1 || shown[0] == b1) &&
                        (shownCount < 2 || shown[1] == b2) &&
                        record.mnemonicText.View() == expected &&
                        !record.mnemonicText.Overflowed() &&
                        (opcode == 0xF8 ? record.remarkText == "Load D Immediate,D=" + HexByte(b1)
                                        : record.remarkText == baseRemark);
                    if (!ok && ++failures <= 10) {
                        ADD_FAILURE() << "opcode " << HexByte(opcode) << " at " << HexWord(static_cast<std::uint32_t>(position))
                                      << " with " << HexByte(b1) << " " << HexByte(b2) << ": "
                                      << record.mnemonicText.View() << " / " << record.remarkText;
                    }
                }
            }
            (*image)[p] = (*image)[p + 1] = (*image)[p + 2] = 0;
        }
    }
    EXPECT_EQ(failures, 0);
}

// The 68 page, from the CDP1804/1805/1806 instruction summaries and the A
// versions' additions, independent of the decoder's table.
enum class Kind68 { Undefined, Plain, Register, ShortBranch, Immediate, RegisterAddress, RegisterWord };

struct Page68Instruction {
    Kind68 kind = Kind68::Undefined;
    std::string name;
};

Page68Instruction Page68Of(unsigned code, bool aVersion) {
    static const char* const kControl[14] = {"STPC", "DTC", "SPM2", "SCM2", "SPM1", "SCM1", "LDC",
                                             "STM",  "GEC", "ETQ",  "XIE",  "XID",  "CIE",  "CID"};
    if (code <= 0x0D) {
        return {Kind68::Plain, kControl[code]};
    }
    switch (code) {
        case 0x3E: return {Kind68::ShortBranch, "BCI"};
        case 0x3F: return {Kind68::ShortBranch, "BXI"};
        default: break;
    }
    switch (code >> 4) {
        case 0x6: return {Kind68::Register, "RLXA"};
        case 0x8: return {Kind68::RegisterAddress, "SCAL"};
        case 0x9: return {Kind68::Register, "SRET"};
        case 0xA: return {Kind68::Register, "RSXD"};
        case 0xB: return {Kind68::Register, "RNX"};
        case 0xC: return {Kind68::RegisterWord, "RLDI"};
        default: break;
    }
    if (!aVersion) {
        return {};
    }
    if ((code >> 4) == 0x2) {
        return {Kind68::RegisterAddress, "DBNZ"};
    }
    switch (code) {
        case 0x74: return {Kind68::Plain, "DADC"};
        case 0x76: return {Kind68::Plain, "DSAV"};
        case 0x77: return {Kind68::Plain, "DSMB"};
        case 0xF4: return {Kind68::Plain, "DADD"};
        case 0xF7: return {Kind68::Plain, "DSM"};
        case 0x7C: return {Kind68::Immediate, "DACI"};
        case 0x7F: return {Kind68::Immediate, "DSBI"};
        case 0xFC: return {Kind68::Immediate, "DADI"};
        case 0xFF: return {Kind68::Immediate, "DSMI"};
        default: return {};
    }
}

std::int32_t LengthOf(Kind68 kind) {
    switch (kind) {
        case Kind68::Undefined: return 1;
        case Kind68::Plain:
        case Kind68::Register: return 2;
        case Kind68::ShortBranch:
        case Kind68::Immediate: return 3;
        default: return 4;
    }
}

// Every 68 xx yy zz on the 1804 and the 1804A, at the start of memory, with the
// branch operand on a page's last byte and first byte, and on the last byte a
// listing can reach.
TEST(ExhaustiveDecoder, EveryPage68CodeAndOperands) {
    auto image = std::make_unique<ByteImage>();
    image->fill(0);
    std::string expected;
    std::int64_t failures = 0;
    for (const bool aVersion : {false, true}) {
        const InstructionSet& set =
            InstructionSetFor(aVersion ? CpuVariant::Cdp1804A : CpuVariant::Cdp1804);
        for (unsigned code = 0; code < 256; ++code) {
            const Page68Instruction instruction = Page68Of(code, aVersion);
            const std::int32_t length = LengthOf(instruction.kind);
            // The text before the operand digits.
            const std::string reg = " R" + HexText(code & 0xF);
            const std::string literal =
                instruction.kind == Kind68::Undefined         ? std::string("Invalid code $68")
                : instruction.kind == Kind68::Register        ? instruction.name + reg
                : instruction.kind == Kind68::ShortBranch     ? instruction.name + " "
                : instruction.kind == Kind68::Immediate       ? instruction.name + " #"
                : instruction.kind == Kind68::RegisterAddress ? instruction.name + reg + ","
                : instruction.kind == Kind68::RegisterWord    ? instruction.name + reg + ",#"
                                                              : instruction.name;
            for (const std::int32_t position : {0x0000, 0x01FD, 0x01FE, 0xFFFE}) {
                const auto p = static_cast<std::size_t>(position);
                (*image)[p] = 0x68;
                (*image)[p + 1] = static_cast<std::uint8_t>(code);
                for (unsigned b2 = 0; b2 < 256; ++b2) {
                    (*image)[p + 2] = static_cast<std::uint8_t>(b2);
                    for (unsigned b3 = 0; b3 < 256; ++b3) {
                        (*image)[p + 3] = static_cast<std::uint8_t>(b3);
                        const DecodedInstruction record = DecodeInstruction(*image, position, 0, set);

                        expected = literal;
                        switch (instruction.kind) {
                            case Kind68::ShortBranch:
                                AppendHexWord(expected, ((static_cast<unsigned>(position) + 2) & 0xFF00) | b2);
                                break;
                            case Kind68::Immediate:
                                AppendHexByte(expected, b2);
                                break;
                            case Kind68::RegisterAddress:
                            case Kind68::RegisterWord:
                                AppendHexByte(expected, b2);
                                AppendHexByte(expected, b3);
                                break;
                            default:
                                break;
                        }
                        const auto shown = record.operandBytes.View();
                        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(code),
                                                       static_cast<std::uint8_t>(b2),
                                                       static_cast<std::uint8_t>(b3)};
                        const bool ok =
                            record.nextPosition == position + length &&
                            shown.size() == static_cast<std::size_t>(length - 1) &&
                            std::equal(shown.begin(), shown.end(), bytes) &&
                            record.mnemonicText.View() == expected &&
                            !record.mnemonicText.Overflowed() &&
                            IsPrintableAscii(record.remarkText) &&
                            record.remarkText.empty() == (instruction.kind == Kind68::Undefined);
                        if (!ok && ++failures <= 10) {
                            ADD_FAILURE() << (aVersion ? "1804A" : "1804") << " 68 " << HexByte(code)
                                          << " " << HexByte(b2) << " " << HexByte(b3) << " at "
                                          << HexWord(static_cast<std::uint32_t>(position)) << ": "
                                          << record.mnemonicText.View();
                        }
                    }
                }
                (*image)[p] = (*image)[p + 1] = (*image)[p + 2] = (*image)[p + 3] = 0;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace tarnwick
