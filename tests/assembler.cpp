#include "assembler.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "command_line.h"
#include "load/intel_hex.h"

namespace tarnwick::test {

std::string RunToText(const std::vector<std::string>& args, int& code) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::istringstream in;
    cli::StringChannel out;
    cli::StringChannel err;
    code = cli::RunCommandLine(views, in, out, err);
    return code == cli::kSuccess ? out.text : err.text;
}

std::string Asm80Program() {
    return TARNWICK_ASM80;
}

std::string Asm02Program(std::string* reason) {
    struct Built {
        std::string program;
        std::string reason;
    };
    static const Built built = [] {
        const std::filesystem::path sources = TARNWICK_ASM02_SOURCES;
        if (!std::filesystem::exists(sources / "asm.c")) {
            return Built{{}, "the Asm/02 sources are not at " + sources.string()};
        }
        // A folder of this process's own, kept for its lifetime.
        static const TempDir folder;
        const std::filesystem::path program = folder / "asm02";
        const std::string command = "cc -std=c99 -O1 -w -o \"" + program.string() + "\" \"" +
                                    (sources / "asm.c").string() + "\" \"" + (sources / "mmap.c").string() +
                                    "\" > \"" + (folder / "build.log").string() + "\" 2>&1";
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(program)) {
            return Built{{}, "Asm/02 did not build: " + ReadBytes(folder / "build.log")};
        }
        return Built{program.string(), {}};
    }();
    if (reason != nullptr) {
        *reason = built.reason;
    }
    return built.program;
}

Assembled Assemble(const std::string& source, const TempDir& dir, const std::string& name, Assembler assembler) {
    Assembled result;
    const bool asm02 = assembler == Assembler::Asm02;
    const std::string file = name + (asm02 ? ".asm" : ".a80");
    WriteText(dir / file, source);
    const std::string program = asm02 ? Asm02Program() : Asm80Program();
    const std::string command = "cd \"" + dir.Path().string() + "\" && \"" + program + "\"" +
                                (asm02 ? " -i " : " -m CDP1802 ") + file + " > " + name + ".log 2>&1";
    const int status = std::system(command.c_str());
    result.log = ReadBytes(dir / (name + ".log"));
    if (status != 0 || !std::filesystem::exists(dir / (name + ".hex"))) {
        return result;
    }
    const IntelHexResult hex = ParseIntelHex(ReadBytes(dir / (name + ".hex")), *result.image);
    if (hex.outcome != IntelHexResult::Outcome::Loaded) {
        result.log += "\nunreadable Intel HEX: line " + std::to_string(hex.errorLine) + " " + hex.error;
        return result;
    }
    result.origin = hex.lowestAddress;
    result.runs = hex.runs;
    if (!asm02) {
        result.listing = ReadBytes(dir / (name + ".lst"));
    }
    result.ok = true;
    return result;
}

}  // namespace tarnwick::test
