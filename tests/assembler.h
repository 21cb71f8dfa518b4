// The assemblers (asm80, Asm/02), run on source text in a folder of the
// test's own, and the command line run in process for that source.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "isa/byte_image.h"
#include "test_support.h"

namespace tarnwick::test {

struct Assembled {
    bool ok = false;
    std::string log;                 // what asm80 said, for failures
    std::unique_ptr<ByteImage> image = std::make_unique<ByteImage>();
    std::uint16_t origin = 0;        // the lowest address assembled
    std::vector<ImageRun> runs;      // relative to origin
    std::string listing;             // asm80's .lst
};

// The asm80 program the build was configured with; empty when there is none.
std::string Asm80Program();

// Asm/02, built once a test program from its sources beside the checkout
// (../shared/third_party/asm02, never copied into the project); empty where
// they are missing or do not build, with why in reason.
std::string Asm02Program(std::string* reason = nullptr);

enum class Assembler { Asm80, Asm02 };

// Assembles source as NAME.a80 (asm80 -m CDP1802) or NAME.asm (asm02 -i) in
// dir and reads back the Intel HEX it writes.
Assembled Assemble(const std::string& source, const TempDir& dir, const std::string& name,
                   Assembler assembler = Assembler::Asm80);

// Runs the command line in process with args: what it wrote to standard
// output, or to standard error where it failed; code is its exit code.
std::string RunToText(const std::vector<std::string>& args, int& code);

}  // namespace tarnwick::test
