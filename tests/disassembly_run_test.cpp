#include "job/disassembly_run.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_host.h"
#include "emit/listing_writer.h"
#include "test_support.h"
#include "worked_example.h"

namespace tarnwick {
namespace {

using test::FakeHost;
using test::FromHex;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

const std::vector<std::uint8_t> kWorkedExample(test::kWorkedBytes.begin(), test::kWorkedBytes.end());
const std::string kWorkedListing(test::kWorkedListing);
const std::string kWorkedListingWithRemarks(test::kWorkedListingWithRemarks);

class DisassemblyRun : public ::testing::Test {
protected:
    RunResult Run(const std::filesystem::path& path) { return DisassembleFile(path, *image, host); }
    std::filesystem::path Input(std::string_view name, const std::vector<std::uint8_t>& bytes) {
        const auto path = dir / name;
        WriteBytes(path, bytes);
        return path;
    }

    TempDir dir;
    std::unique_ptr<ByteImage> image = std::make_unique<ByteImage>();
    FakeHost host;
};

TEST_F(DisassemblyRun, WorkedExampleToFile) {
    const auto input = Input("rom.bin", kWorkedExample);
    host.target = OutputTarget::ToFile;
    EXPECT_EQ(Run(input).outcome, RunOutcome::Listed);
    // Byte for byte, as the format describes it.
    EXPECT_EQ(ReadBytes(dir / "rom.bin-disasm.txt"),
              FromHex("30 30 30 30 20 46 38 20 31 32 09 4C 44 49 20 23 31 32 0D 0A"
                      "30 30 30 32 20 37 41 09 09 52 45 51 0D 0A"
                      "30 30 30 33 20 43 30 20 30 30 20 30 30 20 4C 42 52 20 23 30 30 30 30 0D 0A"));
    EXPECT_EQ(kWorkedListing.size(), 59u);
    EXPECT_TRUE(host.field.empty());
    EXPECT_EQ(host.status, "0006");
    EXPECT_EQ(host.statusUpdates, 3);

    host.remarks = true;
    EXPECT_EQ(Run(input).outcome, RunOutcome::Listed);
    EXPECT_EQ(ReadBytes(dir / "rom.bin-disasm.txt"), kWorkedListingWithRemarks);
    EXPECT_EQ(kWorkedListingWithRemarks.size(), 132u);
}

TEST_F(DisassemblyRun, FieldAppendsAcrossRunsAfterTypedText) {
    const auto input = Input("rom.bin", kWorkedExample);
    host.field = "typed";
    Run(input);
    Run(input);
    EXPECT_EQ(host.field, "typed" + kWorkedListing + kWorkedListing);
    EXPECT_FALSE(std::filesystem::exists(dir / "rom.bin-disasm.txt"));
}

TEST_F(DisassemblyRun, EmptyInputListsNothing) {
    const auto input = Input("empty.bin", {});
    host.field = "kept\r\n";
    host.status = "0042";
    Run(input);
    host.target = OutputTarget::ToFile;
    EXPECT_EQ(Run(input).outcome, RunOutcome::Listed);
    EXPECT_EQ(host.field, "kept\r\n");
    EXPECT_EQ(host.status, "0042");
    EXPECT_EQ(host.statusUpdates, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "empty.bin-disasm.txt"));
    EXPECT_EQ(ReadBytes(dir / "empty.bin-disasm.txt"), "");
}

TEST_F(DisassemblyRun, LargestInputWithLongBranchOnLastByte) {
    std::vector<std::uint8_t> bytes(kMaxImageLength, 0x00);
    bytes.back() = 0xC0;
    host.target = OutputTarget::ToFile;
    EXPECT_EQ(Run(Input("max.bin", bytes)).outcome, RunOutcome::Listed);
    const auto lines = test::SplitLines(ReadBytes(dir / "max.bin-disasm.txt"), "\r\n");
    ASSERT_EQ(lines.size(), 65535u);
    EXPECT_EQ(lines.front(), "0000 00\t\tIDL");
    EXPECT_EQ(lines.back(), "FFFE C0 00 00 LBR #0000");
    EXPECT_EQ(host.status, "1000");
    EXPECT_EQ(host.statusUpdates, 65535);
}

TEST_F(DisassemblyRun, TooBigEndsProgramWithoutListing) {
    for (const std::size_t size : {std::size_t{65536}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        FakeHost fresh;
        fresh.target = OutputTarget::ToFile;
        fresh.status = "0001";
        const auto input = Input("big.bin", std::vector<std::uint8_t>(size, 0xC4));
        const RunResult result = DisassembleFile(input, *image, fresh);
        EXPECT_EQ(result.outcome, RunOutcome::TooBig);
        EXPECT_EQ(fresh.errors, std::vector<std::string>{"File too big"});
        EXPECT_TRUE(fresh.ended);
        EXPECT_EQ(fresh.status, "0001");
        EXPECT_FALSE(std::filesystem::exists(dir / "big.bin-disasm.txt"));
    }
}

TEST_F(DisassemblyRun, OperandBytesPastEndAreZeroWhateverCameBefore) {
    Run(Input("long.bin", {0xC0, 0x12, 0x34}));
    host.field.clear();
    Run(Input("short.bin", {0xC0}));
    EXPECT_EQ(host.field, "0000 C0 00 00 LBR #0000\r\n");
    EXPECT_EQ(host.status, "0003");
}

TEST_F(DisassemblyRun, UnreadableInputIsReportedAndProgramGoesOn) {
    const auto missing = dir / "missing.bin";
    const auto folder = dir / "folder.bin";
    std::filesystem::create_directory(folder);
    const std::filesystem::path multiDrop =
        (dir / "a.bin").string() + "\n" + (dir / "b.bin").string();
    Input("a.bin", {0x7A});
    Input("b.bin", {0x7A});

    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {missing, "No such file or directory"},
        {folder, "Is a directory"},
#ifndef _WIN32
        // Windows refuses a line feed in a name before it looks for the file.
        {multiDrop, "No such file or directory"},
#endif
    };
    if (test::WhyNoSymlinks().empty()) {
        const auto dangling = dir / "dangling.bin";
        std::filesystem::create_symlink(dir / "nowhere", dangling);
        cases.push_back({dangling, "No such file or directory"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        FakeHost fresh;
        fresh.target = OutputTarget::ToFile;
        const RunResult result = DisassembleFile(c.path, *image, fresh);
        EXPECT_EQ(result.outcome, RunOutcome::InputUnreadable);
        ASSERT_EQ(fresh.errors.size(), 1u);
        EXPECT_EQ(fresh.errors[0], "Cannot read \"" + c.path.string() + "\": " + c.reason);
        EXPECT_FALSE(fresh.ended);
        EXPECT_EQ(fresh.statusUpdates, 0);
        EXPECT_FALSE(std::filesystem::exists(ListingPathFor(c.path)));
    }
}

TEST_F(DisassemblyRun, ListingFileThatCannotBeCreatedStopsBeforeWalk) {
    const auto input = Input("rom.bin", kWorkedExample);
    std::filesystem::create_directory(dir / "rom.bin-disasm.txt");
    host.target = OutputTarget::ToFile;
    EXPECT_EQ(Run(input).outcome, RunOutcome::ListingFileFailed);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0],
              "Cannot create \"" + (dir / "rom.bin-disasm.txt").string() + "\": Is a directory");
    EXPECT_EQ(host.statusUpdates, 0);
    EXPECT_FALSE(host.ended);

    // A name one character too long for the file system.
    const auto longInput = Input(std::string(255 - 11 + 1, 'n'), kWorkedExample);
    EXPECT_EQ(Run(longInput).outcome, RunOutcome::ListingFileFailed);
#ifndef _WIN32
    EXPECT_NE(host.errors.back().find("File name too long"), std::string::npos);
#endif
}

TEST_F(DisassemblyRun, WriteFailureIsReported) {
    for (const std::string& why : {test::WhyNoDevice("/dev/full"), test::WhyNoSymlinks()}) {
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const auto input = Input("rom.bin", kWorkedExample);
    std::filesystem::create_symlink("/dev/full", dir / "rom.bin-disasm.txt");
    host.target = OutputTarget::ToFile;
    EXPECT_EQ(Run(input).outcome, RunOutcome::ListingFileFailed);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Cannot write \"" + (dir / "rom.bin-disasm.txt").string() +
                                  "\": No space left on device");
}

TEST_F(DisassemblyRun, NonAsciiNameGetsListingBesideIt) {
    const auto input = Input("r\xC3\xB6m \xE2\x80\x93 1.bin", kWorkedExample);
    host.target = OutputTarget::ToFile;
    EXPECT_EQ(Run(input).outcome, RunOutcome::Listed);
    EXPECT_EQ(ReadBytes(dir / "r\xC3\xB6m \xE2\x80\x93 1.bin-disasm.txt"), kWorkedListing);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The page learns the address reached without writing the listing: the same
// end, for one run or several, an empty image and a cut-off last instruction.
TEST(ListingEnd, WhereTheListingsWalkEnds) {
    const std::pair<const char*, std::vector<ImageRun>> cases[] = {
        {"F8 12 7A C0 00 00", {{0, 6}}},
        {"7A C0", {{0, 2}}},
        {"F8 12 00 00 7A C0 12", {{0, 2}, {4, 7}}},
        {"38 7A 68", {{0, 3}}},
        {"", {}},
    };
    for (const auto& [hex, runs] : cases) {
        SCOPED_TRACE(hex);
        auto image = std::make_unique<ByteImage>();
        const std::string bytes = test::FromHex(hex);
        std::copy(bytes.begin(), bytes.end(), image->begin());
        LoadedImage loaded;
        loaded.length = static_cast<std::int32_t>(bytes.size());
        loaded.origin = 0x8000;
        loaded.runs = runs;
        for (const CpuVariant cpu : {CpuVariant::Cdp1802, CpuVariant::Cdp1804A}) {
            const InstructionSet& set = InstructionSetFor(cpu);
            EXPECT_EQ(ListingEnd(*image, loaded, set),
                      WriteListing(*image, loaded, {true, true, false}, set, [](std::string_view) {}));
        }
    }
}

}  // namespace
}  // namespace tarnwick
