// The colours the window contracts name, as plain RGB so that the Qt-free core can speak
// of them and the Qt side paint them.
#pragma once

#include <cstdint>

namespace kelvor::platform {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kWindowGrey{240, 240, 240};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kLightYellow{255, 255, 192};
// Values outside their yellow limits, and their limits on the chart; pure orange would not
// read on the white and light yellow boxes. Dark enough for small text on both (4.5:1).
inline constexpr Rgb kDarkOrange{176, 88, 0};
inline constexpr Rgb kRed{255, 0, 0};  // outside red limits

}  // namespace kelvor::platform
