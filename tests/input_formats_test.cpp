// S-records, Elf/OS program headers and libraries, read by the core.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "load/elfos_program.h"
#include "load/image_description.h"
#include "load/image_input.h"
#include "load/srecord.h"
#include "load/studio2_cartridge.h"
#include "test_support.h"

namespace tarnwick {
namespace {

using test::FromHex;

TEST(SRecords, LoadBytesCountAndStart) {
    auto image = std::make_unique<ByteImage>();
    // Header, two data records with a gap, the count, the start address, and
    // a record after the end, which is not read.
    const RecordFileResult loaded = ParseSRecords(
        "S00600004844521B\r\n\r\n  S1058000F81270\nS10480047AFD\nS5030002FA\nS90380007C\nS1058000F81270\n",
        *image);
    ASSERT_EQ(loaded.outcome, RecordFileResult::Outcome::Loaded) << loaded.error;
    EXPECT_EQ(loaded.lowestAddress, 0x8000);
    EXPECT_EQ(loaded.length, 5);
    EXPECT_EQ(loaded.runs, (std::vector<ImageRun>{{0, 2}, {4, 5}}));
    EXPECT_EQ(loaded.starts, std::vector<std::uint16_t>{0x8000});
    EXPECT_EQ((*image)[1], 0x12);
    EXPECT_EQ((*image)[4], 0x7A);
}

TEST(SRecords, EachFaultOfOneLineIsNamed) {
    struct Case {
        const char* record;
        const char* error;
    };
    const Case cases[] = {
        {"S1058000F81271", "has checksum 71, should be 70"},
        {"S1068000F81270", "says 6 bytes follow its count but 5 do"},
        {"S10580G0F81270", "holds a character that is not a hexadecimal digit"},
        {"S1058000F8127", "has an odd number of hexadecimal digits"},
        {"S2050100007A7F", "has data at 10000, past FFFF, where no CDP1802 address reaches"},
        {"S105FFFFF812F2", "has 2 bytes from FFFF that run past address FFFF"},
        {"S30601000000F800", "has data at 1000000, past FFFF, where no CDP1802 address reaches"},
        {"S5030005F7", "counts 5 data records, but 1 came before it"},
        {"S4030000FC", "has the unused record type S4"},
        {"S10280", "is too short for an S1 record"},
        {"X1058000F81270", "does not start with 'S' and a record type 0 to 9"},
        {"S1048000F883", "overlaps earlier data at 8000"},
    };
    auto image = std::make_unique<ByteImage>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const RecordFileResult result =
            ParseSRecords(std::string("S1058000F81270\n\n") + c.record + "\nS9030000FC\n", *image);
        EXPECT_EQ(result.outcome, RecordFileResult::Outcome::BadRecord);
        EXPECT_EQ(result.errorLine, 3u);
        EXPECT_EQ(result.error, c.error);
    }
    // An S2 record below 10000 is as good as an S1.
    EXPECT_EQ(ParseSRecords("S2050080007A00\n", *image).outcome, RecordFileResult::Outcome::Loaded);
}

// A cartridge file made here: the header, then one block for each page.
std::string Cartridge(const std::vector<std::uint8_t>& pages) {
    std::string file(256, '\0');
    file.replace(0, 4, "RCA2");
    file[4] = static_cast<char>(pages.size() + 1);
    file[5] = 1;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        file[64 + i] = static_cast<char>(pages[i]);
        file += std::string(256, static_cast<char>(0x10 + i));
    }
    return file;
}

TEST(Studio2Cartridge, BlocksGoToTheirPages) {
    auto image = std::make_unique<ByteImage>();
    const RecordFileResult loaded = ParseStudio2Cartridge(Cartridge({0x04, 0x05, 0x0A}), *image);
    ASSERT_EQ(loaded.outcome, RecordFileResult::Outcome::Loaded) << loaded.error;
    EXPECT_EQ(loaded.lowestAddress, 0x0400);
    EXPECT_EQ(loaded.length, 0x0B00 - 0x0400);
    EXPECT_EQ(loaded.runs, (std::vector<ImageRun>{{0, 0x200}, {0x600, 0x700}}));
    EXPECT_EQ((*image)[0x0000], 0x10);
    EXPECT_EQ((*image)[0x01FF], 0x11);
    EXPECT_EQ((*image)[0x0600], 0x12);
}

TEST(Studio2Cartridge, EachFaultIsNamed) {
    std::string shortened = Cartridge({0x04});
    shortened.pop_back();
    std::string unknown = Cartridge({0x04});
    unknown[3] = '1';
    std::string tooMany = Cartridge({0x04});
    tooMany[4] = 66;
    const std::pair<std::string, const char*> cases[] = {
        {"RCA2", "does not start with a header block"},
        {unknown, "does not start with a header block that begins with \"RCA2\""},
        {Cartridge({}), "its header gives 1 blocks, where a cartridge has 2 to 65"},
        {tooMany, "its header gives 66 blocks"},
        {shortened, "has 511 bytes, where its header's 2 blocks of 256 make 512"},
        {Cartridge({0x04, 0x00}), "gives block 2 the page 00, which holds no cartridge"},
        {Cartridge({0x04, 0x04}), "block 2 at page 04 overlaps earlier data at 0400"},
    };
    for (const auto& [file, fault] : cases) {
        SCOPED_TRACE(fault);
        auto image = std::make_unique<ByteImage>();
        const RecordFileResult loaded = ParseStudio2Cartridge(file, *image);
        EXPECT_EQ(loaded.outcome, RecordFileResult::Outcome::BadRecord);
        EXPECT_NE(loaded.error.find(fault), std::string::npos) << loaded.error;
    }
}

TEST(ElfOsProgram, HeaderMustFitTheFile) {
    // Load 2000, two bytes, start 2001.
    const std::string good = FromHex("20 00 00 02 20 01 7A 7B");
    EXPECT_FALSE(ElfOsProblem(good));
    EXPECT_TRUE(IsElfOsProgram(good));
    EXPECT_EQ(ReadElfOsHeader(good), (ElfOsHeader{0x2000, 2, 0x2001}));
    // A length past the file's end counts storage there: a program, but
    // not one its bytes alone tell.
    const std::string storage = FromHex("20 00 00 05 20 01 7A 7B");
    EXPECT_FALSE(ElfOsProblem(storage));
    EXPECT_FALSE(IsElfOsProgram(storage));
    const std::pair<std::string, const char*> bad[] = {
        {FromHex("20 00 00 02 20"), "shorter than the 6-byte header"},
        {FromHex("20 00 00 02 20 00 7A 7B 7C"), "its header says 2 bytes follow, but 3 do"},
        {FromHex("20 00 00 02 20 02 7A 7B"), "start address 2002 lies outside the program (2000-2001)"},
        {FromHex("20 00 00 05 20 02 7A 7B"),
         "start address 2002 lies past the file's end, in the storage its header counts (2002-2004)"},
        {FromHex("FF FF 00 02 FF FF 7A 7B"), "2 bytes from FFFF run past FFFF"},
        {FromHex("FF F0 00 20 FF F0 7A 7B"), "32 bytes from FFF0 run past FFFF"},
        {FromHex("20 00 00 00 20 00"), "holds no program"},
        {FromHex("20 00 00 04 20 00"), "holds no program"},
    };
    for (const auto& [file, fault] : bad) {
        SCOPED_TRACE(fault);
        EXPECT_FALSE(IsElfOsProgram(file));
        const std::optional<std::string> problem = ElfOsProblem(file);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(fault), std::string::npos) << *problem;
    }
}

TEST(ElfOsProgram, AutoTakesAFittingHeaderAndLeavesTheRestRaw) {
    auto image = std::make_unique<ByteImage>();
    const LoadResult program =
        LoadInputBytes(FromHex("20 00 00 02 20 01 7A 7B"), "prog", InputFormat::Auto, *image);
    ASSERT_EQ(program.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(program.image.format, InputFormat::ElfOs);
    EXPECT_EQ(program.image.origin, 0x2000);
    EXPECT_EQ(program.image.length, 2);
    EXPECT_EQ(program.image.starts, std::vector<std::uint16_t>{0x2001});
    EXPECT_EQ((*image)[0], 0x7A);

    // Looks like a header, but the length does not fit: a raw image.
    const LoadResult raw = LoadInputBytes(FromHex("20 00 00 05 20 01 7A 7B"), "prog", InputFormat::Auto, *image);
    ASSERT_EQ(raw.outcome, LoadOutcome::Loaded);
    EXPECT_EQ(raw.image.format, InputFormat::Binary);
    EXPECT_EQ(raw.image.length, 8);
    EXPECT_FALSE(raw.image.elfos);

    // Named as a program, the same bytes are one with 3 bytes of storage
    // past its file: the file's 2 are loaded.
    const LoadResult named = LoadInputBytes(FromHex("20 00 00 05 20 01 7A 7B"), "prog.elfos", InputFormat::Auto, *image);
    ASSERT_EQ(named.outcome, LoadOutcome::Loaded) << named.problem;
    EXPECT_EQ(named.image.format, InputFormat::ElfOs);
    EXPECT_EQ(named.image.length, 2);
    EXPECT_EQ(named.image.elfos, (ElfOsHeader{0x2000, 5, 0x2001}));
    EXPECT_EQ(DescribeImage(named.image),
              "Elf/OS program: 2000-2001 (2 bytes), start 2001; header says 5 bytes; the file holds 2; "
              "3 bytes of storage past its end");
}

TEST(ElfOsLibrary, MembersInOrderAndFaults) {
    const std::string archive = std::string("edit\0", 5) + FromHex("00 00 00 00 02 7A 7B") +
                                std::string("notes.txt\0", 10) + FromHex("00 00 00 00 00");
    const LibraryResult library = ReadLibrary(archive);
    ASSERT_EQ(library.error, "");
    ASSERT_EQ(library.members.size(), 2u);
    EXPECT_EQ(library.members[0].name, "edit");
    EXPECT_EQ(library.members[0].bytes, FromHex("7A 7B"));
    EXPECT_EQ(library.members[1].name, "notes.txt");
    EXPECT_EQ(library.members[1].bytes, "");

    EXPECT_NE(ReadLibrary(archive.substr(0, 10)).error.find("'edit' says it holds 2 bytes"), std::string::npos);
    EXPECT_NE(ReadLibrary(std::string("edit\0\0", 6)).error.find("ends before its flags and length"),
              std::string::npos);
    EXPECT_NE(ReadLibrary("edit").error.find("no name ended by a zero byte"), std::string::npos);
}

TEST(ElfOsLibrary, MemberNamesAreMadeSafeForFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"edit", "edit"},       {"../../etc/x", ".._.._etc_x"}, {"..", "_"},
        {"a\\b:c", "a_b_c"},    {"x\ty", "x_y"},                {"v1.2-beta_3", "v1.2-beta_3"},
    };
    for (const auto& [name, safe] : cases) {
        EXPECT_EQ(SafeMemberName(name), safe) << name;
    }
}

}  // namespace
}  // namespace tarnwick
