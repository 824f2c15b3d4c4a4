// The frame rules.
#include "capture/frame_rules.h"

#include <cstring>

namespace kelvor {

bool IsTimeFrame(std::span<const std::uint8_t> frame) {
  const std::uint8_t* p = frame.data();
  const std::uint8_t* const end = p + frame.size();
  while (end - p >= 3) {
    auto* two = static_cast<const std::uint8_t*>(std::memchr(p, '2', end - p - 2));
    if (two == nullptr) return false;
    if (two[1] == '0' && two[2] == '1') return true;
    p = two + 1;
  }
  return false;
}

}  // namespace kelvor
