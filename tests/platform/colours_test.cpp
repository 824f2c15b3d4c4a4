// The named colours as text: a value outside its yellow limits is small text on the value
// boxes' white and on the chosen channel's light yellow, and must stay readable on both.
#include "platform/colours.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvor::platform {
namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double Luminance(Rgb c) {
  const auto channel = [](std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double Contrast(Rgb a, Rgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Colours, DarkOrangeReadsAsSmallTextOnEveryValueBox) {
  for (const Rgb background : {kWhite, kLightYellow}) {
    EXPECT_GE(Contrast(kDarkOrange, background), 4.5)
        << int(background.r) << "," << int(background.g) << "," << int(background.b);
  }
  // Still an orange: more red than green, more green than blue.
  EXPECT_GT(kDarkOrange.r, kDarkOrange.g);
  EXPECT_GT(kDarkOrange.g, kDarkOrange.b);
}

}  // namespace
}  // namespace kelvor::platform
