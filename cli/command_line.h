// The command-line companion, callable in-process so tests need no child process.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::cli {

// Where the program's bytes go: standard output and error, or strings in tests.
class OutputChannel {
public:
    virtual ~OutputChannel() = default;
    // Returns false once a write has failed.
    virtual bool Write(std::string_view bytes) = 0;
};

class StringChannel final : public OutputChannel {
public:
    bool Write(std::string_view bytes) override {
        text.append(bytes);
        return true;
    }
    std::string text;
};

// args excludes the program name. Returns the process exit code.
int RunCommandLine(std::span<const std::string_view> args, OutputChannel& out,
                   OutputChannel& err);

}  // namespace tarnwick::cli
