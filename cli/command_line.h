// The command-line companion, callable in-process so tests need no child process.
#pragma once

#include <functional>
#include <istream>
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

// Exit codes.
inline constexpr int kSuccess = 0;
inline constexpr int kSomeInputFailed = 1;
inline constexpr int kUsageError = 2;

// Gives the stream that "-" reads, made when first asked for: a process that
// never reads standard input does not pay for setting a stream up.
using InputOpener = std::function<std::istream&()>;

// args excludes the program name. Returns the exit code.
int RunCommandLine(std::span<const std::string_view> args, const InputOpener& in, OutputChannel& out,
                   OutputChannel& err);

inline int RunCommandLine(std::span<const std::string_view> args, std::istream& in, OutputChannel& out,
                          OutputChannel& err) {
    return RunCommandLine(args, [&in]() -> std::istream& { return in; }, out, err);
}

}  // namespace tarnwick::cli
