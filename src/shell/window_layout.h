// Where every control of the main window sits, in twips, and the conversion to pixels.
// The layout is data: the window builds its controls from these tables and nothing else.
#pragma once

#include <array>
#include <string_view>

namespace kelvor::shell {

inline constexpr int kTwipsPerInch = 1440;

struct TwipRect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const TwipRect&, const TwipRect&) = default;
};

// The area below the menu bar. The window is given as 10305 x 11010 twips outside, but
// its lowest controls end at 10935 twips, which a window of that outer height could not
// show below a caption and a menu bar; so the controls get that whole area and the menu
// bar and the window manager's frame come on top of it.
inline constexpr int kClientWidth = 10305;
inline constexpr int kClientHeight = 11010;

// What a control's place is measured from.
enum class Container { Window, Frame1, Frame2 };

struct ControlPlace {
  std::string_view name;
  Container container;
  TwipRect place;
};

// The window's single controls (the channel grid is below).
inline constexpr std::array<ControlPlace, 13> kControlPlaces{{
    {"Frame2", Container::Window, {120, 120, 10095, 5775}},
    {"Frame1", Container::Window, {120, 6360, 10095, 4095}},
    {"MSChart1", Container::Frame1, {120, 240, 9855, 3735}},
    {"Check1", Container::Frame1, {9600, 3720, 375, 255}},
    // "T" beside "B", and the note on what the time axis leaves out beside "T": in the
    // chart's foot, which the chart keeps free of its labels.
    {"Check2", Container::Frame1, {9225, 3720, 375, 255}},
    {"Label7", Container::Frame1, {4800, 3720, 4365, 255}},
    {"Label6", Container::Window, {240, 6000, 3255, 255}},
    {"Label4", Container::Window, {7200, 6000, 975, 255}},
    {"Label5", Container::Window, {8400, 6000, 1815, 255}},
    {"Command1", Container::Window, {120, 10560, 495, 315}},
    {"Text4", Container::Window, {720, 10560, 6855, 285}},
    {"Text2", Container::Window, {7800, 10560, 975, 285}},
    {"HScroll1", Container::Window, {8880, 10560, 1335, 375}},
}};

// The place of a control of kControlPlaces by name; a name not in the table is a bug.
const ControlPlace& PlaceOf(std::string_view name);

// The three controls of one channel: option button, value box and unit label, side by side.
struct ChannelPlace {
  Container container;
  TwipRect option;
  TwipRect value;
  TwipRect unit;
};

// Upper block of the grid: 14 rows of three columns; -1 is a place left empty. Below it
// come eight rows of channels 16..23, 24..31 and 32..39.
inline constexpr int kNoChannel = -1;
inline constexpr std::array<std::array<int, 3>, 14> kUpperGrid{{
    {0, 1, 2},
    {3, 4, 5},
    {6, 7, 8},
    {12, 10, 11},
    {15, 13, 14},
    {40, 49, 58},
    {41, 50, 59},
    {42, 51, 60},
    {43, 52, 61},
    {44, 53, 62},
    {45, 54, 63},
    {46, 55, 65},
    {47, 56, 66},
    {48, 57, kNoChannel},
}};
inline constexpr std::array<int, 3> kGridColumnLefts{120, 3480, 6840};
inline constexpr int kUpperGridTop = 240;
inline constexpr int kLowerGridTop = 3720;
inline constexpr int kGridRowStep = 240;
inline constexpr int kLowerGridRows = 8;
inline constexpr std::array<int, 3> kLowerGridFirstChannel{16, 24, 32};

// Channels 9 and 64 have no place in the grid: they sit on the window itself, beyond its
// right edge, so they take part in every loop over the channels but are never seen.
inline constexpr int kOffWindowLeft = 11400;
inline constexpr int kChannel9Top = 5520;
inline constexpr int kChannel64Top = 5760;

// Whether a channel has a place in the grid, so that it is seen at all.
inline constexpr bool HasGridPlace(int channel) {
  for (const auto& row : kUpperGrid) {
    for (const int placed : row) {
      if (placed == channel) return true;
    }
  }
  for (const int first : kLowerGridFirstChannel) {
    if (channel >= first && channel < first + kLowerGridRows) return true;
  }
  return false;
}
static_assert(!HasGridPlace(9) && !HasGridPlace(64) && HasGridPlace(65) && HasGridPlace(39));

// Value boxes that differ from the others. "SCIENCE", Satellite Mode's wider text, needs a
// narrow face to fit the box's 735 twips; GPS Curr's value is drawn in grey, not black.
enum class ValueFace { Regular, Narrow };
struct ValueBoxLook {
  ValueFace face = ValueFace::Regular;
  bool greyText = false;
};
inline constexpr int kGreyValueChannel = 14;
inline constexpr int kNarrowValueChannel = 65;
inline constexpr ValueBoxLook LookOfValueBox(int channel) {
  return {channel == kNarrowValueChannel ? ValueFace::Narrow : ValueFace::Regular,
          channel == kGreyValueChannel};
}

inline constexpr int kOptionWidth = 1815, kOptionHeight = 255;
inline constexpr int kValueOffset = 1920, kValueWidth = 735, kValueHeight = 285;
inline constexpr int kUnitOffset = 2760, kUnitWidth = 375, kUnitHeight = 255;

// The places of channel 0..66.
ChannelPlace PlaceOfChannel(int channel);

// Twips to whole pixels at a screen's logical resolution (dots per inch).
int TwipsToPixels(int twips, double dpi);

}  // namespace kelvor::shell
