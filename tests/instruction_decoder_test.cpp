#include "isa/instruction_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "emit/listing_line.h"
#include "test_support.h"
#include "text/text_format.h"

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

struct ExtendedCase {
    const char* name;
    CpuVariant cpu;
    std::int32_t position;
    std::vector<std::uint8_t> bytes;  // placed at position
    const char* mnemonic;
    std::vector<std::uint8_t> shown;
    std::int32_t next;
};

// The 68 page, from the CDP1804/1805/1806 and A-version instruction summaries.
TEST(InstructionDecoder, ExtendedInstructionSets) {
    constexpr auto k04 = CpuVariant::Cdp1804;
    constexpr auto k04A = CpuVariant::Cdp1804A;
    constexpr auto k02 = CpuVariant::Cdp1802;
    const ExtendedCase cases[] = {
        // Two bytes, both variants.
        {"STPC", k04, 0, {0x68, 0x00}, "STPC", {0x00}, 2},
        {"DTC", k04A, 0, {0x68, 0x01}, "DTC", {0x01}, 2},
        {"SPM2", k04, 0, {0x68, 0x02}, "SPM2", {0x02}, 2},
        {"SCM2", k04, 0, {0x68, 0x03}, "SCM2", {0x03}, 2},
        {"SPM1", k04, 0, {0x68, 0x04}, "SPM1", {0x04}, 2},
        {"SCM1", k04, 0, {0x68, 0x05}, "SCM1", {0x05}, 2},
        {"LDC", k04, 0, {0x68, 0x06}, "LDC", {0x06}, 2},
        {"STM", k04, 0, {0x68, 0x07}, "STM", {0x07}, 2},
        {"GEC", k04, 0, {0x68, 0x08}, "GEC", {0x08}, 2},
        {"ETQ", k04, 0, {0x68, 0x09}, "ETQ", {0x09}, 2},
        {"XIE", k04, 0, {0x68, 0x0A}, "XIE", {0x0A}, 2},
        {"XID", k04, 0, {0x68, 0x0B}, "XID", {0x0B}, 2},
        {"CIE", k04, 0, {0x68, 0x0C}, "CIE", {0x0C}, 2},
        {"CID", k04A, 0, {0x68, 0x0D}, "CID", {0x0D}, 2},
        {"RLXA first register", k04, 0, {0x68, 0x60}, "RLXA R0", {0x60}, 2},
        {"RLXA", k04, 0, {0x68, 0x66}, "RLXA R6", {0x66}, 2},
        {"SRET", k04, 0, {0x68, 0x9F}, "SRET RF", {0x9F}, 2},
        {"RSXD", k04A, 0, {0x68, 0xA2}, "RSXD R2", {0xA2}, 2},
        {"RNX", k04, 0, {0x68, 0xBA}, "RNX RA", {0xBA}, 2},
        // Short branches in the page of their operand byte.
        {"BCI", k04, 0x1200, {0x68, 0x3E, 0xAB}, "BCI 12AB", {0x3E, 0xAB}, 0x1203},
        {"BXI", k04A, 0x1200, {0x68, 0x3F, 0xAB}, "BXI 12AB", {0x3F, 0xAB}, 0x1203},
        {"BCI operand on page's last byte", k04, 0x12FD, {0x68, 0x3E, 0xAB}, "BCI 12AB",
         {0x3E, 0xAB}, 0x1300},
        {"BCI operand starts next page", k04, 0x12FE, {0x68, 0x3E, 0xAB}, "BCI 13AB",
         {0x3E, 0xAB}, 0x1301},
        {"BXI prefix on page's last byte", k04, 0x12FF, {0x68, 0x3F, 0xAB}, "BXI 13AB",
         {0x3F, 0xAB}, 0x1302},
        // Four bytes, big-endian operand.
        {"SCAL", k04, 0, {0x68, 0x86, 0x12, 0x34}, "SCAL R6,1234", {0x86, 0x12, 0x34}, 4},
        {"RLDI", k04A, 0, {0x68, 0xC6, 0x12, 0x34}, "RLDI R6,#1234", {0xC6, 0x12, 0x34}, 4},
        {"RLDI last register", k04, 0, {0x68, 0xCF, 0xAB, 0xCD}, "RLDI RF,#ABCD", {0xCF, 0xAB, 0xCD}, 4},
        // A versions only.
        {"DBNZ", k04A, 0, {0x68, 0x22, 0x01, 0x00}, "DBNZ R2,0100", {0x22, 0x01, 0x00}, 4},
        {"DADC", k04A, 0, {0x68, 0x74}, "DADC", {0x74}, 2},
        {"DSAV", k04A, 0, {0x68, 0x76}, "DSAV", {0x76}, 2},
        {"DSMB", k04A, 0, {0x68, 0x77}, "DSMB", {0x77}, 2},
        {"DADD", k04A, 0, {0x68, 0xF4}, "DADD", {0xF4}, 2},
        {"DSM", k04A, 0, {0x68, 0xF7}, "DSM", {0xF7}, 2},
        {"DACI", k04A, 0, {0x68, 0x7C, 0x12}, "DACI #12", {0x7C, 0x12}, 3},
        {"DSBI", k04A, 0, {0x68, 0x7F, 0x12}, "DSBI #12", {0x7F, 0x12}, 3},
        {"DADI", k04A, 0, {0x68, 0xFC, 0x12}, "DADI #12", {0xFC, 0x12}, 3},
        {"DSMI", k04A, 0, {0x68, 0xFF, 0x12}, "DSMI #12", {0xFF, 0x12}, 3},
        // Undefined: one byte, so the next byte is an instruction of its own.
        {"68 0E after CID", k04A, 0, {0x68, 0x0E}, "Invalid code $68", {}, 1},
        {"68 3D before BCI", k04, 0, {0x68, 0x3D}, "Invalid code $68", {}, 1},
        {"DBNZ on plain 1804", k04, 0, {0x68, 0x22, 0x01, 0x00}, "Invalid code $68", {}, 1},
        {"DACI on plain 1804", k04, 0, {0x68, 0x7C, 0x12}, "Invalid code $68", {}, 1},
        {"68 75 between DADC and DSAV", k04A, 0, {0x68, 0x75}, "Invalid code $68", {}, 1},
        {"68 D0", k04A, 0, {0x68, 0xD0}, "Invalid code $68", {}, 1},
        {"1802 knows no 68 page", k02, 0, {0x68, 0x86, 0x12, 0x34}, "Invalid code $68", {}, 1},
        // Cut off by the image's end: the bytes past it read as 00.
        {"68 on the last loadable byte", k04, 65534, {0x68}, "STPC", {0x00}, 65536},
        {"RLDI cut after its register", k04, 65533, {0x68, 0xC3}, "RLDI R3,#0000",
         {0xC3, 0x00, 0x00}, 65537},
    };
    for (const ExtendedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = ImageWith(c.position, c.bytes);
        const DecodedInstruction record =
            DecodeInstruction(*image, c.position, 0, InstructionSetFor(c.cpu));
        EXPECT_EQ(record.mnemonicText.View(), c.mnemonic);
        EXPECT_EQ(Shown(record), c.shown);
        EXPECT_EQ(record.nextPosition, c.next);
        // A defined instruction explains itself; the undefined 68 does not.
        EXPECT_EQ(record.remarkText.empty(), c.shown.empty());
    }
}

// Outside the 68 page every variant decodes as the CDP1802.
TEST(InstructionDecoder, ExtendedVariantsAgreeWithCdp1802OutsidePage68) {
    auto image = ImageWith(0x0100, {0x00, 0x12, 0x34, 0x56});
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (opcode == 0x68) {
            continue;
        }
        SCOPED_TRACE(HexByte(static_cast<std::uint32_t>(opcode)));
        (*image)[0x0100] = static_cast<std::uint8_t>(opcode);
        const std::string plain = FormatListingLine(*image, 0x0100, true);
        for (const CpuVariant cpu : {CpuVariant::Cdp1804, CpuVariant::Cdp1804A}) {
            EXPECT_EQ(FormatListingLine(*image, 0x0100, true, 0, InstructionSetFor(cpu)), plain);
        }
    }
}

TEST(InstructionDecoder, CpuNames) {
    const std::pair<const char*, std::optional<CpuVariant>> cases[] = {
        {"1802", CpuVariant::Cdp1802},    {"CDP1802", CpuVariant::Cdp1802},
        {"1804", CpuVariant::Cdp1804},    {"1805", CpuVariant::Cdp1804},
        {"cdp1806", CpuVariant::Cdp1804}, {"1804A", CpuVariant::Cdp1804A},
        {"1805a", CpuVariant::Cdp1804A},  {"CdP1806A", CpuVariant::Cdp1804A},
        {"1803", std::nullopt},           {"CDP", std::nullopt},
        {"", std::nullopt},               {"1806AA", std::nullopt},
        {"CDP 1802", std::nullopt},       {"18O2", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ParseCpuVariant(name), expected) << name;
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
        EXPECT_EQ(FormatListingLine(*image, 0x0100, true), expected);
        EXPECT_EQ(record.nextPosition - 0x0100, kLengths[opcode >> 4][opcode & 0xF] - '0');
        EXPECT_FALSE(record.mnemonicText.Overflowed());
    }
}

// The listing line as the decoder's record describes it: address, opcode and
// shown bytes, a separator padding short byte columns with tabs, mnemonic,
// remark.
std::string LineFromRecord(const ByteImage& image, std::int32_t position, std::uint16_t origin,
                           const DecodedInstruction& record, bool remarksOn) {
    std::string line = HexWord(static_cast<std::uint32_t>(origin + position));
    line += ' ';
    line += HexByte(image[static_cast<std::size_t>(position)]);
    for (const std::uint8_t b : record.operandBytes.View()) {
        line += ' ';
        line += HexByte(b);
    }
    line += line.size() == 7 ? "\t\t" : line.size() == 10 ? "\t" : " ";
    line += record.mnemonicText.View();
    if (remarksOn) {
        line += "\t\t..";
        line += record.remarkText;
    }
    return line;
}

// The listing writer works from the same tables as the decoder but on its own
// path: every opcode and 68-page code of every variant, with operand bytes that
// move short branches across a page, against the decoder's record.
TEST(InstructionDecoder, ListingWriterAgreesWithDecoder) {
    auto image = std::make_unique<ByteImage>();
    image->fill(0);
    for (const CpuVariant cpu : {CpuVariant::Cdp1802, CpuVariant::Cdp1804, CpuVariant::Cdp1804A}) {
        const InstructionSet& set = InstructionSetFor(cpu);
        for (const std::int32_t position : {0x0000, 0x12FD, 0x12FE, 0x12FF, 0xFEFC}) {
            for (unsigned first = 0; first < 256; ++first) {
                for (const unsigned second : {0x00u, 0x12u, 0xFFu}) {
                    const auto p = static_cast<std::size_t>(position);
                    (*image)[p] = static_cast<std::uint8_t>(first);
                    (*image)[p + 1] = static_cast<std::uint8_t>(second);
                    (*image)[p + 2] = 0xAB;
                    (*image)[p + 3] = 0xCD;
                    // first as an opcode, and as the code after 68.
                    for (int pass = 0; pass < 2; ++pass) {
                        const DecodedInstruction record = DecodeInstruction(*image, position, 0x0100, set);
                        for (const bool remarks : {false, true}) {
                            ASSERT_EQ(FormatListingLine(*image, position, remarks, 0x0100, set),
                                      LineFromRecord(*image, position, 0x0100, record, remarks))
                                << HexByte(first) << " " << HexByte(second) << " at "
                                << HexWord(static_cast<std::uint32_t>(position));
                        }
                        (*image)[p + 3] = (*image)[p + 2];
                        (*image)[p + 2] = (*image)[p + 1];
                        (*image)[p + 1] = (*image)[p];
                        (*image)[p] = 0x68;
                    }
                }
            }
        }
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
    // The 1804A's longest instruction takes four bytes.
    position = 0;
    const InstructionSet& extended = InstructionSetFor(CpuVariant::Cdp1804A);
    while (position < kMaxImageLength) {
        const std::int32_t next = DecodeInstruction(*image, position, 0, extended).nextPosition;
        ASSERT_GE(next - position, 1);
        ASSERT_LE(next - position, 4);
        position = next;
    }
    EXPECT_LE(position, kMaxImageLength + 3);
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

namespace tarnwick {
namespace {

// Machine cycles per the CDP1802 and CDP1805A/1806A datasheets' instruction
// summaries: 2 for every CDP1802 instruction but the C group's long branches,
// long skips and NOP (3); the 68 page's from its own table.
TEST(InstructionCycles, AsTheDatasheetsGiveThem) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint8_t cycles;
    };
    const Case cases[] = {
        {{0x00}, 2},             {{0x15}, 2},       {{0x30, 0x00}, 2},       {{0x38}, 2},
        {{0x61}, 2},             {{0x79}, 2},       {{0xA3}, 2},             {{0xD4}, 2},
        {{0xE2}, 2},             {{0xF8, 0x01}, 2}, {{0xFF, 0x01}, 2},       {{0xC0, 0x12, 0x34}, 3},
        {{0xC3, 0x12, 0x34}, 3}, {{0xC4}, 3},       {{0xC5}, 3},             {{0xC8}, 3},
        {{0xCC}, 3},             {{0xCF}, 3},       {{0x68, 0x00}, 3},       {{0x68, 0x0D}, 3},
        {{0x68, 0x23, 0x00, 0x10}, 5},              {{0x68, 0x3E, 0x10}, 3}, {{0x68, 0x65}, 5},
        {{0x68, 0x74}, 4},       {{0x68, 0x76}, 6}, {{0x68, 0x7C, 0x01}, 4}, {{0x68, 0x84, 0x00, 0x10}, 10},
        {{0x68, 0x94}, 8},       {{0x68, 0xA2}, 5}, {{0x68, 0xB4}, 4},       {{0x68, 0xC5, 0x12, 0x34}, 5},
        {{0x68, 0xF4}, 4},       {{0x68, 0xFF, 0x01}, 4},
    };
    const InstructionSet& set = InstructionSetFor(CpuVariant::Cdp1804A);
    for (const Case& c : cases) {
        const auto image = ImageWith(0, c.bytes);
        const DecodedInstruction record = DecodeInstruction(*image, 0, 0, set);
        EXPECT_EQ(record.facts.cycles, c.cycles) << record.mnemonicText.View();
    }
    // On the CDP1802, 68 is no prefix: a one-byte instruction of 2 cycles.
    const auto prefix = ImageWith(0, {0x68, 0xC5});
    EXPECT_EQ(DecodeInstruction(*prefix, 0).facts.cycles, 2);
}

}  // namespace
}  // namespace tarnwick
