// Wildcards in FILE arguments on Windows, where the shell leaves them to the
// program: "*.bin" typed in cmd arrives as it was typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cli {

// Whether the last component of a path (after the last / or \, or after a
// drive's colon) holds * or ?, which no Windows file name can.
bool HasWildcards(std::string_view path);

// The names a FILE argument (UTF-8) stands for, as Windows programs read
// them: * and ? in the last component are matched by the system against the
// names in the folder the rest names (in the system's own way: any case), and
// each match is that folder as typed followed by the name, in the order of
// the names ignoring case. Empty where the argument has no wildcards or
// matches no name: the argument then stands for itself.
std::vector<std::string> ExpandWildcards(std::string_view argument);

}  // namespace tarnwick::cli
