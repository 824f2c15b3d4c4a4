// What a frame is, judged by its bytes alone: the rules every frame source shares.
#pragma once

#include <cstdint>
#include <span>

namespace kelvor {

// A reception-time frame: one that holds the characters "201" anywhere. Its bytes from
// offset 1 on become the reception-time line.
bool IsTimeFrame(std::span<const std::uint8_t> frame);

}  // namespace kelvor
