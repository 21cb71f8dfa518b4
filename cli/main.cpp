// Entry of tarnwick-cli: hands the arguments to RunCommandLine.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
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

#ifdef _WIN32
// A console window, which takes text as UTF-16. Bytes written to it are read
// in the console's code page (437 or 850, say), where the UTF-8 of a name
// beyond ASCII turns into other letters. A file or a pipe still gets the
// bytes themselves.
class ConsoleChannel final : public tarnwick::cli::OutputChannel {
public:
    explicit ConsoleChannel(HANDLE console) : console_(console) {}

    // The console a standard handle (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE)
    // writes to, if it writes to one.
    static std::optional<ConsoleChannel> Of(DWORD standardHandle) {
        const HANDLE handle = GetStdHandle(standardHandle);
        DWORD mode = 0;
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
            return std::nullopt;
        }
        return ConsoleChannel(handle);
    }

    // Every write ends at the end of a line, so no character is cut in two.
    bool Write(std::string_view bytes) override {
        std::wstring text;
        if (!bytes.empty()) {
            const int size =
                MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
            text.resize(static_cast<std::size_t>(size));
            MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
        }
        // A line feed alone ends its line with CR LF, as the C library's text mode does.
        std::wstring lines;
        lines.reserve(text.size() + text.size() / 16);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) {
                lines += L'\r';
            }
            lines += text[i];
        }
        // In pieces small enough for any console to take whole.
        constexpr std::size_t kPiece = 8 * 1024;
        for (std::size_t at = 0; at < lines.size();) {
            const auto piece = static_cast<DWORD>(std::min(kPiece, lines.size() - at));
            DWORD written = 0;
            if (!WriteConsoleW(console_, lines.data() + at, piece, &written, nullptr) || written == 0) {
                errno = EIO;
                return false;
            }
            at += written;
        }
        return true;
    }

private:
    HANDLE console_;
};
#endif

// Runs the command line on standard input, output and error; a console
// given for standard output or error takes the stream's place.
int Run(const std::vector<std::string>& arguments, tarnwick::cli::OutputChannel* outConsole = nullptr,
        tarnwick::cli::OutputChannel* errConsole = nullptr) {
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
    return tarnwick::cli::RunCommandLine(args, openInput, outConsole ? *outConsole : out,
                                         errConsole ? *errConsole : err);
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
    std::optional<ConsoleChannel> outConsole = ConsoleChannel::Of(STD_OUTPUT_HANDLE);
    std::optional<ConsoleChannel> errConsole = ConsoleChannel::Of(STD_ERROR_HANDLE);
    return Run(arguments, outConsole ? &*outConsole : nullptr, errConsole ? &*errConsole : nullptr);
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
