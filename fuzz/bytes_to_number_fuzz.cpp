// BytesToNumber on arrays of any length and lower bound and on any 32-bit range: it must
// answer a reversed or negative range with the message and -1, any other failure with 0,
// and a good range with the little-endian number, always finite.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "beacon/bytes_to_number.h"
#include "fuzz_check.h"

namespace {

struct CountingMessages {
  int shown = 0;
  void operator()(const std::string& text) {
    FUZZ_CHECK(text == "Start record can not be greater then End record...!", "the range message");
    ++shown;
  }
};

// Interesting bounds first, then anything.
std::int32_t PickIndex(FuzzedDataProvider& in, std::int64_t lower, std::int64_t last) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return 0;
    case 1:
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(lower, INT32_MIN, INT32_MAX));
    case 2:
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(last, INT32_MIN, INT32_MAX));
    case 3:
      return in.ConsumeIntegralInRange<std::int32_t>(-3, 3);
    case 4:
      return in.PickValueInArray<std::int32_t>({INT32_MIN, INT32_MAX, 32766, 32767, 32768, -1});
    case 5:
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(
          lower + in.ConsumeIntegralInRange(-2, 140), INT32_MIN, INT32_MAX));
    default:
      return in.ConsumeIntegral<std::int32_t>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool isUnsigned = in.ConsumeBool();
  std::int32_t lowerBound =
      in.ConsumeBool()
          ? in.ConsumeIntegralInRange(-2, 2)
          : in.PickValueInArray<std::int32_t>({INT32_MIN, INT32_MAX, 32700, -40000, 1});
  if (in.ConsumeBool()) lowerBound = in.ConsumeIntegral<std::int32_t>();
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 33000);
  const std::int64_t lower = lowerBound;
  const std::int64_t last = lower + static_cast<std::int64_t>(length) - 1;
  const std::int32_t start = PickIndex(in, lower, last);
  const std::int32_t end = PickIndex(in, lower, last);
  std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(length);
  const std::uint8_t fill = bytes.empty() ? 0xFF : bytes.back();
  bytes.resize(length, fill);  // short inputs still give long arrays of a chosen byte

  CountingMessages messages;
  const double got = kelvor::beacon::BytesToNumber(
      kelvor::beacon::IndexedBytes{bytes, lowerBound}, start, end,
      isUnsigned ? kelvor::beacon::Signedness::Unsigned : kelvor::beacon::Signedness::Signed,
      std::ref(messages));

  const std::int64_t high = end <= 0 ? last : end;
  if (start > high || start < 0) {
    FUZZ_CHECK(got == -1 && messages.shown == 1, "a reversed or negative range: message and -1");
    return 0;
  }
  FUZZ_CHECK(messages.shown == 0, "no message for a range that is not reversed");
  FUZZ_CHECK(std::isfinite(got), "a failure gives 0, never an infinite or undefined number");
  if (start < lower || high > last || high >= 32767) {
    FUZZ_CHECK(got == 0, "an index outside the array or the loop's range gives 0");
    return 0;
  }
  if (got == 0) return 0;  // a failure on the way (a number past the double range) or zeros
  // Whatever the length, the number has the sign of the last byte when it is signed and
  // the lowest byte sets its value modulo 256 while it is exact.
  const std::uint8_t top = bytes[static_cast<std::size_t>(high - lower)];
  const bool negative = !isUnsigned && high > start && top > 127;
  FUZZ_CHECK(negative ? got < 0 : got > 0, "the sign comes from the last byte alone");
  if (high - start < 6) {
    std::int64_t expected = 0;
    for (std::int64_t i = high; i >= start; --i) {
      expected = expected * 256 + bytes[static_cast<std::size_t>(i - lower)];
    }
    if (negative) expected -= std::int64_t{1} << (8 * (high - start + 1));
    FUZZ_CHECK(got == static_cast<double>(expected), "the little-endian number of the range");
  }
  return 0;
}
