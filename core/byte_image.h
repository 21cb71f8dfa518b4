// The memory image that a run loads and the decoder reads.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick {

// The most bytes a loaded file may hold; one more is refused as too big.
inline constexpr std::int32_t kMaxImageLength = 65535;

// The longest instruction (68 8N hi lo on the CDP1804 and later) has three
// bytes after its opcode: three entries past the longest file, so one that
// starts on the last loaded byte can read all of them.
inline constexpr std::int32_t kMaxOperandBytes = 3;
inline constexpr std::int32_t kImageEntries = kMaxImageLength + kMaxOperandBytes;

using ByteImage = std::array<std::uint8_t, kImageEntries>;

}  // namespace tarnwick
