// The beacon's channels, one row each: where the channel sits in the 145-byte frame, how it
// is encoded and what it is divided by, and how the grid names and shows it. The decoder,
// the column reader, the value texts, the reports and the .ksy all read this one table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor::beacon {

inline constexpr int kChannelCount = 67;
inline constexpr int kBeaconFrameLength = 145;
// The beacon's six-character text closes the frame.
inline constexpr int kBeaconTextOffset = 139;
inline constexpr int kBeaconTextLength = 6;

// Little-endian integers; the signed ones carry the sign in their last byte.
enum class FieldEncoding : std::uint8_t { U8, U16, I16, I32 };

// How a stored value becomes the text the grid shows.
enum class TextRule : std::uint8_t { TwoDecimals, WholeNumber, PptMode, SatelliteMode };

// Offset 0 is the KISS type byte, which no channel reads: it marks a channel that has no
// place in the frame.
inline constexpr std::uint8_t kNotInFrame = 0;

struct ChannelInfo {
  // The channel's name for programs (SQL columns, derived channels): its caption in small
  // letters with each run of other characters as "_", and "_" and its number where the
  // caption repeats.
  std::string_view key;
  std::string_view caption;
  std::string_view unit;  // may be empty
  std::uint8_t offset;    // from the KISS type byte
  FieldEncoding encoding;
  // The raw integer is divided by this (1 leaves it as it is, bit for bit).
  std::uint16_t divisor;
  TextRule rule;
};

namespace layout_detail {
using enum FieldEncoding;
using enum TextRule;
// Captions repeat (10/13, 48/49, 52/53) and two channels are named "Option1" and "-":
// these are the texts the station operators know from their reports, so they stay. Offsets
// 1..4 (the header) and 134..135 carry nothing shown; channel 64 has no place in the frame,
// is never written and reads 0.
// clang-format off
inline constexpr std::array<ChannelInfo, kChannelCount> kChannels{{
  // key                    caption               unit  offset        enc  divisor rule
    {"boost_conv_0",         "Boost Conv #0",     "V",  5,           U16, 1000,  TwoDecimals},
    {"boost_conv_1",         "Boost Conv #1",     "V",  7,           U16, 1000,  TwoDecimals},
    {"boost_conv_2",         "Boost Conv #2",     "V",  9,           U16, 1000,  TwoDecimals},
    {"battery_volt",         "Battery Volt",      "V",  11,          U16, 1000,  TwoDecimals},
    {"curr_in_0",            "Curr In #0",        "mA", 13,          U16, 1,     WholeNumber},
    {"curr_in_1",            "Curr In #1",        "mA", 15,          U16, 1,     WholeNumber},
    {"curr_in_2",            "Curr In #2",        "mA", 17,          U16, 1,     WholeNumber},
    {"total_sun_curr",       "Total Sun Curr",    "mA", 19,          U16, 1,     WholeNumber},
    {"total_curr_out",       "Total Curr Out",    "mA", 21,          U16, 1,     WholeNumber},
    {"option1",              "Option1",           "mA", 23,          U16, 1,     WholeNumber},
    {"adcs_curr_10",         "ADCS Curr",         "mA", 25,          U16, 1,     WholeNumber},
    {"payload_curr",         "Payload Curr",      "mA", 27,          U16, 1,     WholeNumber},
    {"radio_curr",           "Radio Curr",        "mA", 29,          U16, 1,     WholeNumber},
    {"adcs_curr_13",         "ADCS Curr",         "mA", 31,          U16, 1,     WholeNumber},
    {"gps_curr",             "GPS Curr",          "mA", 33,          U16, 1,     WholeNumber},
    {"obc_curr",             "OBC Curr",          "mA", 35,          U16, 1,     WholeNumber},
    {"output_status_0",      "Output Status #0",  "",   37,          U8,  1,     WholeNumber},
    {"output_status_1",      "Output Status #1",  "",   38,          U8,  1,     WholeNumber},
    {"output_status_2",      "Output Status #2",  "",   39,          U8,  1,     WholeNumber},
    {"output_status_3",      "Output Status #3",  "",   40,          U8,  1,     WholeNumber},
    {"output_status_4",      "Output Status #4",  "",   41,          U8,  1,     WholeNumber},
    {"output_status_5",      "Output Status #5",  "",   42,          U8,  1,     WholeNumber},
    {"output_status_6",      "Output Status #6",  "",   43,          U8,  1,     WholeNumber},
    {"output_status_7",      "Output Status #7",  "",   44,          U8,  1,     WholeNumber},
    {"pwron_delay_0",        "PwrOn Delay #0",    "s",  45,          U16, 1,     WholeNumber},
    {"pwron_delay_1",        "PwrOn Delay #1",    "s",  47,          U16, 1,     WholeNumber},
    {"pwron_delay_2",        "PwrOn Delay #2",    "s",  49,          U16, 1,     WholeNumber},
    {"pwron_delay_3",        "PwrOn Delay #3",    "s",  51,          U16, 1,     WholeNumber},
    {"pwron_delay_4",        "PwrOn Delay #4",    "s",  53,          U16, 1,     WholeNumber},
    {"pwron_delay_5",        "PwrOn Delay #5",    "s",  55,          U16, 1,     WholeNumber},
    {"pwron_delay_6",        "PwrOn Delay #6",    "s",  57,          U16, 1,     WholeNumber},
    {"pwron_delay_7",        "PwrOn Delay #7",    "s",  59,          U16, 1,     WholeNumber},
    {"pwroff_delay_0",       "PwrOff Delay #0",   "s",  61,          U16, 1,     WholeNumber},
    {"pwroff_delay_1",       "PwrOff Delay #1",   "s",  63,          U16, 1,     WholeNumber},
    {"pwroff_delay_2",       "PwrOff Delay #2",   "s",  65,          U16, 1,     WholeNumber},
    {"pwroff_delay_3",       "PwrOff Delay #3",   "s",  67,          U16, 1,     WholeNumber},
    {"pwroff_delay_4",       "PwrOff Delay #4",   "s",  69,          U16, 1,     WholeNumber},
    {"pwroff_delay_5",       "PwrOff Delay #5",   "s",  71,          U16, 1,     WholeNumber},
    {"pwroff_delay_6",       "PwrOff Delay #6",   "s",  73,          U16, 1,     WholeNumber},
    {"pwroff_delay_7",       "PwrOff Delay #7",   "s",  75,          U16, 1,     WholeNumber},
    {"latchup_res_0",        "Latchup Res #0",    "",   77,          U16, 1,     WholeNumber},
    {"latchup_res_1",        "Latchup Res #1",    "",   79,          U16, 1,     WholeNumber},
    {"latchup_res_2",        "Latchup Res #2",    "",   81,          U16, 1,     WholeNumber},
    {"latchup_res_3",        "Latchup Res #3",    "",   83,          U16, 1,     WholeNumber},
    {"latchup_res_4",        "Latchup Res #4",    "",   85,          U16, 1,     WholeNumber},
    {"latchup_res_5",        "Latchup Res #5",    "",   87,          U16, 1,     WholeNumber},
    {"i2c_watchdog_left",    "I2C Watchdog left", "s",  89,          I32, 1,     WholeNumber},
    {"gnd_watchdog_left",    "Gnd Watchdog left", "s",  93,          I32, 1,     WholeNumber},
    {"pings_left_reboot_48", "Pings left Reboot", "",   97,          U8,  1,     WholeNumber},
    {"pings_left_reboot_49", "Pings left Reboot", "",   98,          U8,  1,     WholeNumber},
    {"i2c_wd_reboots",       "I2C WD Reboots",    "",   99,          I32, 1,     WholeNumber},
    {"gnd_wd_reboots",       "Gnd WD Reboots",    "",   103,         I32, 1,     WholeNumber},
    {"csp_wd_reboots_52",    "CSP WD Reboots",    "",   107,         I32, 1,     WholeNumber},
    {"csp_wd_reboots_53",    "CSP WD Reboots",    "",   111,         I32, 1,     WholeNumber},
    {"esp_boot_counts",      "ESP Boot Counts",   "",   115,         I32, 1,     WholeNumber},
    {"conv_1_temp",          "Conv #1 Temp",      "C",  119,         I16, 1,     WholeNumber},
    {"outputs_temp",         "Outputs Temp",      "C",  121,         I16, 1,     WholeNumber},
    {"conv_3_temp",          "Conv #3 Temp",      "C",  123,         I16, 1,     WholeNumber},
    {"board_temp",           "Board Temp",        "C",  125,         I16, 1,     WholeNumber},
    {"bat_1_2_temp",         "Bat 1/2 Temp",      "C",  127,         I16, 1,     WholeNumber},
    {"bat_3_4_temp",         "Bat 3/4 Temp",      "C",  129,         I16, 1,     WholeNumber},
    {"boot_cause",           "Boot Cause",        "",   131,         U8,  1,     WholeNumber},
    {"battery_mode",         "Battery Mode",      "",   132,         U8,  1,     WholeNumber},
    {"ppt_mode",             "PPT Mode",          "",   133,         U8,  1,     PptMode},
    {"channel_64",           "-",                 "",   kNotInFrame, U8,  1,     WholeNumber},
    {"satellite_mode",       "Satellite Mode",    "",   136,         U8,  1,     SatelliteMode},
    {"radio_temp",           "Radio Temp",        "C",  137,         I16, 10000, TwoDecimals},
}};
// clang-format on
}  // namespace layout_detail

inline constexpr const std::array<ChannelInfo, kChannelCount>& kChannels = layout_detail::kChannels;

// A channel's place in the frame, as the decoder and the column reader walk it.
struct BeaconField {
  std::uint8_t offset;
  FieldEncoding encoding;
  std::uint16_t divisor;
  std::uint8_t slot;
};

inline constexpr int kUnplacedSlot = 64;

// The channels that have a place in the frame, in channel order.
inline constexpr std::array<BeaconField, kChannelCount - 1> kBeaconLayout = [] {
  std::array<BeaconField, kChannelCount - 1> fields{};
  std::size_t next = 0;
  for (std::size_t slot = 0; slot < kChannels.size(); ++slot) {
    const ChannelInfo& channel = kChannels[slot];
    if (channel.offset == kNotInFrame) continue;
    fields[next++] = {channel.offset, channel.encoding, channel.divisor,
                      static_cast<std::uint8_t>(slot)};
  }
  return fields;
}();

// "Battery Volt": the channel a view opens on once frames have come in.
inline constexpr int kBatteryVoltChannel = 3;
static_assert(kChannels[kBatteryVoltChannel].caption == "Battery Volt");

inline constexpr int EncodedWidth(FieldEncoding encoding) {
  switch (encoding) {
    case FieldEncoding::U8:
      return 1;
    case FieldEncoding::U16:
    case FieldEncoding::I16:
      return 2;
    case FieldEncoding::I32:
      return 4;
  }
  return 0;
}

// The table entry of each slot; the entry index 66 (one past the table) for slot 64.
inline constexpr std::array<std::uint8_t, kChannelCount> kFieldOfSlot = [] {
  std::array<std::uint8_t, kChannelCount> of{};
  for (auto& index : of) index = static_cast<std::uint8_t>(kBeaconLayout.size());
  for (std::size_t i = 0; i < kBeaconLayout.size(); ++i) {
    of[kBeaconLayout[i].slot] = static_cast<std::uint8_t>(i);
  }
  return of;
}();

// Every channel but 64 has a place after the header and before the text, and no two overlap.
static_assert([] {
  std::array<int, kBeaconTextOffset> used{};
  for (std::size_t slot = 0; slot < kChannels.size(); ++slot) {
    const ChannelInfo& channel = kChannels[slot];
    if ((channel.offset == kNotInFrame) != (slot == kUnplacedSlot)) return false;
    if (channel.divisor == 0) return false;
    if (channel.offset == kNotInFrame) continue;
    if (channel.offset < 5 || channel.offset + EncodedWidth(channel.encoding) > kBeaconTextOffset)
      return false;
    for (int at = channel.offset; at < channel.offset + EncodedWidth(channel.encoding); ++at) {
      if (used[static_cast<std::size_t>(at)]++ != 0) return false;
    }
  }
  return true;
}());

// Keys are names in SQL and in scripts: a small letter first, then small letters, digits
// and "_", and no two the same.
static_assert([] {
  for (std::size_t a = 0; a < kChannels.size(); ++a) {
    const std::string_view key = kChannels[a].key;
    if (key.empty() || key[0] < 'a' || key[0] > 'z') return false;
    for (const char c : key) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    for (std::size_t b = 0; b < a; ++b) {
      if (kChannels[b].key == key) return false;
    }
  }
  return true;
}());

// A caption's words (runs of ASCII letters and digits) in small letters, joined by "_":
// "Bat 1/2 Temp" gives "bat_1_2_temp", "-" gives "". A key is made of it.
inline std::string CaptionWords(std::string_view caption) {
  std::string words;
  bool gap = false;
  for (const char c : caption) {
    const bool upper = c >= 'A' && c <= 'Z';
    if (!upper && !(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9')) {
      gap = true;
      continue;
    }
    if (gap && !words.empty()) words += '_';
    gap = false;
    words += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return words;
}

}  // namespace kelvor::beacon
