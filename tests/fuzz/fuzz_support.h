// What the fuzz targets share: an invariant check that stops the run on failure.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tarnwick::fuzz {

// libFuzzer saves the input that made the process abort.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace tarnwick::fuzz
