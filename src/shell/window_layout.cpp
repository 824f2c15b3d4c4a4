// Looks up the layout tables and converts twips to pixels.
#include "shell/window_layout.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace kelvor::shell {

// Searches the 13 entries of kControlPlaces in order and throws std::invalid_argument for an
// unknown name; the returned reference points into the constexpr table, so it stays valid for the
// whole program.
const ControlPlace& PlaceOf(std::string_view name) {
  for (const ControlPlace& control : kControlPlaces) {
    if (control.name == name) return control;
  }
  throw std::invalid_argument("no layout for control " + std::string(name));
}

ChannelPlace PlaceOfChannel(int channel) {
  // Builds a channel's three places from one corner: option at left, value box at left + 1920 and
  // unit at left + 2760, all on the same top.
  auto at = [](Container container, int left, int top) {
    return ChannelPlace{container,
                        {left, top, kOptionWidth, kOptionHeight},
                        {left + kValueOffset, top, kValueWidth, kValueHeight},
                        {left + kUnitOffset, top, kUnitWidth, kUnitHeight}};
  };
  if (channel == 9) return at(Container::Window, kOffWindowLeft, kChannel9Top);
  if (channel == 64) return at(Container::Window, kOffWindowLeft, kChannel64Top);
  // Channel 12, for example, is row 3, column 0, giving left 120 and top 240 + 240 * 3 = 960.
  for (std::size_t row = 0; row < kUpperGrid.size(); ++row) {
    for (std::size_t column = 0; column < kGridColumnLefts.size(); ++column) {
      if (kUpperGrid[row][column] == channel) {
        return at(Container::Frame2, kGridColumnLefts[column],
                  kUpperGridTop + kGridRowStep * static_cast<int>(row));
      }
    }
  }
  // Channel 27 falls in column 1 (first channel 24) at row 3, giving left 3480 and top 3720 + 240
  // * 3 = 4440.
  for (std::size_t column = 0; column < kLowerGridFirstChannel.size(); ++column) {
    const int row = channel - kLowerGridFirstChannel[column];
    if (row >= 0 && row < kLowerGridRows) {
      return at(Container::Frame2, kGridColumnLefts[column], kLowerGridTop + kGridRowStep * row);
    }
  }
  throw std::out_of_range("no grid place for channel " + std::to_string(channel));
}

int TwipsToPixels(int twips, double dpi) {
  // At 96 dpi, 1440 twips give 96 pixels and 15 twips give exactly 1; lround rounds halves away
  // from zero.
  return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

}  // namespace kelvor::shell
