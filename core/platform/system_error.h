// The operating system's word on a failed call, for every module that opens,
// reads or writes files.
#pragma once

#include <system_error>

namespace tarnwick {

// The errno of the last failed call as an error code, or a generic I/O error
// when the library left errno unset.
std::error_code LastSystemError();

}  // namespace tarnwick
