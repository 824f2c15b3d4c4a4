// The fixed channel table and the texts a stored value turns into on screen.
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

namespace kelvor {

namespace {

using enum TextRule;

// Captions repeat (10/13, 48/49, 52/53) and two channels are named "Option1" and "-":
// these are the texts the station operators know from their reports, so they stay.
constexpr std::array<ChannelInfo, kChannelCount> kChannels{{
    {"Boost Conv #0", "V", TwoDecimals},
    {"Boost Conv #1", "V", TwoDecimals},
    {"Boost Conv #2", "V", TwoDecimals},
    {"Battery Volt", "V", TwoDecimals},
    {"Curr In #0", "mA", WholeNumber},
    {"Curr In #1", "mA", WholeNumber},
    {"Curr In #2", "mA", WholeNumber},
    {"Total Sun Curr", "mA", WholeNumber},
    {"Total Curr Out", "mA", WholeNumber},
    {"Option1", "mA", WholeNumber},
    {"ADCS Curr", "mA", WholeNumber},
    {"Payload Curr", "mA", WholeNumber},
    {"Radio Curr", "mA", WholeNumber},
    {"ADCS Curr", "mA", WholeNumber},
    {"GPS Curr", "mA", WholeNumber},
    {"OBC Curr", "mA", WholeNumber},
    {"Output Status #0", "", WholeNumber},
    {"Output Status #1", "", WholeNumber},
    {"Output Status #2", "", WholeNumber},
    {"Output Status #3", "", WholeNumber},
    {"Output Status #4", "", WholeNumber},
    {"Output Status #5", "", WholeNumber},
    {"Output Status #6", "", WholeNumber},
    {"Output Status #7", "", WholeNumber},
    {"PwrOn Delay #0", "s", WholeNumber},
    {"PwrOn Delay #1", "s", WholeNumber},
    {"PwrOn Delay #2", "s", WholeNumber},
    {"PwrOn Delay #3", "s", WholeNumber},
    {"PwrOn Delay #4", "s", WholeNumber},
    {"PwrOn Delay #5", "s", WholeNumber},
    {"PwrOn Delay #6", "s", WholeNumber},
    {"PwrOn Delay #7", "s", WholeNumber},
    {"PwrOff Delay #0", "s", WholeNumber},
    {"PwrOff Delay #1", "s", WholeNumber},
    {"PwrOff Delay #2", "s", WholeNumber},
    {"PwrOff Delay #3", "s", WholeNumber},
    {"PwrOff Delay #4", "s", WholeNumber},
    {"PwrOff Delay #5", "s", WholeNumber},
    {"PwrOff Delay #6", "s", WholeNumber},
    {"PwrOff Delay #7", "s", WholeNumber},
    {"Latchup Res #0", "", WholeNumber},
    {"Latchup Res #1", "", WholeNumber},
    {"Latchup Res #2", "", WholeNumber},
    {"Latchup Res #3", "", WholeNumber},
    {"Latchup Res #4", "", WholeNumber},
    {"Latchup Res #5", "", WholeNumber},
    {"I2C Watchdog left", "s", WholeNumber},
    {"Gnd Watchdog left", "s", WholeNumber},
    {"Pings left Reboot", "", WholeNumber},
    {"Pings left Reboot", "", WholeNumber},
    {"I2C WD Reboots", "", WholeNumber},
    {"Gnd WD Reboots", "", WholeNumber},
    {"CSP WD Reboots", "", WholeNumber},
    {"CSP WD Reboots", "", WholeNumber},
    {"ESP Boot Counts", "", WholeNumber},
    {"Conv #1 Temp", "C", WholeNumber},
    {"Outputs Temp", "C", WholeNumber},
    {"Conv #3 Temp", "C", WholeNumber},
    {"Board Temp", "C", WholeNumber},
    {"Bat 1/2 Temp", "C", WholeNumber},
    {"Bat 3/4 Temp", "C", WholeNumber},
    {"Boot Cause", "", WholeNumber},
    {"Battery Mode", "", WholeNumber},
    {"PPT Mode", "", PptMode},
    {"-", "", WholeNumber},
    {"Satellite Mode", "", SatelliteMode},
    {"Radio Temp", "C", TwoDecimals},
}};
static_assert(kChannels[kBatteryVoltChannel].caption == "Battery Volt");

}  // namespace

const ChannelInfo& Channel(int channel) {
  if (channel < 0 || channel >= kChannelCount) throw std::out_of_range("channel index");
  return kChannels[static_cast<std::size_t>(channel)];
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
  static const std::array<std::string_view, kChannelCount> captions = [] {
    std::array<std::string_view, kChannelCount> all{};
    for (int i = 0; i < kChannelCount; ++i) all[static_cast<std::size_t>(i)] = Channel(i).caption;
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
  const ChannelInfo& info = Channel(channel);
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

void InitChannels(ViewWindow& window, BeaconStore& store) {
  store.Reset();
  for (int i = 0; i < kChannelCount; ++i)
    window.SetChannelCaption(i, std::string(Channel(i).caption));
  for (int i = 0; i < kChannelCount; ++i) window.SetUnitCaption(i, std::string(Channel(i).unit));
}

}  // namespace kelvor
