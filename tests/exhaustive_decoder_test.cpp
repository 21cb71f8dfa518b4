// Every opcode with every pair of following bytes, at the start of memory, on
// a page's last byte and on the last byte a listing can reach.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "instruction_decoder.h"
#include "text_format.h"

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

}  // namespace
}  // namespace tarnwick
