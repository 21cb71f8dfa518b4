// How the source reads: one small image for each rule of its layout, the
// lines the rule gives checked as they stand (and the ones it replaces
// checked absent).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assembler.h"
#include "command_line.h"
#include "test_support.h"

namespace tarnwick {
namespace {

// Each of lines stands in the source as a line of its own, and none of absent anywhere.
void ExpectLines(const std::string& source, const std::vector<std::string>& lines,
                 const std::vector<std::string>& absent) {
    const std::vector<std::string> all = test::SplitLines(source, "\n");
    for (const std::string& line : lines) {
        EXPECT_NE(std::find(all.begin(), all.end(), line), all.end()) << line << "\nin\n" << source;
    }
    for (const std::string& text : absent) {
        EXPECT_EQ(source.find(text), std::string::npos) << text << "\nin\n" << source;
    }
}

struct ReadabilityCase {
    const char* rule;
    const char* bytes;  // hexadecimal, at 0000
    std::vector<std::string> options;
    std::vector<std::string> lines;   // each must stand in the source as a line of its own
    std::vector<std::string> absent;  // and none of these anywhere
};

TEST(SourceReadability, EachRuleAsItReads) {
    const ReadabilityCase cases[] = {
        {"strings end their line where they end",
         "3020 48656C6C6F2C20776F726C6400 4279650D0A00 0000000000000000000000 7A3020", {},
         {"          DB \"Hello, world\", 00H  ; 0002 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 00",
          "          DB \"Bye\", 0DH, 0AH, 00H ; 000F 42 79 65 0D 0A 00"},
         {}},
        {"a terminal's text is text: an escape sequence and the bell in a string", "300C 1B5B324A074869 00 0000 7A300C",
         {},
         {"          DB 1BH, \"[2J\", 07H, \"Hi\", 00H ; 0002 1B 5B 32 4A 07 48 69 00"},
         {"DB 1BH, 5BH"}},
        {"short printable runs in data stay numbers; a keyword ends with bit 7; fill is one line, and the code "
         "after it keeps its address",
         "3020 42734273FE01 474F5355C2 00000000000000000000000000000000000000 7A3020", {},
         {"          DB 42H, 73H, 42H, 73H, 0FEH, 01H ; 0002 42 73 42 73 FE 01",
          "          DB \"GOSU\", \"B\"+80H      ; 0008 47 4F 53 55 C2",
          "          DS L0000+0020H-$, 00H   ; 000D 19 bytes of 00"},
         {"\"BsBs\""}},
        {"a short keyword beside a long one of its table is text too",
         "300B 474F5355C2 01 4C45D4 7A300B", {},
         {"          DB \"GOSU\", \"B\"+80H      ; 0002 47 4F 53 55 C2",
          "          DB \"LE\", \"T\"+80H        ; 0008 4C 45 D4"},
         {}},
        {"a text longer than a line breaks after a word",
         "3027 436F707972696768742028432920323032342053706172652054696D652047697A6D6F73 00 7A3027",
         {"--syntax", "asm02"},
         {"          DB \"Copyright (C) 2024 Spare Time \" ; 0002 43 6F 70 79 72 69 67 68 74 20 28 43 29 20 32 30 32 34 "
          "20 53 70 61 72 65 20 54 69 6D 65 20",
          "          DB \"Gizmos\", 00H        ; 0020 47 69 7A 6D 6F 73 00"},
         {"Gi\""}},
        {"Asm/02 has no fill with a value: fill stays bytes",
         "3020 FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF 7A3020", {"--syntax", "asm02"},
         {"          DB 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, 0FFH, "
          "0FFH ; 0010 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
         {"DS "}},
        {"a call says where it goes and what it reads; its inline byte is a number; no label after it",
         "F800B7F810A7 D724 D726 7A 300B 0000 D0 40 300F", {"--xref"},
         {"          SEP R7                  ; 0006 D7  call L0010 via R7, 1 inline byte",
          "          DB 24H                  ; 0007 24  inline byte of the call at 0006",
          "          SEP R7                  ; 0008 D7  call L0010 via R7, 1 inline byte",
          "; L0000     0000  (the reset)", "; L0010     0010  used at 0000 0003",
          "; L0010: called from 2 places (0006, 0008); returns after 1 inline byte"},
         {"\"$\"", "L0008:", "(not used)", "1 inline byte, returns"}},
        {"the bytes a call reads after it stay one row where a row of 16 would start",
         "F800B7F820A7 C4C4C4C4C4C4 D7 0102030405 7A 3013 0000000000000000000000 4040404040D0", {},
         {"          DB 01H, 02H, 03H, 04H, 05H ; 000D 01 02 03 04 05  inline bytes of the call at 000C"},
         {}},
        {"a pack's ports by name, where the assembler takes a name for a port",
         "69 61 7A 3003", {"--syntax", "asm02", "--system", "pixie"},
         {"Display:  EQU 1                   ; port", "L0000:    INP Display             ; 0000 69",
          "          OUT Display             ; 0001 61"},
         {"HexDisplay"}},
        {"a letter after a call is a character, a count stays a number",
         "F800B7F810A7 D749 D726 7A 300B 0000 D0 40 300F", {},
         {"          DB 'I'                  ; 0007 49  inline byte of the call at 0006",
          "          DB 26H                  ; 0009 26  inline byte of the call at 0008"},
         {}},
        {"a routine's header says which registers it changes, not its own program counter or its caller's",
         "F800B7F810A7 D7 7A 3008 000000000000 F805AD 1F D0", {},
         {"; L0010: called from 1 place (0006); returns right after the call; changes R13, R15"},
         {"changes R0", "changes R7"}},
        {"a routine of the standard call changes what it changes, not the stack it pushes to and pops from",
         "7100F800B3F815A3F800B4F824A4F800B5F834A5D3D4001A30158773F805AD60F0A7D5D3E29673867393B683A646B346A330"
         "23D396B386A3E21272A6F0B63033",
         {},
         {"; L001A: called from 1 place (0015); returns right after the call; changes R7, R13"},
         {"changes R2"}},
        {"a routine re-entered through the branch after its return is named as the routine, with its header",
         "F800B7F812A7 D7 D7 7A 3009 0000000000 7B D0 3010", {},
         {"          SEP R7                  ; 0006 D7  call L0010 via R7",
          "; L0010: called from 2 places (0006, 0007); returns right after the call"},
         {"call L0012"}},
        // An address built by LDI and then used as one is written as its label.
        {"the halves of a SEP's target, in each syntax", "F800B7F810A7 D7 7A 300B 0000 0000 D0 D0", {},
         {"L0000:    LDI >L0010              ; 0000 F8 00", "          LDI <L0010              ; 0003 F8 10"},
         {"LDI 10H"}},
        {"the same for Asm/02", "F800B7F810A7 D7 7A 300B 0000 0000 D0 D0", {"--syntax", "asm02"},
         {"L0000:    LDI HIGH L0010          ; 0000 F8 00", "          LDI LOW L0010           ; 0003 F8 10"},
         {}},
        {"a pointer read through, the low half first, data at the target", "F80DA5F800B5 45 7A 300A 000000 414243", {},
         {"L0000:    LDI <L000D              ; 0000 F8 0D", "          LDI >L000D              ; 0003 F8 00",
          "L000D:    DB 41H, 42H, 43H        ; 000D 41 42 43"},
         {}},
        {"a pointer through X after SEX, copied through D from another register",
         "F800B9F80EA9 99B8 89A8 E8 64 300C 00 33", {},
         {"L0000:    LDI >L000E              ; 0000 F8 00", "          LDI <L000E              ; 0003 F8 0E"},
         {}},
        {"the stack, outside the image, is named by an EQU", "F87FB2F8FFA2 E2 73 3008", {},
         {"L7FFF:    EQU 7FFFH", "L0000:    LDI >L7FFF              ; 0000 F8 7F"},
         {}},
        {"a pointer passed to a routine that reads through it",
         "F800BFF830AF F800B7F820A7 D7 7A 300E 00000000000000000000000000000000 4FD0 "
         "0000000000000000000000000000 4142", {},
         {"L0000:    LDI >L0030              ; 0000 F8 00", "          LDI <L0030              ; 0003 F8 30",
          "          LDI >L0020              ; 0006 F8 00"},
         {}},
        {"a table's base with an index added to its low half",
         "F810AD F800BD 8D FC02 AD 4D 7A 300C 0000 414243", {},
         {"L0000:    LDI <L0010              ; 0000 F8 10", "          LDI >L0010              ; 0003 F8 00"},
         {}},
        {"the page of a table the low half indexes", "F800BD 8AAD 4D 7A 3007", {},
         {"L0000:    LDI >L0000              ; 0000 F8 00"},
         {}},
        {"what a routine leaves in D is not a base computed before the call",
         "F800B7F820A7 F800 FC01 D7 BD 4D 7A 300E 00000000000000000000000000000000 D0", {},
         {"          LDI 00H                 ; 0006 F8 00"},
         {"LDI >L0000"}},
        {"a thin call: the low byte of where it goes back to, which a branch's routine puts in P, is that label",
         "F804 300C 7B F809 300C 7A 3000 AE 8E A0", {},
         {"L0000:    LDI <L0004              ; 0000 F8 04", "L0004:    SEQ                     ; 0004 7B",
          "          LDI <L0009              ; 0005 F8 09", "L0009:    REQ                     ; 0009 7A"},
         {"LDI 04H", "LDI 09H"}},
        {"a link loaded before a jump out of the image, where the trace saw the jump come back, is that label",
         "F80AA6F800B6C0F000 00 7A300A", {},
         {"L0000:    LDI <L000A              ; 0000 F8 0A", "          LDI >L000A              ; 0003 F8 00"},
         {"LDI 0AH"}},
        {"a value that is only counted with stays a number", "F800BCF810AC 2C 9C 3A06 7A 300C", {},
         {"L0000:    LDI 00H                 ; 0000 F8 00", "          LDI 10H                 ; 0003 F8 10"},
         {"LDI <", "LDI >"}},
        {"a half overwritten before the use stays a number", "F800B7F810A7 89A7 47 7A 300B 00", {},
         {"          LDI 10H                 ; 0003 F8 10"},
         {"<L0010"}},
        {"cycles: each instruction's, and a routine's that runs straight to its return",
         "F800B7F810A7 D724 7A 3009 0000000000 40D0", {"--cycles"},
         {"          SEP R7                  ; 0006 D7  2 cycles  call L0010 via R7, 1 inline byte",
          "L0009:    BR L0009                ; 0009 30 09  2 cycles",
          "; Machine cycles of the routines called that run straight through to their return:", "; L0010 4"},
         {}},
        {"the byte RET or DIS takes X and P from", "7123", {},
         {"          DB 23H                  ; 0001 23  X=2, P=3"}, {}},
        {"data rows start at multiples of 16", "C00018 112200445566778899AABBCCDDEEFF0011223344 7A3018", {},
         {"          DB 11H, 22H, 00H, 44H, 55H, 66H, 77H, 88H, 99H, 0AAH, 0BBH, 0CCH, 0DDH ; 0003 11 22 00 44 55 66 "
          "77 88 99 AA BB CC DD",
          "          DB 0EEH, 0FFH, 00H, 11H, 22H, 33H, 44H, 7AH ; 0010 EE FF 00 11 22 33 44 7A"},
         {}},
        {"a vector that leaves the image is an instruction, and vectors say so",
         "C00010C00011C0F000C00012C00013 00 7A7B7A3013", {"--xref"},
         {"L0006:    LBR 0F000H              ; 0006 C0 F0 00", "; L0003     0003  (a vector)"},
         {"DB 0C0H"}},
    };
    for (const ReadabilityCase& c : cases) {
        SCOPED_TRACE(c.rule);
        test::TempDir dir;
        test::WriteText(dir / "image.bin", test::FromHex(c.bytes));
        std::vector<std::string> args = {"--asm", "--lf"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((dir / "image.bin").string());
        int code = 0;
        const std::string source = test::RunToText(args, code);
        ASSERT_EQ(code, cli::kSuccess) << source;
        ExpectLines(source, c.lines, c.absent);
    }
}

// Names for what is no address, from the info file: each case's source
// reads as the lines say, and assembles back to the image's bytes with the
// assembler it is written for (where that assembler is here).
struct NamingCase {
    const char* rule;
    const char* bytes;
    const char* info;
    test::Assembler assembler;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
};

TEST(SourceReadability, InfoFileNamesWhatIsNoAddress) {
    using enum test::Assembler;
    // LDI 41H; OUT 4 with X = P and the byte it puts out; RF = 0010, a pointer line's words at 0010.
    const char* image = "F841 64 7A F800BF F810AF 300A 0000 0000 000C 000E";
    const NamingCase cases[] = {
        {"a constant names an immediate operand; a port is named where the assembler takes it", image,
         "equ LetterA 41\nport 4 VDP_DATA\noperand 0000 symbol LetterA\n", Asm02,
         {"LetterA:  EQU 41H", "VDP_DATA: EQU 4                   ; port", "L0000:    LDI LetterA             ; 0000 F8 41",
          "          OUT VDP_DATA            ; 0002 64"},
         {}},
        {"asm80 takes no name for a port: the comment gives it", image, "port 4 VDP_DATA\n", Asm80,
         {"          OUT 4                   ; 0002 64  VDP_DATA"}, {"VDP_DATA:"}},
        {"pointer words are labels of what they point at, and no entries", image, "pointer 0010-0013\n", Asm80,
         {"          DW L000C                ; 0010 00 0C", "          DW L000E                ; 0012 00 0E",
          "L000C:    DB 00H, 00H             ; 000C 00 00"},
         {"DB 00H, 0CH"}},
        {"character, decimal and binary operands", "F841 F80A F8A5 7A 3007", 
         "operand 0000 char\noperand 0002 decimal\noperand 0004 binary\n", Asm02,
         {"L0000:    LDI 'A'                 ; 0000 F8 41", "          LDI 10                  ; 0002 F8 0A",
          "          LDI %10100101           ; 0004 F8 A5"},
         {}},
        {"binary as asm80 writes it", "F8A5 7A 3003", "operand 0000 binary\n", Asm80,
         {"L0000:    LDI 10100101B           ; 0000 F8 A5"}, {}},
        {"the high and low byte of a label", "F800 F808 7A 3005 0000 00", "operand 0000 high Here\noperand 0002 low Here\n"
         "label 0008 Here\n", Asm80,
         {"L0000:    LDI >Here               ; 0000 F8 00", "          LDI <Here               ; 0002 F8 08"},
         {}},
        {"a routine outside the image that takes an address: what its caller loads is a label",
         "F80CAF F800BF D40333 7A 300A 486900", "callreg 4\ntakes 0333 RF\n", Asm80,
         {"L0000:    LDI <L000C              ; 0000 F8 0C", "          LDI >L000C              ; 0003 F8 00"}, {}},
        {"without the takes line the same load stays numbers", "F80CAF F800BF D40333 7A 300A 486900", "callreg 4\n",
         Asm80, {"L0000:    LDI 0CH                 ; 0000 F8 0C"}, {"LDI <"}},
        {"a format that does not fit the byte leaves the number", "F841 7A 3003", "equ Other 42\noperand 0000 symbol Other\n",
         Asm80, {"L0000:    LDI 41H                 ; 0000 F8 41"}, {"LDI Other"}},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.rule);
        test::TempDir dir;
        const std::string bytes = test::FromHex(c.bytes);
        test::WriteText(dir / "image.bin", bytes);
        test::WriteText(dir / "image.info", c.info);
        const std::vector<std::string> args = {"--asm", "--lf", "--syntax", c.assembler == Asm02 ? "asm02" : "asm80",
                                               "--info", (dir / "image.info").string(), (dir / "image.bin").string()};
        int code = 0;
        const std::string source = test::RunToText(args, code);
        ASSERT_EQ(code, cli::kSuccess) << source;
        ExpectLines(source, c.lines, c.absent);
        if ((c.assembler == Asm02 ? test::Asm02Program() : test::Asm80Program()).empty()) {
            continue;  // the round trips of tests/source_round_trip_test.cpp say why they skip
        }
        const test::Assembled back = test::Assemble(source, dir, "back", c.assembler);
        ASSERT_TRUE(back.ok) << back.log << "\n" << source;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.image->data()), bytes.size()), bytes);
    }
}

}  // namespace
}  // namespace tarnwick
