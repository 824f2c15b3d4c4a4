// BytesToNumber and the limits of the routine it re-creates (16-bit loop index, weights
// past the double range).
#include "beacon/bytes_to_number.h"

#include <cmath>
#include <cstddef>

namespace kelvor::beacon {
namespace {

// The loop index of the original routine is a signed 16-bit number.
constexpr std::int32_t kLoopIndexLimit = 32767;
// 256 to this power and beyond is past the double range; the routine fails there.
constexpr std::int32_t kWeightOverflowBytes = 128;

double Assemble(IndexedBytes bytes, std::int32_t start, std::int32_t end, Signedness signedness,
                const NumberMessageSink& messages) {
  const std::int64_t lower = bytes.lowerBound;
  const std::int64_t last = lower + static_cast<std::int64_t>(bytes.bytes.size()) - 1;
  std::int64_t high = end;
  if (high <= 0) high = last;
  if (start > high || start < 0) {
    if (messages) messages(kReversedRangeText);
    return -1;
  }
  // Failures the original met while running: an index outside the array, the loop index
  // overflowing, the weight overflowing. Each ends the routine with 0 and no message.
  if (start < lower || high > last || high >= kLoopIndexLimit ||
      high - start >= kWeightOverflowBytes) {
    return 0;
  }
  const auto at = [&](std::int64_t index) -> int {
    return bytes.bytes[static_cast<std::size_t>(index - lower)];
  };
  double result = at(start);
  double weight = 1;
  for (std::int64_t i = std::int64_t{start} + 1; i <= high; ++i) {
    weight *= 256;
    if (i < high || signedness == Signedness::Unsigned || at(i) <= 127) {
      result += at(i) * weight;
    } else {
      result += (at(i) - 256) * weight;
    }
  }
  return result;
}

}  // namespace

double BytesToNumber(IndexedBytes bytes, std::int32_t start, std::int32_t end,
                     Signedness signedness, const NumberMessageSink& messages) {
  const double result = Assemble(bytes, start, end, signedness, messages);
  // A range just short of the weight limit can still sum past the double range (128 bytes
  // of 255); the original failed with an overflow there, and a failure gives 0.
  return std::isfinite(result) ? result : 0;
}

}  // namespace kelvor::beacon
