// BytesToNumber: the general little-endian reader the frame's fields stand for, with the
// failures of the routine it re-creates.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kelvor::beacon {

// An array of bytes whose first element has index lowerBound (the field readers use 1).
struct IndexedBytes {
  std::span<const std::uint8_t> bytes;
  int lowerBound = 0;
};

// Where BytesToNumber reports a wrong range; whoever shows it decides how (a message box
// in the window). Empty: nothing is reported.
using NumberMessageSink = std::function<void(const std::string& text)>;

inline constexpr const char* kReversedRangeText =
    "Start record can not be greater then End record...!";

// Whether the range's last byte carries the sign (a range of one byte is unsigned either way).
enum class Signedness : bool { Signed, Unsigned };

// Little-endian number from bytes[start..end]; end <= 0 means the last index. A reversed
// or negative range reports kReversedRangeText through messages (when given) and gives -1;
// an index outside the array gives 0.
double BytesToNumber(IndexedBytes bytes, std::int32_t start, std::int32_t end,
                     Signedness signedness, const NumberMessageSink& messages = {});

}  // namespace kelvor::beacon
