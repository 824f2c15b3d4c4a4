// What a pass is: the health counts passes, the archive finds the last one and the chart
// breaks its line between them, all by this one gap.
#pragma once

#include <cstdint>

namespace kelvor::platform {

// Reception times further apart than this belong to different passes.
inline constexpr std::int64_t kPassGapMs = 20 * 60 * 1000;

}  // namespace kelvor::platform
