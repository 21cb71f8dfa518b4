// What the fuzz targets share: an invariant check that stops the run on failure.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tarnwick::fuzz {

// libFuzzer saves the input that made the process abort.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Whether what a successful run said on standard error is only warnings
// about standard input: nothing loaded, records after the end, a pack that
// does not apply to the image. Each is a whole line in the message form.
inline bool OnlyWarnings(std::string_view said) {
    constexpr std::string_view kLead = "tarnwick-cli: standard input: ";
    constexpr std::string_view kWarnings[] = {"no bytes", "comes after the end-of-file record", "does not apply: ",
                                              "has no end-of-file record", "--fill does nothing here",
                                              "none of its entries and vectors"};
    // Options that overrule one another are said before any input is read.
    constexpr std::string_view kOptionWarning = "tarnwick-cli: --";
    while (!said.empty()) {
        const std::size_t end = said.find('\n');
        if (end == std::string_view::npos) {
            return false;
        }
        const std::string_view line = said.substr(0, end);
        bool known = false;
        for (const std::string_view warning : kWarnings) {
            known = known || line.find(warning) != std::string_view::npos;
        }
        if (!(line.starts_with(kLead) && known) && !(line.starts_with(kOptionWarning) && line.find("overrules") != std::string_view::npos)) {
            return false;
        }
        said.remove_prefix(end + 1);
    }
    return true;
}

}  // namespace tarnwick::fuzz
