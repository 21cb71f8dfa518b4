#include "command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <vector>

#include "isa/byte_image.h"
#include "knowledge/info_file.h"
#include "options.h"
#include "test_support.h"
#include "text/text_format.h"
#include "worked_example.h"

namespace tarnwick::cli {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome RunCli(const std::vector<std::string>& args, const std::string& input = {}) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::istringstream in(input);
    StringChannel out;
    StringChannel err;
    const int code = RunCommandLine(views, in, out, err);
    return {code, out.text, err.text};
}

// Intel HEX text for bytes placed at origin, 16 bytes a record.
std::string ToIntelHex(const std::string& bytes, unsigned origin) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::string chunk = bytes.substr(at, 16);
        const unsigned address = origin + static_cast<unsigned>(at);
        std::vector<unsigned> record = {static_cast<unsigned>(chunk.size()), address >> 8,
                                        address & 0xFF, 0};
        for (const char c : chunk) {
            record.push_back(static_cast<unsigned char>(c));
        }
        unsigned sum = 0;
        text += ':';
        for (const unsigned b : record) {
            text += HexByte(b);
            sum += b;
        }
        text += HexByte(0x100 - (sum & 0xFF)) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// S-records (S1, then S9 with the start) for bytes placed at origin, 16 bytes a record.
std::string ToSRecords(const std::string& bytes, unsigned origin) {
    std::string text = "S00600004844521B\n";
    const auto record = [&](char type, unsigned address, const std::string& data) {
        std::vector<unsigned> fields = {static_cast<unsigned>(data.size() + 3), address >> 8, address & 0xFF};
        for (const char c : data) {
            fields.push_back(static_cast<unsigned char>(c));
        }
        unsigned sum = 0;
        text += 'S';
        text += type;
        for (const unsigned b : fields) {
            text += HexByte(b);
            sum += b;
        }
        text += HexByte(~sum & 0xFF) + "\n";
    };
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        record('1', origin + static_cast<unsigned>(at), bytes.substr(at, 16));
    }
    record('9', origin, "");
    return text;
}

// Standard output ends lines the system's way.
#ifdef _WIN32
const std::string kEol = "\r\n";
#else
const std::string kEol = "\n";
#endif

// text with each CR LF made the system's line end.
std::string SystemLines(std::string_view text) {
    std::string lines;
    for (const std::string& line : test::SplitLines(text, "\r\n")) {
        lines += line + kEol;
    }
    return lines;
}

// The worked example's source for an assembler, as the source's first line names it.
std::string WorkedSource(std::string_view assembler) {
    return SystemLines("; CDP1802 source for " + std::string(assembler) +
                       ", which assembles it to the bytes it came from.\r\n\r\n"
                       "          ORG 0000H\r\n"
                       "L0000:    LDI 12H                 ; 0000 F8 12\r\n"
                       "          REQ                     ; 0002 7A\r\n"
                       "          LBR L0000               ; 0003 C0 00 00\r\n"
                       "\r\n"
                       "; 6 of 6 bytes are instructions (100%), 0 are data\r\n");
}

const std::string kWorked(test::kWorkedBytes);
const std::string kWorkedListing(test::kWorkedListing);
const std::string kWorkedOut = SystemLines(kWorkedListing);
// Two data records with a gap of two bytes between them, at 8000.
const std::string kGapHex = ":02800000F81274\n:018004007A01\n:00000001FF\n";
const std::string kGapListing = "8000 F8 12\tLDI #12" + kEol + "8004 7A\t\tREQ" + kEol;
const std::string kGapFilled = SystemLines(
    "8000 F8 12\tLDI #12\r\n8002 00\t\tIDL\r\n8003 00\t\tIDL\r\n8004 7A\t\tREQ\r\n");
// The same bytes as S-records, with a start address of 0000 that lies outside them.
const std::string kGapSRecords = "S00600004844521B\nS1058000F81270\nS10480047AFD\nS9030000FC\n";
// A long branch cut off by a gap of one byte, then REQ.
const std::string kCutHex = ":01800000C0BF\n:018002007A03\n:00000001FF\n";

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(dir / "worked.bin", kWorked);
        WriteText(dir / "page.bin", test::FromHex("7A 30 12"));
        WriteText(dir / "cut.bin", test::FromHex("7A C0"));
        WriteText(dir / "ext.bin", test::FromHex("68 3E AB 68 22"));
        WriteText(dir / "gap.hex", kGapHex);
        WriteText(dir / "bom.hex", "\xEF\xBB\xBF" + kGapHex);
        WriteText(dir / "cut.hex", kCutHex);
        WriteText(dir / "bad.hex", ":02800000F81274\n:02800200F81200\n");
        WriteText(dir / "-dash.bin", kWorked);
        WriteBytes(dir / "big.bin", std::vector<std::uint8_t>(70000, 0));
        WriteText(dir / "bad.info", "entry 0\nfrob 8000\n");
        WriteText(dir / "asm02.info", "syntax asm02\n");
        WriteText(dir / "masm.info", "# for another assembler\nsyntax masm\n");
        WriteText(dir / "typo.hex", ":0280000GF81274\n:00000001FF\n");
        WriteText(dir / "elf.bin", test::FromHex("20 00 00 02 20 00 7A 7B"));  // REQ, SEQ at 2000
        WriteText(dir / "typo.bin", ":0280000GF81274\n:00000001FF\n");
        WriteText(dir / "blank.txt", "\r\n\n   " + kGapHex);
        WriteText(dir / "gap.srec", kGapSRecords);
        WriteText(dir / "start.hex", ":07800000D5FFFFF812300369\n:040000050000800374\n:00000001FF\n");
        WriteText(dir / "far.info", "# beyond the image\nentry FFFF\n");
        WriteText(dir / "overlaid.info", "runs 0000-0003 at 0002\n");
        WriteText(dir / "unloaded.info", "runs 0004-0009 at 9000\n");
        WriteText(dir / "twice.info", "runs 0000-0003 at 9000\nruns 0002-0003 at A000\n");
        WriteText(dir / "together.info", "runs 0000-0003 at 9000\nruns 0004-0005 at 9003\n");
        WriteText(dir / "late.hex", kGapHex + ":018004007A01\n");
        WriteText(dir / "empty.bin", "");
        WriteText(dir / "noend.hex", ":010000007A85\n");
        WriteText(dir / "past.s19", "S105FFFFF812F2\n");
        WriteText(dir / "manybad.info", "label 0000 my name\n# fine\nentry zz\nlabel 0001 fine\n");
    }
    std::string At(std::string_view name) const { return (dir / name).string(); }

    TempDir dir;
};

struct Case {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for the fixture file x
    std::string stdinText;
    int code;
    std::string out;      // exact
    std::string errPart;  // found in standard error; "" means it stays empty
};

TEST_F(CommandLine, OptionTable) {
    const std::string page = "80FE 7A\t\tREQ" + kEol + "80FF 30 12\tBR 8112" + kEol;
    const Case cases[] = {
        {"worked example", {"@worked.bin"}, "", 0, kWorkedOut, ""},
        {"origin and short branch on page edge", {"--origin", "80FE", "@page.bin"}, "", 0, page, ""},
        {"origin written 0x", {"--origin=0x80fe", "@page.bin"}, "", 0, page, ""},
        {"origin written $", {"--origin", "$80FE", "@page.bin"}, "", 0, page, ""},
        {"image ending at FFFF", {"--origin", "FFFA", "@worked.bin"}, "", 0,
         SystemLines("FFFA F8 12\tLDI #12\r\nFFFC 7A\t\tREQ\r\nFFFD C0 00 00 LBR #0000\r\n"), ""},
        {"image past FFFF", {"--origin", "FFFB", "@worked.bin"}, "", 1, "",
         "worked.bin: the image runs past address FFFF (6 bytes from FFFB)"},
        {"line feeds forced", {"--lf", "-r", "@page.bin"}, "", 0,
         "0000 7A\t\tREQ\t\t..Q=0\n0001 30 12\tBR 0012\t\t..Branch unconditionally\n", ""},
        {"CR LF forced", {"--crlf", "@worked.bin"}, "", 0, kWorkedListing, ""},
        {"last line-end option wins, and says so", {"--crlf", "--lf", "@worked.bin"}, "", 0,
         "0000 F8 12\tLDI #12\n0002 7A\t\tREQ\n0003 C0 00 00 LBR #0000\n",
         "tarnwick-cli: --lf overrules the --crlf before it: lines end as the last of the two says"},
        {"fill on a raw image does nothing, and says so", {"--fill", "@worked.bin"}, "", 0, kWorkedOut,
         "worked.bin: --fill does nothing here: it fills the gaps between records, and a raw image has none"},
        {"Intel HEX without its end-of-file record", {"@noend.hex"}, "", 0,
         "0000 7A\t\tREQ" + kEol,
         "noend.hex: has no end-of-file record (:00000001FF): it may have been cut short"},
        {"S1 record whose data runs past FFFF", {"@past.s19"}, "", 1, "",
         "past.s19: line 1 has 2 bytes from FFFF that run past address FFFF"},
        {"every bad line of an info file", {"--asm", "--info", "@manybad.info", "@worked.bin"}, "", 1, "",
         "manybad.info: line 1 should read 'label ADDR NAME'\ntarnwick-cli: " + At("manybad.info") +
             ": line 3 has 'zz' where a hexadecimal address from 0000 to FFFF belongs"},
        {"cut off by the image's end", {"--origin", "8000", "@cut.bin"}, "", 0,
         "8000 7A\t\tREQ" + kEol + "8001 C0 00 00 LBR #0000\t; cut off: last loaded byte at 8001" +
             kEol,
         ""},
        {"standard input", {"-"}, kWorked, 0, kWorkedOut, ""},
        {"Intel HEX on standard input", {"-"}, kGapHex, 0, kGapListing, ""},
        {"Intel HEX gap skipped", {"@gap.hex"}, "", 0, kGapListing, ""},
        {"Intel HEX gap filled", {"--fill", "@gap.hex"}, "", 0, kGapFilled, ""},
        {"Intel HEX with a byte-order mark", {"@bom.hex"}, "", 0, kGapListing, ""},
        {"Intel HEX forced, with a byte-order mark", {"--format", "ihex", "@bom.hex"}, "", 0,
         kGapListing, ""},
        {"instruction cut off by a gap", {"@cut.hex"}, "", 0,
         "8000 C0 00 00 LBR #0000\t; cut off: last loaded byte at 8000" + kEol + "8002 7A\t\tREQ" +
             kEol,
         ""},
        {"Intel HEX with its origin replaced", {"--origin", "0", "--format", "ihex", "@gap.hex"},
         "", 0, "0000 F8 12\tLDI #12" + kEol + "0004 7A\t\tREQ" + kEol, ""},
        {"Intel HEX text read as binary", {"--format=bin", "@bad.hex"}, "", 0, "", ""},
        {"bad checksum", {"@bad.hex"}, "", 1, "", "bad.hex: line 2 has checksum 00, should be 72"},
        {"binary read as Intel HEX", {"--format", "ihex", "@worked.bin"}, "", 1, "",
         "worked.bin: line 1 does not start with ':'"},
        {"raw file too big", {"@big.bin"}, "", 1, "",
         "big.bin: File too big: 70000 bytes, at most 65535\n"},
        {"standard input too big", {"-"}, std::string(65536, '\0'), 1, "",
         "standard input: File too big: more than 65535 bytes, at most 65535\n"},
        {"missing file", {"@missing.bin"}, "", 1, "",
         "missing.bin: cannot open: No such file or directory"},
        {"file name starting with a dash", {"--", "@-dash.bin"}, "", 0, kWorkedOut, ""},
        {"1804 with origin", {"--cpu", "cdp1804", "--origin", "12FD", "@ext.bin"}, "", 0,
         SystemLines("12FD 68 3E AB BCI 12AB\r\n1300 68\t\tInvalid code $68\r\n1301 22\t\tDEC R2\r\n"),
         ""},
        {"1806A from Intel HEX on standard input", {"--cpu=1806a", "-"},
         ":048000006822800072\n:00000001FF\n", 0, "8000 68 22 80 00 DBNZ R2,8000" + kEol, ""},
        {"assembler source", {"--asm", "@worked.bin"}, "", 0,
         WorkedSource("asm80 -m CDP1802"),
         ""},
        {"machine cycles", {"--cycles", "--lf", "@worked.bin"}, "", 0,
         "0000 F8 12\tLDI #12\t; 2 cycles\n0002 7A\t\tREQ\t; 2 cycles\n0003 C0 00 00 LBR #0000\t; 3 cycles\n", ""},
        {"machine cycles in the source, Asm/02's", {"--asm", "--cycles", "--syntax", "asm02", "--lf", "@worked.bin"},
         "", 0,
         "; CDP1802 source for Asm/02 (asm02 -b), which assembles it to the bytes it came from.\n\n"
         "          ORG 0000H\n"
         "L0000:    LDI 12H                 ; 0000 F8 12  2 cycles\n"
         "          REQ                     ; 0002 7A  2 cycles\n"
         "          LBR L0000               ; 0003 C0 00 00  3 cycles\n"
         "\n"
         "; 6 of 6 bytes are instructions (100%), 0 are data\n",
         ""},
        {"the info file names the syntax", {"--asm", "--info", "@asm02.info", "@worked.bin"}, "", 0,
         WorkedSource("Asm/02 (asm02 -b)"),
         ""},
        {"--syntax over the info file's", {"--asm", "--syntax", "asm80", "--info", "@asm02.info", "@worked.bin"},
         "", 0,
         WorkedSource("asm80 -m CDP1802"),
         ""},
        {"an info file's unknown syntax", {"--asm", "--info", "@masm.info", "@worked.bin"}, "", 1, "",
         "masm.info: line 2 names the syntax 'masm'; the syntaxes are asm80, asm02"},
        {"info file with a bad line", {"--asm", "--info", "@bad.info", "@worked.bin"}, "", 1, "",
         "bad.info: line 2 has the unknown directive 'frob'"},
        {"info file missing", {"--asm", "--info", "@none.info", "@worked.bin"}, "", 1, "",
         "none.info: cannot open: No such file or directory"},
        {"entry without --asm", {"--entry", "8000", "@worked.bin"}, "", 2, "", ": --entry goes with --asm"},
        {"info without --asm", {"--info", "@bad.info", "@worked.bin"}, "", 2, "", ": --info goes with --asm"},
        {"entry outside the image", {"--asm", "--entry", "8003", "@worked.bin"}, "", 1, "",
         "worked.bin: --entry 8003 lies outside the loaded bytes (0000-0005); with --origin 8000 the "
         "image would hold it"},
        {"entry not an address", {"--asm", "--entry", "80000", "@worked.bin"}, "", 2, "",
         "'--entry' takes a hexadecimal address"},
        {"version", {"--version"}, "", 0, "tarnwick-cli 0.9" + kEol, ""},
        {"no file", {}, "", 2, "", "no FILE given"},
        {"unknown option", {"--frobnicate", "@worked.bin"}, "", 2, "", "unknown option '--frobnicate'"},
        {"unknown short option in a bundle", {"-rx", "@worked.bin"}, "", 2, "", "unknown option '-x'"},
        {"two files to standard output", {"@worked.bin", "@page.bin"}, "", 2, "",
         "several FILEs need --to-file"},
        {"to-file with output", {"--to-file", "-o", "x.txt", "@worked.bin"}, "", 2, "",
         "do not go together"},
        {"to-file from standard input", {"--to-file", "-"}, "", 2, "", "use --output"},
        {"origin too large", {"--origin", "12345", "@worked.bin"}, "", 2, "",
         "'--origin' takes a hexadecimal address"},
        {"origin not hexadecimal", {"--origin=0xG0", "@worked.bin"}, "", 2, "",
         "'--origin' takes a hexadecimal address from 0000 to FFFF, not '0xG0'"},
        {"unknown format", {"--format", "elf", "@worked.bin"}, "", 2, "",
         "takes auto, bin, ihex, srec, elfos, lbr or st2, not 'elf'"},
        {"a .hex file with a typo in its first record", {"@typo.hex"}, "", 1, "",
         "typo.hex: line 1 holds a character that is not a hexadecimal digit"},
        {"a first line that looks like a record", {"@typo.bin"}, "", 1, "",
         "typo.bin: line 1 holds a character that is not a hexadecimal digit"},
        {"Intel HEX after blank lines and spaces", {"@blank.txt"}, "", 0, kGapListing, ""},
        {"S-records", {"@gap.srec"}, "", 0, kGapListing, ""},
        {"S-records on standard input", {"-"}, kGapSRecords, 0, kGapListing, ""},
        {"S-records forced on a raw file", {"--format", "srec", "@worked.bin"}, "", 1, "",
         "worked.bin: line 1 does not start with 'S'"},
        {"Intel HEX start address is an entry", {"--asm", "@start.hex"}, "", 0,
         "", ""},
        {"report", {"--report", "@gap.srec"}, "", 0, kGapListing,
         "gap.srec: S-records: 8000-8004 (3 bytes in 2 runs), start 0000"},
        {"Elf/OS program from its load address", {"@elf.bin"}, "", 0,
         "2000 7A\t\tREQ" + kEol + "2001 7B\t\tSEQ" + kEol, ""},
        {"origin with an Elf/OS program", {"--origin", "8000", "@elf.bin"}, "", 1, "",
         "elf.bin: is an Elf/OS program, which loads where its header says (2000): --origin does not "
         "apply to it"},
        {"system without --asm", {"--system", "elfos", "@worked.bin"}, "", 2, "",
         ": --system goes with --asm"},
        {"unknown system", {"--asm", "--system", "cpm", "@worked.bin"}, "", 1, "",
         "tarnwick-cli: cpm: no such system; the packs are elfos, idiot4, pixie, studio2, or give a file's path"},
        {"list of a raw image", {"--list", "@worked.bin"}, "", 1, "",
         "worked.bin: is a raw image, not an Elf/OS library"},
        {"syntax without --asm", {"--syntax", "asm02", "@worked.bin"}, "", 2, "", ": --syntax goes with --asm"},
        {"unknown syntax", {"--asm", "--syntax", "masm", "@worked.bin"}, "", 2, "",
         "'--syntax' takes one of asm80, asm02, not 'masm'"},
        {"unknown processor", {"--cpu", "1803", "@worked.bin"}, "", 2, "",
         "'--cpu' takes one of 1802, 1804, 1805, 1806, 1804A, 1805A, 1806A, not '1803'"},
        {"short output without a value", {"@worked.bin", "-o"}, "", 2, "", "option '-o' needs a value"},
        {"bundled output without a value", {"@worked.bin", "-ro"}, "", 2, "",
         "option '-o' needs a value"},
        {"long output without a value", {"@worked.bin", "--output"}, "", 2, "",
         "option '--output' needs a value"},
        {"output named empty", {"-o", "", "@worked.bin"}, "", 2, "", "option '-o' needs a path"},
        {"flag given a value", {"--remarks=yes", "@worked.bin"}, "", 2, "",
         "option '--remarks' takes no value"},
        {"long option shortened", {"--cr", "@worked.bin"}, "", 0, kWorkedListing, ""},
        {"shortened option with a value", {"--orig=80FE", "@page.bin"}, "", 0, page, ""},
        {"shortened option named as typed", {"--ori", "12345", "@worked.bin"}, "", 2, "",
         "'--ori' takes a hexadecimal address"},
        {"ambiguous prefix", {"--f", "@worked.bin"}, "", 2, "",
         "option '--f' is ambiguous; it could be '--format', '--fill'"},
        {"origin as the source writes it", {"--origin", "80FEH", "@page.bin"}, "", 0, page, ""},
        {"origin with leading zeros", {"--origin", "0x080FE", "@page.bin"}, "", 0, page, ""},
        {"info-file entry outside the image", {"--asm", "--info", "@far.info", "@worked.bin"}, "", 1, "",
         "worked.bin: " + At("far.info") + ": line 2: entry FFFF lies outside the loaded bytes (0000-0005)"},
        {"code that would run where the file loads", {"--asm", "--info", "@overlaid.info", "@worked.bin"}, "", 1, "",
         "worked.bin: " + At("overlaid.info") + ": line 1: runs 0000-0003 at 0002: the code would run at 0002, "
         "which the file loads"},
        {"code run elsewhere that the file does not hold", {"--asm", "--info", "@unloaded.info", "@worked.bin"}, "",
         1, "", ": line 1: runs 0004-0009 at 9000: the file does not load all of 0004-0009"},
        {"bytes run in two places", {"--asm", "--info", "@twice.info", "@worked.bin"}, "", 1, "",
         ": line 2: runs 0002-0003 at A000: line 1 moves some of these bytes already"},
        {"two copies run in one place", {"--asm", "--info", "@together.info", "@worked.bin"}, "", 1, "",
         ": line 2: runs 0004-0005 at 9003: the code would run where line 1's code runs"},
        {"a binary given as the info file", {"--asm", "--info", "@worked.bin", "@worked.bin"}, "", 1, "",
         "worked.bin: line 1 holds the byte 12, which no info file does: is this a binary file?"},
        {"records after the end-of-file record", {"@late.hex"}, "", 0, kGapListing,
         "late.hex: line 4 comes after the end-of-file record (line 3): it and the lines after it are not read"},
        {"empty input", {"@empty.bin"}, "", 0, "", "empty.bin: no bytes"},
        {"source over its own input", {"--asm", "-o", "@worked.bin", "@worked.bin"}, "", 1, "",
         "worked.bin: the source would replace its own input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(arg.starts_with("@") ? At(arg.substr(1)) : arg);
        }
        const Outcome outcome = RunCli(args, c.stdinText);
        EXPECT_EQ(outcome.code, c.code);
        if (std::string_view(c.name) == "Intel HEX text read as binary") {
            EXPECT_TRUE(outcome.out.starts_with("0000 3A 30\tBNZ 0030" + kEol)) << outcome.out;
        } else if (std::string_view(c.name) == "Intel HEX start address is an entry") {
            // The first byte returns at once; the loop at 8003 is code only
            // because the start record says so.
            EXPECT_NE(outcome.out.find("L8003:    LDI 12H"), std::string::npos) << outcome.out;
            EXPECT_NE(outcome.out.find("BR L8003"), std::string::npos) << outcome.out;
        } else {
            EXPECT_EQ(outcome.out, c.out);
        }
        if (c.errPart.empty()) {
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_NE(outcome.err.find(c.errPart), std::string::npos) << outcome.err;
            EXPECT_TRUE(outcome.err.starts_with("tarnwick-cli: ")) << outcome.err;
        }
    }
}

#ifdef _WIN32
// cmd hands wildcards over as typed: the FILEs they stand for are the names
// they match in their folder, ignoring case and in order ignoring case, the
// folder as typed before each. Option values are not FILEs.
TEST_F(CommandLine, FileWildcardsStandForTheNamesTheyMatch) {
    const std::filesystem::path folder = dir / "w";
    std::filesystem::create_directory(folder);
    for (const char8_t* name : {u8"a.bin", u8"B.bin", u8"ab.bin", u8"caf\u00E9.bin", u8"c.txt"}) {
        WriteText(folder / name, kWorked);
    }
    const std::u8string folderText = folder.u8string();
    const std::string w(folderText.begin(), folderText.end());
    const std::string cafe = "caf\xC3\xA9.bin";
    struct WildcardCase {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    const WildcardCase cases[] = {
        {{"--to-file", w + "/*.bin"}, {w + "/a.bin", w + "/ab.bin", w + "/B.bin", w + "/" + cafe}},
        {{"--to-file", w + "/?.BIN"}, {w + "/a.bin", w + "/B.bin"}},
        {{w + "\\caf?.bin"}, {w + "\\" + cafe}},
        {{"--", w + "/*.txt"}, {w + "/c.txt"}},
        {{"-o", w + "/*.txt", w + "/B*"}, {w + "/B.bin"}},
        {{w + "/*.none"}, {w + "/*.none"}},
        {{w + "*/a.bin"}, {w + "*/a.bin"}},
        {{w + "/a.bin"}, {w + "/a.bin"}},
    };
    for (const WildcardCase& c : cases) {
        SCOPED_TRACE(c.args.back());
        const std::vector<std::string_view> args(c.args.begin(), c.args.end());
        Options options;
        EXPECT_EQ(ParseArguments(args, options).action, ParseOutcome::Action::Run);
        EXPECT_EQ(std::vector<std::string>(options.files.begin(), options.files.end()), c.files);
    }
    Options options;
    const std::vector<std::string_view> output = {"-o", "*.txt", "x.bin"};
    ParseArguments(output, options);
    EXPECT_EQ(options.output, "*.txt");

    const Outcome none = RunCli({w + "/*.none", w + "/a.bin", "--to-file"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "tarnwick-cli: " + w + "/*.none: matches no file\n");
    EXPECT_EQ(ReadBytes(folder / "a.bin-disasm.txt"), kWorkedListing);
}
#endif

// What --report says after the source, a line each: a routine by how many
// places call it (two SEP R7 with a byte after each), the SEP whose register
// no path knew with the info line that would go on, and the branch that
// leaves the loaded bytes.
TEST_F(CommandLine, ReportSaysWhereAnInfoLineWouldHelp) {
    WriteText(dir / "rep.bin", test::FromHex("F8 00 B7 F8 10 A7 D7 41 D7 42 C2 F0 00 D8 00 D0 40 30 0F"));
    const Outcome out = RunCli({"--asm", "--report", At("rep.bin")});
    ASSERT_EQ(out.code, 0) << out.err;
    const std::string lead = "tarnwick-cli: " + At("rep.bin") + ": ";
    EXPECT_EQ(test::SplitLines(out.err, "\n"),
              (std::vector<std::string>{
                  lead + "raw image: 0000-0012 (19 bytes)",
                  lead + "source: 16 of 19 bytes written as instructions (84%), 3 as data",
                  lead + "routine 0010: 2 calls, returns after 1 inline byte",
                  lead + "path ends at the SEP R8 at 000D: the address in R8 is not known; an info line "
                         "'call R8 bytes N' (N: the bytes its routine reads after the call) would go on after it",
                  lead + "path leaves the image for F000 from 000A",
              }));

    // Entries that say nothing of P: OUT after SEX R3, which runs as P from
    // the reset on, may take its byte from the program, and the path stops;
    // after SEX R15 it goes on.
    WriteText(dir / "wait.bin",
              test::FromHex("71 00 F8 00 B3 F8 09 A3 D3 E3 64 80 E2 30 09 E3 65 12 EF 66 7A 30 12"));
    WriteText(dir / "wait.info", "entry 000F\nentry 0012\n");
    const Outcome wait = RunCli({"--asm", "--report", "--info", At("wait.info"), At("wait.bin")});
    ASSERT_EQ(wait.code, 0) << wait.err;
    EXPECT_NE(wait.err.find(": path stops at the OUT at 0010: X is R3 and P is not known, so the byte after is its "
                            "own (P = R3) or the next instruction; an entry line with P= would go on\n"),
              std::string::npos)
        << wait.err;
    EXPECT_EQ(wait.err.find("path stops at the OUT at 0013"), std::string::npos) << wait.err;
}

// --report names every pack applied, how it came and what it gave; a pack
// none of whose entries the image holds is said always, with the origin that
// would hold them; NAME@ADDR applies a pack where its system lies at ADDR.
TEST_F(CommandLine, ReportNamesEveryPackAndHowItCame) {
    WriteText(dir / "pack.info", "expect 0002 7A\nlabel 0000 Start\nentry 0003 Jump\n");
    WriteText(dir / "far.info", "vector 0400 P=3\nlabel 0800 Ram\n");
    WriteText(dir / "user.info", "label 0002 Mine\n");
    WriteText(dir / "moved.bin", test::FromHex("00 00 00 00 F8 12 7A C0 00 00"));
    struct PackCase {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> said;  // each found in standard error
        const char* unsaid;             // found nowhere in it; "" for none
    };
    const std::string pack = At("pack.info");
    const PackCase cases[] = {
        {"a pack by path and the info file",
         {"--system", "@pack.info", "--info", "@user.info", "@worked.bin"},
         {"system " + pack + " applied, as --system asks: 2 names, 1 entry, 0 vectors; the image holds 1 of them",
          "info file " + At("user.info") + " applied, as --info asks: 1 name, 0 entries, 0 vectors"},
         ""},
        {"a pack whose places the image does not hold",
         {"--system", "@far.info", "@worked.bin"},
         {"system " + At("far.info") + ": none of its entries and vectors (0400) lies in the image (0000-0005); "
          "with --origin 0400 the image would hold it"},
         ""},
        {"the same pack at the origin that holds them", {"--origin", "0400", "--system", "@far.info", "@worked.bin"},
         {"system " + At("far.info") + " applied, as --system asks: 1 name, 0 entries, 1 vector; the image holds 1 of them"},
         "none of its"},
        {"a pack applied where its system lies", {"--system", "@pack.info@0004", "@moved.bin"},
         {"system " + pack + "@0004 applied, as --system asks: 2 names, 1 entry, 0 vectors; the image holds 1 of them"},
         "does not apply"},
        {"the same pack where it is not", {"--system", "@pack.info", "@moved.bin"},
         {"system " + pack + " does not apply: the image holds 00 at 0002, where it expects 7A (line 1)"}, ""},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--asm", "--report"};
        for (const std::string& arg : c.args) {
            args.push_back(arg.starts_with("@") ? At(arg.substr(1)) : arg);
        }
        const Outcome out = RunCli(args);
        ASSERT_EQ(out.code, 0) << out.err;
        for (const std::string& said : c.said) {
            EXPECT_NE(out.err.find(said), std::string::npos) << said << "\n" << out.err;
        }
        if (*c.unsaid != '\0') {
            EXPECT_EQ(out.err.find(c.unsaid), std::string::npos) << out.err;
        }
    }
    // Without --report the pack that misses the image is still said; the one that applies is not.
    const Outcome quiet = RunCli({"--asm", "--system", At("far.info"), At("worked.bin")});
    EXPECT_NE(quiet.err.find("none of its entries and vectors"), std::string::npos) << quiet.err;
    EXPECT_EQ(RunCli({"--asm", "--system", At("pack.info"), At("worked.bin")}).err, "");
}

// DBNZ counts its register down: after it the trace does not take the value
// RLDI put there as known, so the SEP through it is no call of that address.
TEST_F(CommandLine, DbnzLeavesItsCounterUnknown) {
    WriteText(dir / "dbnz.bin", test::FromHex("68C70010 68270004 D7 00000000000000 7A7B3010"));
    const Outcome out = RunCli({"--asm", "--report", "--cpu", "1805A", At("dbnz.bin")});
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_NE(out.err.find("path ends at the SEP R7 at 0008"), std::string::npos) << out.err;
    EXPECT_EQ(out.out.find("call L0010 via R7"), std::string::npos) << out.out;
}

// --why: what a byte is, the rule that made it so, and what led there back
// to where code starts; a byte nothing reached says so.
TEST_F(CommandLine, WhySaysWhatLedToAByte) {
    WriteText(dir / "rep.bin", test::FromHex("F8 00 B7 F8 10 A7 D7 41 D7 42 C2 F0 00 D8 00 D0 40 30 0F"));
    const Outcome out = RunCli({"--asm", "--why", "0007", "--why", "000E", "--why", "0011", At("rep.bin")});
    ASSERT_EQ(out.code, 0) << out.err;
    const std::string lead = "tarnwick-cli: " + At("rep.bin") + ": why ";
    EXPECT_EQ(test::SplitLines(out.err, "\n"),
              (std::vector<std::string>{
                  lead + "0007: a byte a call or instruction reads after it: the call at 0006 reads it; 0006: an "
                         "instruction: the instructions from 0000 go straight on to it; 0000: an instruction: code "
                         "starts there (the reset)",
                  lead + "000E: data: no path, table or rule reaches it",
                  lead + "0011: an instruction: the instructions from 0010 go straight on to it; 0010: an "
                         "instruction: code starts there (a routine called by SEP)",
              }));
    EXPECT_EQ(RunCli({"--why", "0007", At("rep.bin")}).code, 2);  // it goes with --asm
}

// The user's code ranges and entries hold over every rule that says
// otherwise of their bytes (fill, an instruction another path reads across
// them, a call's code address or argument), and --report says where one did.
TEST_F(CommandLine, UserLinesHoldOverEveryRule) {
    struct HoldCase {
        const char* name;
        const char* bytes;
        std::string info;               // the info file's text, if any
        std::vector<std::string> args;
        std::vector<std::string> source;  // each found in the source
        const char* why;                  // the address --why asks of, and its answer
        std::string because;
        std::string report;  // the line --report says, after the input's name ("@" the info file's); "" none
    };
    const HoldCase cases[] = {
        {"a code range over two IDLs", "F8 12 30 00 7A 00 00 7B 7A 7B", "code 0004-0009\n", {},
         {"L0004:    REQ", "          IDL                     ; 0005 00", "          IDL                     ; 0006 00",
          "          SEQ                     ; 0009 7B"},
         "0005",
         "0005: an instruction: the instructions from 0004 go straight on to it; 0004: an instruction: code starts "
         "there (a code range of the info file)",
         "@: line 1: code 0004-0009 holds over the fill rule at 0005 (two IDLs or four FF bytes in a row are no code)"},
        {"a code range that declared data interrupts", "7A 7B 7A 7B", "data 0001-0001\ncode 0000-0003\n", {},
         {"          REQ                     ; 0002 7A", "          SEQ                     ; 0003 7B"}, "0002",
         "0002: an instruction: the info file says so (its range from 0000)", ""},
        {"an entry on zero bytes", "00 00 00 00 F8 12 00 00 30 00", "", {"--entry", "0000"},
         {"L0000:    IDL", "          IDL                     ; 0003 00", "          LDI 12H"}, "0000",
         "0000: an instruction: code starts there (an entry)",
         "--entry 0000 holds over the fill rule at 0000-0002 (two IDLs or four FF bytes in a row are no code)"},
        {"an entry inside the reset's first instruction", "F8 7A 30 00", "entry 0001\n", {},
         {"L0001:    REQ", "          BR L0000"}, "0001", "0001: an instruction: code starts there (an entry)",
         "@: line 1: entry 0001 holds over an instruction at 0000 (code starts there (the reset))"},
        {"an entry where a standard call has its routine's address", "D4 7A 7B 30 00", "", {"--entry", "0001"},
         {"L0001:    REQ", "          SEQ"}, "0001", "0001: an instruction: code starts there (an entry)",
         "--entry 0001 holds over a code address at 0001 (the call or table at 0000 holds it)"},
        {"an entry where a call's argument is", "F8 00 A3 D3 7A 7B 30 00", "call R3 bytes 1\nentry 0004\n", {},
         {"L0004:    REQ", "          SEQ"}, "0004",
         "0004: an instruction: the instructions from 0000 go straight on to it; 0000: an instruction: code starts "
         "there (the reset)",
         "@: line 2: entry 0004 holds over an argument at 0004 (the call at 0003 reads it)"},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir / "held.bin", test::FromHex(c.bytes));
        std::vector<std::string> args = {"--asm", "--report", "--why", c.why};
        if (!c.info.empty()) {
            WriteText(dir / "held.info", c.info);
            args.insert(args.end(), {"--info", At("held.info")});
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(At("held.bin"));
        const Outcome outcome = RunCli(args);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        for (const std::string& line : c.source) {
            EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
        }
        const std::string lead = "tarnwick-cli: " + At("held.bin") + ": ";
        const std::vector<std::string> said = test::SplitLines(outcome.err, "\n");
        const std::string report = c.report.starts_with("@") ? At("held.info") + c.report.substr(1) : c.report;
        if (report.empty()) {
            EXPECT_EQ(outcome.err.find("holds over"), std::string::npos) << outcome.err;
        } else {
            EXPECT_EQ(std::count(said.begin(), said.end(), lead + report), 1) << report << "\n" << outcome.err;
        }
        EXPECT_EQ(std::count(said.begin(), said.end(), lead + "why " + c.because), 1) << outcome.err;
    }
}

// A line far longer than the block standard output gathers: LBZ 0000 over
// the whole image gives label L0000 21,845 uses, one cross-reference line of
// about 109 KB.
TEST_F(CommandLine, LinesOfAnyLengthOnStandardOutput) {
    std::string image;
    while (image.size() + 3 <= static_cast<std::size_t>(kMaxImageLength)) {
        image += test::FromHex("C2 00 00");
    }
    WriteText(dir / "lbz.bin", image);
    const Outcome out = RunCli({"--asm", "--xref", At("lbz.bin")});
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(RunCli({"--asm", "--xref", "-o", At("lbz.asm"), At("lbz.bin")}).code, 0);
    EXPECT_EQ(out.out, ReadBytes(dir / "lbz.asm"));
    std::size_t longest = 0;
    for (const std::string& line : test::SplitLines(out.out, kEol)) {
        longest = std::max(longest, line.size());
    }
    EXPECT_GT(longest, 100000u);
}

// An Elf/OS library: its members named, and each listed beside it under a
// name that cannot leave the library's folder.
TEST_F(CommandLine, LibraryMembersListedBesideIt) {
    const std::string program = test::FromHex("20 00 00 02 20 00 7A 7B");  // REQ, SEQ at 2000
    const std::string archive = std::string("prog\0", 5) + test::FromHex("00 00 00 00 08") + program +
                                std::string("../evil\0", 8) + test::FromHex("00 00 00 00 06") + kWorked;
    WriteText(dir / "tools.lbr", archive);

    const Outcome list = RunCli({"--list", At("tools.lbr")});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out, "prog\t8\tElf/OS program: 2000-2001 (2 bytes), start 2000" + kEol +
                            "../evil\t6\traw image: 0000-0005 (6 bytes)" + kEol);

    const Outcome toFile = RunCli({"--to-file", At("tools.lbr")});
    EXPECT_EQ(toFile.code, 0) << toFile.err;
    EXPECT_EQ(ReadBytes(dir / "tools.lbr-prog-disasm.txt"), "2000 7A\t\tREQ\r\n2001 7B\t\tSEQ\r\n");
    EXPECT_EQ(ReadBytes(dir / "tools.lbr-.._evil-disasm.txt"), kWorkedListing);

    EXPECT_EQ(RunCli({"--to-file", "--asm", At("tools.lbr")}).code, 0);
    EXPECT_NE(ReadBytes(dir / "tools.lbr-prog.asm").find("ORG 1FFAH"), std::string::npos);

    const Outcome out = RunCli({At("tools.lbr")});
    EXPECT_EQ(out.code, 1);
    EXPECT_NE(out.err.find("is an Elf/OS library of 2 members: --list names them"), std::string::npos)
        << out.err;

    // What is said of a member names the member.
    WriteText(dir / "empty.lbr", std::string("nothing\0", 8) + test::FromHex("00 00 00 00 00"));
    const Outcome empty = RunCli({"--to-file", At("empty.lbr")});
    EXPECT_EQ(empty.code, 0) << empty.err;
    EXPECT_EQ(empty.err, "tarnwick-cli: " + At("empty.lbr") + ": member nothing: no bytes\n");

    // A member's name reaches the terminal escaped; one byte is one byte.
    const std::string hostile = std::string("a\x1B[31mred\0", 10) + test::FromHex("00 00 00 00 01 7A");
    WriteText(dir / "hostile.lbr", hostile);
    const Outcome escaped = RunCli({"--list", At("hostile.lbr")});
    EXPECT_EQ(escaped.code, 0) << escaped.err;
    EXPECT_EQ(escaped.out, "a\\x1B[31mred\t1\traw image: 0000-0000 (1 byte)" + kEol);

    WriteText(dir / "broken.lbr", archive.substr(0, 12));
    EXPECT_NE(RunCli({"--list", At("broken.lbr")}).err.find("is no Elf/OS library: member 'prog' says it holds 8 bytes"),
              std::string::npos);
}

// A system pack's entry lines name routines of the system; they do not take
// the place of the image's first byte, as the user's own entries do.
TEST_F(CommandLine, PackEntriesLeaveTheFirstByteAnEntry) {
    // A page at 0000: the IDIOT/4 pack's first entries (00EF, 00FE) lie
    // inside it, the monitor's bytes the pack expects (013E on) outside.
    WriteText(dir / "kib.bin", kWorked + std::string(256 - kWorked.size(), '\0'));
    const Outcome packed = RunCli({"--asm", "--system", "idiot4", At("kib.bin")});
    ASSERT_EQ(packed.code, 0) << packed.err;
    EXPECT_NE(packed.out.find("RESET:    LDI 12H"), std::string::npos) << packed.out.substr(0, 400);
    WriteText(dir / "own.info", "entry 8002\n");
    const Outcome named = RunCli({"--asm", "--info", At("own.info"), "--origin", "8000", At("worked.bin")});
    ASSERT_EQ(named.code, 0) << named.err;
    EXPECT_NE(named.out.find("DB 0F8H, 12H"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("L8002:    REQ"), std::string::npos) << named.out;
}

// Every note names the input, whatever the output is called; the report
// counts the bytes loaded, not the span.
TEST_F(CommandLine, ReportNamesTheInputWhateverTheOutput) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--asm", "--report", "-o", At("out.asm"), At("gap.hex")},
          std::vector<std::string>{"--asm", "--report", "--to-file", At("gap.hex")}}) {
        const Outcome outcome = RunCli(args);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        const std::vector<std::string> lines = test::SplitLines(outcome.err, "\n");
        ASSERT_GE(lines.size(), 2u) << outcome.err;
        for (const std::string& line : lines) {
            EXPECT_TRUE(line.starts_with("tarnwick-cli: " + At("gap.hex") + ": ")) << line;
        }
        EXPECT_NE(outcome.err.find("Intel HEX: 8000-8004 (3 bytes in 2 runs)"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("source: 2 of 3 bytes written as instructions"), std::string::npos)
            << outcome.err;
    }
}

// The processor always resets to 0000 with P = X = R0: where the image holds
// 0000, that stays an entry whatever else is named. An image elsewhere keeps
// its first byte as an entry only while none is named.
TEST_F(CommandLine, ResetStaysAnEntryWhereTheImageHoldsAddressZero) {
    // LDI 12H / REQ / BR to itself at the first byte; SEQ / BR to itself at 10.
    const std::string image = test::FromHex("F8 12 7A 30 02") + std::string(11, '\0') + test::FromHex("7B 30 10");
    WriteText(dir / "two.bin", image);
    WriteText(dir / "off.info", "reset off\nentry 0010\n");
    struct ResetCase {
        const char* name;
        std::vector<std::string> args;
        std::string first;  // the first byte as the source writes it
        bool second;        // whether the code 10 bytes on is traced
    };
    const ResetCase cases[] = {
        {"nothing named", {}, "L0000:    LDI 12H", false},
        {"an entry named", {"--entry", "0010"}, "L0000:    LDI 12H", true},
        {"reset off", {"--info", At("off.info")}, "DB 0F8H, 12H", true},
        {"elsewhere, nothing named", {"--origin", "8000"}, "L8000:    LDI 12H", false},
        {"elsewhere, an entry named", {"--origin", "8000", "--entry", "8010"}, "DB 0F8H, 12H", true},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--asm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(At("two.bin"));
        const Outcome outcome = RunCli(args);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(c.first), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("0:    SEQ") != std::string::npos, c.second) << outcome.out;
    }
}

// A pack that says which bytes its system holds names only an image that
// holds them there, or that does not load those addresses at all.
TEST_F(CommandLine, PackAppliesOnlyToTheSystemItDescribes) {
    std::string other(0x200, '\0');
    WriteText(dir / "other.bin", other);
    const Outcome refused = RunCli({"--asm", "--system", "idiot4", At("other.bin")});
    EXPECT_EQ(refused.code, 0) << refused.err;
    EXPECT_NE(refused.err.find("other.bin: system idiot4 does not apply: the image holds 00 00 00 00 00 00 00 00 at "
                               "013E, where it expects 83 C8 F8 00 AF F8 80 BF (line"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out.find("RESET"), std::string::npos);

    // The monitor's own bytes where it expects them: the pack names the image.
    const std::string read = test::FromHex("83 C8 F8 00 AF F8 80 BF");
    const std::string type = test::FromHex("9F AD FB 0A 3A BE F8 5B");
    std::string monitor = other;
    monitor.replace(0x13E, read.size(), read);
    monitor.replace(0x1A4, type.size(), type);
    WriteText(dir / "monitor.bin", monitor);
    const Outcome applied = RunCli({"--asm", "--system", "idiot4", At("monitor.bin")});
    EXPECT_EQ(applied.code, 0) << applied.err;
    EXPECT_EQ(applied.err, "");
    EXPECT_NE(applied.out.find("READ:"), std::string::npos);
}

// Elf/OS runs a program as it calls a routine (P = R3, X = R2) and the
// program calls the kernel through the standard call: both hold for any
// Elf/OS program file, with no option.
TEST_F(CommandLine, ElfOsProgramRunsAsElfOsRunsIt) {
    // GHI R3 / PHI R0 / PHI R1 (a display's DMA pointer and interrupt
    // routine), CALL o_inmsg with its text, RETURN.
    const std::string program = test::FromHex("93 B0 B1 D4 03 4B") + std::string("Hi!\0", 4) + test::FromHex("D5");
    const std::string header = test::FromHex("20 00 00") + std::string(1, static_cast<char>(program.size())) +
                               test::FromHex("20 00");
    WriteText(dir / "hello.elfos", header + program);
    const Outcome outcome = RunCli({"--asm", "--report", At("hello.elfos")});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("          PHI R1                  ; 2002 B1"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("DW o_inmsg"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("DB \"Hi!\", 00H"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("          SEP R5"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("hello.elfos: system elfos applied, as to every Elf/OS program"), std::string::npos)
        << outcome.err;

    const Outcome without = RunCli({"--asm", "--report", "--system", "none", At("hello.elfos")});
    ASSERT_EQ(without.code, 0) << without.err;
    EXPECT_EQ(without.out.find("o_inmsg"), std::string::npos) << without.out;
    EXPECT_EQ(without.err.find("system elfos applied"), std::string::npos) << without.err;
}

// An Elf/OS program's header may count storage past the end of its file,
// as its author's build writes it: the file's bytes are read and traced, the
// report says how much is storage, and the header's length stays as it is.
// A header the file cannot be is still refused.
TEST_F(CommandLine, ElfOsProgramWithStoragePastItsFile) {
    // LDI 41H / STR R15 / SEP R5, and 60 bytes of storage after them.
    struct StorageCase {
        const char* name;
        const char* bytes;
        int code;
        std::string out;  // found in standard output, "" for none
        std::string err;  // found in standard error
    };
    const StorageCase cases[] = {
        {"storage past the file", "20 00 00 40 20 00 F8 41 5F D5", 0,
         "ElfosLength: DW 0040H             ; 1FFC 00 40  bytes of program and 60 of storage past the file's end\n"
         "ElfosStart: DW L2000              ; 1FFE 20 00  start address\n\n"
         "          ORG 2000H\n\n"
         "; L2000: an entry\n"
         "L2000:    LDI 41H                 ; 2000 F8 41\n",
         "Elf/OS program: 2000-2003 (4 bytes), start 2000; header says 64 bytes; the file holds 4; "
         "60 bytes of storage past its end"},
        {"a start in that storage", "20 00 00 40 20 10 F8 41 5F D5", 1, "",
         "is no Elf/OS program: its start address 2010 lies past the file's end, in the storage its header "
         "counts (2004-203F)"},
        {"more bytes than the header counts", "20 00 00 02 20 00 F8 41 5F D5", 1, "",
         "is no Elf/OS program: its header says 2 bytes follow, but 4 do"},
    };
    for (const StorageCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir / "store.elfos", test::FromHex(c.bytes));
        const Outcome outcome = RunCli({"--asm", "--report", At("store.elfos")});
        EXPECT_EQ(outcome.code, c.code) << outcome.err;
        std::string expected;  // in the system's line ends
        for (const char ch : c.out) {
            expected += ch == '\n' ? kEol : std::string(1, ch);
        }
        EXPECT_NE(outcome.out.find(expected), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.err.find(At("store.elfos") + ": " + c.err), std::string::npos) << outcome.err;
    }
}

// A Studio II cartridge file puts its blocks at the pages its header names;
// the console's BIOS starts the game at the address in its first two bytes.
TEST_F(CommandLine, StudioTwoCartridgeTracedFromWhereTheConsoleStartsIt) {
    std::string header(256, '\0');
    header.replace(0, 4, "RCA2");
    header[4] = 3;     // the header and two blocks
    header[5] = 1;
    header[64] = 0x04;  // 0400-04FF
    header[65] = 0x06;  // 0600-06FF
    std::string low(256, '\0');
    low.replace(0, 2, test::FromHex("06 10"));  // run the machine code at 0610
    std::string high(256, '\0');
    high.replace(0x10, 3, test::FromHex("7A 30 10"));  // REQ / BR to itself
    WriteText(dir / "game.st2", header + low + high);
    const Outcome outcome = RunCli({"--asm", "--report", At("game.st2")});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("          ORG 0400H"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("          DW L0610                ; 0400 06 10"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("L0610:    REQ"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("Studio II cartridge: 0400-06FF (512 bytes in 2 runs)"), std::string::npos)
        << outcome.err;

    // The same cartridge as a raw image, told its system.
    WriteText(dir / "game.bin", low + std::string(256, '\0') + high);
    const Outcome raw = RunCli({"--asm", "--origin", "0400", "--system", "studio2", At("game.bin")});
    ASSERT_EQ(raw.code, 0) << raw.err;
    EXPECT_NE(raw.out.find("L0610:    REQ"), std::string::npos) << raw.out;
}

// An instruction cut off by the end of the loaded bytes is written as bytes,
// says so, and counts as data.
TEST_F(CommandLine, CutOffInstructionInTheSource) {
    const Outcome outcome = RunCli({"--asm", At("cut.bin")});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("DB 0C0H                 ; 0001 C0  LBR #0000, cut off by the end of the loaded bytes"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("; 1 of 2 bytes is instructions (50%), 1 is data"), std::string::npos) << outcome.out;
}

TEST_F(CommandLine, IntelHexUpToTheWholeAddressSpace) {
    // Records at both ends: two lines, no gap listed between them.
    const std::string low = ToIntelHex("\x7A", 0x0000);
    const std::string withoutEnd = low.substr(0, low.find(":00000001FF"));
    WriteText(dir / "ends.hex", withoutEnd + ToIntelHex("\x7B", 0xFF00));
    const Outcome ends = RunCli({At("ends.hex")});
    EXPECT_EQ(ends.code, 0) << ends.err;
    EXPECT_EQ(ends.out, "0000 7A\t\tREQ" + kEol + "FF00 7B\t\tSEQ" + kEol);

    // All 65,536 bytes: more than a raw file may hold, but a HEX file may.
    WriteText(dir / "full.hex", ToIntelHex(std::string(0x10000, '\x7A'), 0));
    const Outcome full = RunCli({"--lf", At("full.hex")});
    EXPECT_EQ(full.code, 0) << full.err;
    const std::vector<std::string> lines = test::SplitLines(full.out, "\n");
    ASSERT_EQ(lines.size(), 0x10000u);
    EXPECT_EQ(lines.front(), "0000 7A\t\tREQ");
    EXPECT_EQ(lines.back(), "FFFF 7A\t\tREQ");

    // A long branch on the last address is cut off by the end of memory.
    WriteText(dir / "top.hex", ToIntelHex("\xC0", 0xFFFF));
    EXPECT_EQ(RunCli({At("top.hex")}).out,
              "FFFF C0 00 00 LBR #0000\t; cut off: last loaded byte at FFFF" + kEol);
}

TEST_F(CommandLine, SeveralFilesToFileEachOnItsOwn) {
    WriteText(dir / "long.bin", test::FromHex("C0 12 34"));
    WriteText(dir / "short.bin", test::FromHex("C0"));
    const Outcome outcome = RunCli(
        {"--to-file", At("long.bin"), At("missing.bin"), At("short.bin"), At("worked.bin")});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "tarnwick-cli: " + At("missing.bin") +
                               ": cannot open: No such file or directory\n");
    EXPECT_EQ(ReadBytes(dir / "long.bin-disasm.txt"), "0000 C0 12 34 LBR #1234\r\n");
    // No byte of the longer file shows through.
    EXPECT_EQ(ReadBytes(dir / "short.bin-disasm.txt"), "0000 C0 00 00 LBR #0000\r\n");
    EXPECT_EQ(ReadBytes(dir / "worked.bin-disasm.txt"), kWorkedListing);

    // With --asm, the source goes beside each input as FILE.asm.
    EXPECT_EQ(RunCli({"--to-file", "--asm", At("worked.bin")}).code, 0);
    EXPECT_TRUE(ReadBytes(dir / "worked.bin.asm")
                    .ends_with("LBR L0000               ; 0003 C0 00 00\r\n\r\n"
                               "; 6 of 6 bytes are instructions (100%), 0 are data\r\n"));
}

TEST_F(CommandLine, OutputPath) {
    const Outcome written = RunCli({"-o", At("listing.txt"), At("worked.bin")});
    EXPECT_EQ(written.code, 0);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(ReadBytes(dir / "listing.txt"), kWorkedOut);

    const Outcome dash = RunCli({"--output", "-", At("worked.bin")});
    EXPECT_EQ(dash.out, kWorkedOut);

    // The last short option of a bundle takes the rest, or the next argument.
    const std::string withRemarks = SystemLines(test::kWorkedListingWithRemarks);
    EXPECT_EQ(RunCli({"-ro", At("bundle.txt"), At("worked.bin")}).code, 0);
    EXPECT_EQ(ReadBytes(dir / "bundle.txt"), withRemarks);
    EXPECT_EQ(RunCli({"-ro" + At("attached.txt"), At("worked.bin")}).code, 0);
    EXPECT_EQ(ReadBytes(dir / "attached.txt"), withRemarks);

    const Outcome self = RunCli({"-o" + At("worked.bin"), At("worked.bin")});
    EXPECT_EQ(self.code, 1);
    EXPECT_NE(self.err.find("would replace its own input"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "worked.bin"), kWorked);

    const Outcome folder = RunCli({"-o", dir.Path().string(), At("worked.bin")});
    EXPECT_EQ(folder.code, 1);
    EXPECT_NE(folder.err.find("cannot create: Is a directory"), std::string::npos);
}

TEST_F(CommandLine, CorpusImageSameThroughIntelHexSRecordsAndBinary) {
    const auto image = test::CorpusFile("elf2kmon.bin");
    if (image.empty()) {
        GTEST_SKIP() << "sample images not found";
    }
    WriteText(dir / "elf2kmon.hex", ToIntelHex(ReadBytes(image), 0x8000));
    const Outcome binary = RunCli({"--crlf", "-r", "--origin", "8000", image.string()});
    const Outcome hex = RunCli({"--crlf", "-r", At("elf2kmon.hex")});
    ASSERT_EQ(binary.code, 0) << binary.err;
    ASSERT_EQ(hex.code, 0) << hex.err;
    EXPECT_EQ(hex.out, binary.out);
    WriteText(dir / "elf2kmon.s19", ToSRecords(ReadBytes(image), 0x8000));
    const Outcome records = RunCli({"--crlf", "-r", At("elf2kmon.s19")});
    ASSERT_EQ(records.code, 0) << records.err;
    EXPECT_EQ(records.out, binary.out);
    // The image starts with its long-branch vectors.
    EXPECT_TRUE(binary.out.starts_with("8000 C0 ")) << binary.out.substr(0, 80);

    // The last instruction runs past the image: standard output says so.
    const std::string mark = "\t; cut off: last loaded byte at 9FFF\r\n";
    ASSERT_TRUE(binary.out.ends_with(mark)) << binary.out.substr(binary.out.size() - 120);

    // --to-file writes the window's listing: standard output with CR LF, no mark.
    std::filesystem::copy_file(image, dir / "copy.bin");
    EXPECT_EQ(RunCli({"--to-file", "-r", "--origin", "8000", At("copy.bin")}).code, 0);
    EXPECT_EQ(ReadBytes(dir / "copy.bin-disasm.txt"),
              binary.out.substr(0, binary.out.size() - mark.size()) + "\r\n");
}

TEST(CommandLineHelp, DocumentsEveryOption) {
    const Outcome help = RunCli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--remarks", "--to-file", "--output", "--origin", "--format",
                               "--fill", "--cpu", "--asm", "--entry", "--info", "--system", "--xref",
                               "--report", "--list", "--lf",
                               "--crlf", "--help", "--version", "--"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(RunCli({"-h"}).out, help.out);
    // Its lines end the system's way, as standard output's always do.
    std::string text;
    for (const std::string& line : test::SplitLines(help.out, kEol)) {
        text += line;
    }
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(help.out.ends_with("usage error." + kEol));
}

// The manual page names every option the help names, so the two cannot drift apart.
// The info file's directives come from one table; the manual page and the
// README each give every one of them.
TEST(CommandLineHelp, ManualPageAndReadmeGiveEveryInfoDirective) {
    const std::string page = test::ReadBytes(std::filesystem::path(TARNWICK_MAN_DIR) / "tarnwick-cli.1");
    const std::size_t from = page.find(".SH INFO FILE");
    ASSERT_NE(from, std::string::npos);
    const std::string section = page.substr(from, page.find(".SH ", from + 1) - from);
    const std::string readme = test::ReadBytes(TARNWICK_README);
    for (const InfoDirective& directive : InfoDirectives()) {
        SCOPED_TRACE(directive.name);
        EXPECT_NE(section.find(std::string(directive.name) + " "), std::string::npos);
        EXPECT_NE(readme.find("| `" + std::string(directive.name) + " "), std::string::npos);
    }
    EXPECT_FALSE(InfoDirectives().empty());
}

// The option table is what the parser, the help and the completion are made
// from; the README's table of options gives each of its options.
TEST(CommandLineHelp, ReadmeTableHasEveryOptionOfTheTable) {
    const std::string readme = test::ReadBytes(TARNWICK_README);
    for (const OptionSpec& spec : OptionTable()) {
        const std::string option = "`--" + std::string(spec.longName);
        const std::size_t at = readme.find("\n| " + option);
        const std::size_t paired = readme.find(", " + option);  // "`--lf`, `--crlf`"
        EXPECT_TRUE(at != std::string::npos || paired != std::string::npos) << option;
        EXPECT_NE(HelpText().find("--" + std::string(spec.longName)), std::string::npos) << option;
    }
}

TEST(CommandLineHelp, ManualPageHasEveryOptionOfTheHelp) {
    std::string page = test::ReadBytes(std::filesystem::path(TARNWICK_MAN_DIR) / "tarnwick-cli.1");
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
        page.erase(at, 1);
    }
    const std::string help = RunCli({"--help"}).out;
    int options = 0;
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-')) {
            ++end;
        }
        const std::string option = help.substr(at, end - at);
        EXPECT_NE(page.find(option), std::string::npos) << option;
        ++options;
    }
    EXPECT_GT(options, 15);
}

}  // namespace
}  // namespace tarnwick::cli
