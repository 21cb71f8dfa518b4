// Writes tarnwick-cli's bash completion, made from its option table, to the
// file named by the one argument.
#include <cstdio>
#include <fstream>

#include "options.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_completion FILE\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << tarnwick::cli::BashCompletion();
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
