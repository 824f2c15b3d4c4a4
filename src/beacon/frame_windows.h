// The frame read in 16-byte windows, each as lanes of one encoding (eight 16-bit currents,
// sixteen status bytes, four 32-bit counters), every field one lane of a window of its
// encoding: a pass over all fields costs a dozen vector operations a frame instead of one
// per field. The plan of windows is made at compile time from the layout table.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "beacon/beacon_layout.h"

namespace kelvor::beacon::frame_windows {

inline constexpr std::size_t kFields = kBeaconLayout.size();
inline constexpr int kWindowBytes = 16;

// Vector is the window's lanes; Wide holds a lane's sum over a group of frames, Count a
// lane's count over a group (up to 255 frames for byte lanes).
template <FieldEncoding>
struct Lanes;
template <>
struct Lanes<FieldEncoding::U8> {
  using Lane = std::uint8_t;
  typedef std::uint8_t Vector __attribute__((vector_size(kWindowBytes)));
  typedef std::uint16_t Wide __attribute__((vector_size(2 * kWindowBytes)));
  typedef std::uint8_t Count __attribute__((vector_size(kWindowBytes)));
};
template <>
struct Lanes<FieldEncoding::U16> {
  using Lane = std::uint16_t;
  typedef std::uint16_t Vector __attribute__((vector_size(kWindowBytes)));
  typedef std::uint32_t Wide __attribute__((vector_size(2 * kWindowBytes)));
  typedef std::uint16_t Count __attribute__((vector_size(kWindowBytes)));
};
template <>
struct Lanes<FieldEncoding::I16> {
  using Lane = std::int16_t;
  typedef std::int16_t Vector __attribute__((vector_size(kWindowBytes)));
  typedef std::int32_t Wide __attribute__((vector_size(2 * kWindowBytes)));
  typedef std::uint16_t Count __attribute__((vector_size(kWindowBytes)));
};
template <>
struct Lanes<FieldEncoding::I32> {
  using Lane = std::int32_t;
  typedef std::int32_t Vector __attribute__((vector_size(kWindowBytes)));
  typedef std::int64_t Wide __attribute__((vector_size(2 * kWindowBytes)));
  typedef std::uint32_t Count __attribute__((vector_size(kWindowBytes)));
};

// Lanes are loaded straight from the frame: its little-endian fields are the machine's own.
static_assert(std::endian::native == std::endian::little);

struct Window {
  FieldEncoding encoding;
  int offset;
};

struct WindowPlan {
  std::array<Window, kFields> windows{};
  std::size_t count = 0;
  std::array<std::size_t, kFields> windowOf{};
  std::array<int, kFields> laneOf{};
};

// A field goes into the first window of its encoding that holds it on a lane boundary;
// otherwise a new window starts at the field, or as far before it as keeps the window inside
// the frame.
inline constexpr WindowPlan kPlan = [] {
  WindowPlan plan;
  for (std::size_t f = 0; f < kFields; ++f) {
    const BeaconField& field = kBeaconLayout[f];
    const int width = EncodedWidth(field.encoding);
    std::size_t w = 0;
    for (; w < plan.count; ++w) {
      const int at = field.offset - plan.windows[w].offset;
      if (plan.windows[w].encoding == field.encoding && at >= 0 && at % width == 0 &&
          at + width <= kWindowBytes) {
        break;
      }
    }
    if (w == plan.count) {
      int start = field.offset;
      while (start + kWindowBytes > kBeaconFrameLength) start -= width;
      plan.windows[plan.count++] = Window{field.encoding, start};
    }
    plan.windowOf[f] = w;
    plan.laneOf[f] = (field.offset - plan.windows[w].offset) / width;
  }
  return plan;
}();

static_assert([] {
  for (std::size_t w = 0; w < kPlan.count; ++w) {
    if (kPlan.windows[w].offset < 0 ||
        kPlan.windows[w].offset + kWindowBytes > kBeaconFrameLength) {
      return false;
    }
  }
  for (std::size_t f = 0; f < kFields; ++f) {
    const Window& window = kPlan.windows[kPlan.windowOf[f]];
    const int width = EncodedWidth(kBeaconLayout[f].encoding);
    if (window.encoding != kBeaconLayout[f].encoding ||
        window.offset + kPlan.laneOf[f] * width != kBeaconLayout[f].offset ||
        (kPlan.laneOf[f] + 1) * width > kWindowBytes) {
      return false;
    }
  }
  return true;
}());

}  // namespace kelvor::beacon::frame_windows
