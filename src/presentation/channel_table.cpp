// The texts a stored value turns into on screen.
#include "presentation/channel_table.h"

#include <array>
#include <charconv>
#include <cmath>
#include <locale>
#include <stdexcept>

#include "beacon/beacon_layout.h"
#include "beacon/beacon_store.h"
#include "presentation/number_text.h"
#include "presentation/view_window.h"

namespace kelvor::presentation {

using enum beacon::TextRule;

const beacon::ChannelInfo& Channel(int channel) {
  if (channel < 0 || channel >= beacon::kChannelCount) throw std::out_of_range("channel index");
  return beacon::kChannels[static_cast<std::size_t>(channel)];
}

std::string ValueText(int channel, double value, const std::string& currentText,
                      char decimalSeparator) {
  switch (Channel(channel).rule) {
    case TwoDecimals:
      return TwoDecimalsText(value, decimalSeparator);
    case WholeNumber:
      return ShortestNumberText(value, decimalSeparator);
    case PptMode:
      if (value == 1) return "MPPT";
      if (value == 2) return "FIX";
      return currentText;
    case SatelliteMode:
      if (value == 0) return "SAFE";
      if (value == 1) return "SCIENCE";
      return currentText;
  }
  return currentText;
}

double ShownValue(int channel, double value) {
  if (Channel(channel).rule != TwoDecimals || !std::isfinite(value)) return value;
  // Read back from the text itself, so that the value and the box never disagree at a limit.
  const std::string text = TwoDecimalsText(value, '.');
  double shown = value;
  std::from_chars(text.data(), text.data() + text.size(), shown);
  return shown;
}

std::span<const std::string_view> ChannelCaptions() {
  static const std::array<std::string_view, beacon::kChannelCount> captions = [] {
    std::array<std::string_view, beacon::kChannelCount> all{};
    for (int i = 0; i < beacon::kChannelCount; ++i)
      all[static_cast<std::size_t>(i)] = Channel(i).caption;
    return all;
  }();
  return captions;
}

std::string OutsideLimitsNote(int channels) {
  if (channels <= 0) return {};
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " outside limits";
}

std::string ChannelTitle(const std::string& caption, const std::string& unit) {
  if (unit.empty()) return caption;
  return caption + " (" + unit + ")";
}

std::string ChannelTitle(int channel) {
  const beacon::ChannelInfo& info = Channel(channel);
  return ChannelTitle(std::string(info.caption), std::string(info.unit));
}

// Read through std::locale rather than setlocale, so the process's C locale (and with it
// every printf and strtod elsewhere) is never touched. std::locale("") takes LC_ALL, then
// LC_NUMERIC, then LANG, as the C library does.
char LocaleDecimalSeparator() {
  static const char separator = [] {
    try {
      const char point = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
      // A locale whose separator is not a single printable ASCII byte cannot be shown in
      // our byte texts; those fall back to the point.
      return point > ' ' && point < '\x7f' ? point : '.';
    } catch (const std::runtime_error&) {
      return '.';  // the environment names a locale this system does not have
    }
  }();
  return separator;
}

void InitChannels(ViewWindow& window, beacon::BeaconStore& store) {
  store.Reset();
  for (int i = 0; i < beacon::kChannelCount; ++i)
    window.SetChannelCaption(i, std::string(Channel(i).caption));
  for (int i = 0; i < beacon::kChannelCount; ++i)
    window.SetUnitCaption(i, std::string(Channel(i).unit));
}

}  // namespace kelvor::presentation
