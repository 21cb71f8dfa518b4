// The memory image that a run loads and the decoder reads.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick {

// The most bytes a loaded file may hold; one more is refused as too big.
inline constexpr std::int32_t kMaxImageLength = 65535;

// Two entries past the longest file, so an instruction that starts on the
// last loaded byte can read both of its operand bytes.
inline constexpr std::int32_t kImageEntries = kMaxImageLength + 2;

using ByteImage = std::array<std::uint8_t, kImageEntries>;

}  // namespace tarnwick
