#include "assembler.h"

#include <cstdlib>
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

Assembled Assemble(const std::string& source, const TempDir& dir, const std::string& name) {
    Assembled result;
    WriteText(dir / (name + ".a80"), source);
    const std::string command = "cd \"" + dir.Path().string() + "\" && \"" + Asm80Program() +
                                "\" -m CDP1802 " + name + ".a80 > " + name + ".log 2>&1";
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
    result.listing = ReadBytes(dir / (name + ".lst"));
    result.ok = true;
    return result;
}

}  // namespace tarnwick::test
