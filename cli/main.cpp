// Entry of tarnwick-cli: hands the arguments to RunCommandLine.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "command_line.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Images arrive and listings leave byte for byte, CR LF included.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::vector<std::string_view> args(argv + 1, argv + argc);
    FileChannel out(stdout);
    FileChannel err(stderr);
    return tarnwick::cli::RunCommandLine(args, std::cin, out, err);
}
