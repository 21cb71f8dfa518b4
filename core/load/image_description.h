// A loaded image in words: its format, span, bytes loaded and start.
#pragma once

#include <string>

#include "load/image_input.h"

namespace tarnwick {

// "Elf/OS program: 2000-2122 (291 bytes), start 2000"
std::string DescribeImage(const LoadedImage& loaded);

}  // namespace tarnwick
