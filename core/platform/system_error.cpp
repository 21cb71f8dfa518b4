#include "system_error.h"

#include <cerrno>

namespace tarnwick {

std::error_code LastSystemError() {
    const int code = errno;
    return code != 0 ? std::error_code(code, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

}  // namespace tarnwick
