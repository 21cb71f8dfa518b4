#include "instruction_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "listing_line.h"
#include "test_support.h"
#include "text_format.h"

namespace tarnwick {
namespace {

struct DecodeCase {
    const char* name;
    std::int32_t position;
    std::vector<std::uint8_t> bytes;  // placed at position
    const char* mnemonic;
    const char* remark;
    std::vector<std::uint8_t> shown;
    std::int32_t next;
};

std::unique_ptr<ByteImage> ImageWith(std::int32_t position, const std::vector<std::uint8_t>& bytes) {
    auto image = std::make_unique<ByteImage>();
    image->fill(0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        (*image)[static_cast<std::size_t>(position) + i] = bytes[i];
    }
    return image;
}

std::vector<std::uint8_t> Shown(const DecodedInstruction& record) {
    const auto view = record.operandBytes.View();
    return {view.begin(), view.end()};
}

TEST(InstructionDecoder, EdgeCases) {
    const DecodeCase cases[] = {
        {"idle is not LDN R0", 0, {0x00}, "IDL",
         "Stop the execution of instructions, And wait For an interrupt Or DMA To resume", {}, 1},
        {"LDN first register", 0, {0x01}, "LDN R1", "D=m(Rn)", {}, 1},
        {"LDN last register", 0, {0x0F}, "LDN RF", "D=m(Rn)", {}, 1},
        {"register in hex", 0, {0x1A}, "INC RA", "Rn=Rn+1", {}, 1},
        {"SEP in decimal", 0, {0xDA}, "SEP 10", "Set P=10", {}, 1},
        {"SEX in decimal", 0, {0xEF}, "SEX 15", "Set X=15", {}, 1},
        {"short branch", 0x0100, {0x30, 0x12}, "BR 0112", "Branch unconditionally", {0x12}, 0x0102},
        {"short branch on page's last byte", 0x01FF, {0x30, 0x12}, "BR 0212",
         "Branch unconditionally", {0x12}, 0x0201},
        {"short branch on page's second last byte", 0x01FE, {0x30, 0x12}, "BR 0112",
         "Branch unconditionally", {0x12}, 0x0200},
        {"short branch at end of memory", 0xFFFE, {0x3A, 0x05}, "BNZ FF05", "Branch on Not Zero",
         {0x05}, 65536},
        {"SKP hides its byte", 0x0100, {0x38, 0x12}, "SKP",
         "The one-byte instruction following the SKP opcode is skipped", {}, 0x0102},
        {"long skip is one byte", 0x0100, {0xC8, 0x12, 0x34}, "NLBR/LSKP", "No long branch, Rp=Rp+2",
         {}, 0x0101},
        {"unconditional long branch", 0, {0xC0, 0x12, 0x34}, "LBR #1234",
         "Long Branch, Rp.1=m(Rp), Rp.0=m(Rp+1)", {0x12, 0x34}, 3},
        {"conditional long branch", 0, {0xC1, 0x12, 0x34}, "LBQ1234",
         "Branch if Q=1, if Q=1 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2", {0x12, 0x34}, 3},
        {"LBNF is three bytes", 0, {0xCB, 0x0A, 0x00}, "LBNF0A00",
         "Branch if DF=0, if DF00 then Rp.1=m(Rp), Rp.0=m(Rp+1) else Rp=Rp+2", {0x0A, 0x00}, 3},
        {"long branch at last loadable byte", 65534, {0xC0}, "LBR #0000",
         "Long Branch, Rp.1=m(Rp), Rp.0=m(Rp+1)", {0x00, 0x00}, 65537},
        {"IRX has no remark", 0, {0x60}, "IRX", "", {}, 1},
        {"undefined 68", 0, {0x68}, "Invalid code $68", "", {}, 1},
        {"first output port", 0, {0x61}, "OUT 1", "out(p),m(Rx),Rx=Rx+1", {}, 1},
        {"last output port", 0, {0x67}, "OUT 7", "out(p),m(Rx),Rx=Rx+1", {}, 1},
        {"first input port", 0, {0x69}, "INP 1", "D=in(p),m(Rx)=D,Input to memory and D", {}, 1},
        {"last input port", 0, {0x6F}, "INP 7", "D=in(p),m(Rx)=D,Input to memory and D", {}, 1},
        {"LDI remark holds operand", 0, {0xF8, 0x0A}, "LDI #0A", "Load D Immediate,D=0A", {0x0A}, 2},
        {"LDI of FF", 0, {0xF8, 0xFF}, "LDI #FF", "Load D Immediate,D=FF", {0xFF}, 2},
        {"SHLC between immediates", 0, {0x7E, 0x12}, "SHLC", "DF<-D<-DF", {}, 1},
        {"MARK's long remark", 0, {0x79}, "MARK",
         "Copy X and P into the T register, store T in the memory byte pointed to by R2, then "
         "decrement R2; finally copy P into X",
         {}, 1},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = ImageWith(c.position, c.bytes);
        const DecodedInstruction record = DecodeInstruction(*image, c.position);
        EXPECT_EQ(record.mnemonicText.View(), c.mnemonic);
        EXPECT_EQ(record.remarkText, c.remark);
        EXPECT_EQ(Shown(record), c.shown);
        EXPECT_EQ(record.nextPosition, c.next);
    }
}

// Lengths of all 256 opcodes from the CDP1802 instruction summary, one row per
// high nibble: immediates, short branches and SKP take 2, long branches 3.
constexpr const char* kLengths[16] = {
    "1111111111111111",  // 0x
    "1111111111111111",  // 1x
    "1111111111111111",  // 2x
    "2222222222222222",  // 3x
    "1111111111111111",  // 4x
    "1111111111111111",  // 5x
    "1111111111111111",  // 6x
    "1111111111112212",  // 7x
    "1111111111111111",  // 8x
    "1111111111111111",  // 9x
    "1111111111111111",  // Ax
    "1111111111111111",  // Bx
    "3333111113331111",  // Cx
    "1111111111111111",  // Dx
    "1111111111111111",  // Ex
    "1111111122222212",  // Fx
};

// Every opcode decoded at 0100 with operand bytes 12 34 and remarks on, compared
// with a listing written out from the instruction table by hand.
TEST(InstructionDecoder, AllOpcodesAgainstReferenceListing) {
    std::ifstream reference(TARNWICK_TEST_DATA_DIR "/all_opcodes_at_0100.txt");
    ASSERT_TRUE(reference.is_open());
    auto image = ImageWith(0x0100, {0x00, 0x12, 0x34});
    for (int opcode = 0; opcode < 256; ++opcode) {
        SCOPED_TRACE(HexByte(static_cast<std::uint32_t>(opcode)));
        std::string expected;
        ASSERT_TRUE(std::getline(reference, expected));
        (*image)[0x0100] = static_cast<std::uint8_t>(opcode);
        const DecodedInstruction record = DecodeInstruction(*image, 0x0100);
        EXPECT_EQ(FormatListingLine(*image, 0x0100, record, true), expected);
        EXPECT_EQ(record.nextPosition - 0x0100, kLengths[opcode >> 4][opcode & 0xF] - '0');
        EXPECT_FALSE(record.mnemonicText.Overflowed());
    }
}

// The remark and operand of one instruction never leak into the next.
TEST(InstructionDecoder, StatelessAcrossCalls) {
    auto image = ImageWith(0, {0xF8, 0x0A, 0x60, 0x68});
    DecodeInstruction(*image, 0);
    const DecodedInstruction irx = DecodeInstruction(*image, 2);
    EXPECT_EQ(irx.remarkText, "");
    EXPECT_EQ(irx.operandBytes.count, 0);
    EXPECT_EQ(DecodeInstruction(*image, 3).remarkText, "");
}

// Any image walks to its end in steps of one to three bytes.
TEST(InstructionDecoder, RandomImageWalkAdvances) {
    auto image = std::make_unique<ByteImage>();
    std::mt19937 random(1802);
    for (auto& entry : *image) {
        entry = static_cast<std::uint8_t>(random());
    }
    std::int32_t position = 0;
    while (position < kMaxImageLength) {
        const std::int32_t next = DecodeInstruction(*image, position).nextPosition;
        ASSERT_GE(next - position, 1);
        ASSERT_LE(next - position, 3);
        position = next;
    }
    EXPECT_LE(position, kMaxImageLength + 2);
}

TEST(FixedText, RecordsOverflowAtExactlyFull) {
    FixedText<4> text;
    text.Append("abcd");
    EXPECT_EQ(text.View(), "abcd");
    EXPECT_FALSE(text.Overflowed());
    text.Append('e');
    EXPECT_EQ(text.View(), "abcd");
    EXPECT_TRUE(text.Overflowed());
}

}  // namespace
}  // namespace tarnwick
