// Entry of tarnwick-cli: hands the arguments to RunCommandLine.
#include <array>
#include <cerrno>
#include <cstdio>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "command_line.h"

namespace {

// Standard input as a stream, read a block at a time. The standard
// library's own std::cin is not used: setting it up costs a process more at
// start than a whole listing takes.
class InputBuffer final : public std::streambuf {
public:
    explicit InputBuffer(std::FILE* file) : file_(file) {}

protected:
    int_type underflow() override {
        const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
        if (got == 0) {
            return traits_type::eof();
        }
        setg(block_.data(), block_.data(), block_.data() + got);
        return traits_type::to_int_type(block_[0]);
    }

private:
    std::FILE* file_;
    std::array<char, 64 * 1024> block_;
};

class FileChannel final : public tarnwick::cli::OutputChannel {
public:
    explicit FileChannel(std::FILE* file) : file_(file) {}
    bool Write(std::string_view bytes) override {
        errno = 0;
        return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() &&
               std::fflush(file_) == 0;
    }

private:
    std::FILE* file_;
};

int Run(const std::vector<std::string>& arguments) {
    const std::vector<std::string_view> args(arguments.begin(), arguments.end());
    // The command line writes in large blocks of its own; each goes out
    // whole, in one system call.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    FileChannel out(stdout);
    FileChannel err(stderr);
    std::unique_ptr<InputBuffer> buffer;
    std::unique_ptr<std::istream> in;
    const auto openInput = [&]() -> std::istream& {
        if (!in) {
            buffer = std::make_unique<InputBuffer>(stdin);
            in = std::make_unique<std::istream>(buffer.get());
        }
        return *in;
    };
    return tarnwick::cli::RunCommandLine(args, openInput, out, err);
}

}  // namespace

#ifdef _WIN32
// Windows hands the arguments over as UTF-16; the program works in UTF-8, so
// every name Windows can open arrives whole, whatever the code page.
int wmain(int argc, wchar_t** argv) {
    // Images arrive and listings leave byte for byte, CR LF included.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], -1, nullptr, 0,
                                             nullptr, nullptr);
        if (size <= 0) {
            std::fprintf(stderr, "tarnwick-cli: argument %d is not valid Unicode text\n", i);
            return tarnwick::cli::kUsageError;
        }
        std::string text(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], -1, text.data(), size, nullptr,
                            nullptr);
        text.pop_back();  // the terminating zero
        arguments.push_back(std::move(text));
    }
    return Run(arguments);
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
