// The beacon frame's layout: where each channel sits, how it is encoded and what it is
// divided by. The decoder and the column reader both walk this one table.
#pragma once

#include <array>
#include <cstdint>

namespace kelvor {

inline constexpr int kChannelCount = 67;
inline constexpr int kBeaconFrameLength = 145;
// The beacon's six-character text closes the frame.
inline constexpr int kBeaconTextOffset = 139;
inline constexpr int kBeaconTextLength = 6;

// Little-endian integers; the signed ones carry the sign in their last byte.
enum class FieldEncoding : std::uint8_t { U8, U16, I16, I32 };

struct BeaconField {
  std::uint8_t offset;
  FieldEncoding encoding;
  // The raw integer is divided by this (1 leaves it as it is, bit for bit).
  std::uint16_t divisor;
  std::uint8_t slot;
};

namespace layout_detail {
using enum FieldEncoding;
// clang-format off
inline constexpr std::array<BeaconField, 66> kFields{{
  // offset, encoding, divisor, slot       channel as the grid names it
    {  5, U16, 1000,   0},  // Boost Conv #0
    {  7, U16, 1000,   1},  // Boost Conv #1
    {  9, U16, 1000,   2},  // Boost Conv #2
    { 11, U16, 1000,   3},  // Battery Volt
    { 13, U16, 1,      4},  // Curr In #0
    { 15, U16, 1,      5},  // Curr In #1
    { 17, U16, 1,      6},  // Curr In #2
    { 19, U16, 1,      7},  // Total Sun Curr
    { 21, U16, 1,      8},  // Total Curr Out
    { 23, U16, 1,      9},  // Option1
    { 25, U16, 1,     10},  // ADCS Curr
    { 27, U16, 1,     11},  // Payload Curr
    { 29, U16, 1,     12},  // Radio Curr
    { 31, U16, 1,     13},  // ADCS Curr
    { 33, U16, 1,     14},  // GPS Curr
    { 35, U16, 1,     15},  // OBC Curr
    { 37, U8,  1,     16},  // Output Status #0
    { 38, U8,  1,     17},  // Output Status #1
    { 39, U8,  1,     18},  // Output Status #2
    { 40, U8,  1,     19},  // Output Status #3
    { 41, U8,  1,     20},  // Output Status #4
    { 42, U8,  1,     21},  // Output Status #5
    { 43, U8,  1,     22},  // Output Status #6
    { 44, U8,  1,     23},  // Output Status #7
    { 45, U16, 1,     24},  // PwrOn Delay #0
    { 47, U16, 1,     25},  // PwrOn Delay #1
    { 49, U16, 1,     26},  // PwrOn Delay #2
    { 51, U16, 1,     27},  // PwrOn Delay #3
    { 53, U16, 1,     28},  // PwrOn Delay #4
    { 55, U16, 1,     29},  // PwrOn Delay #5
    { 57, U16, 1,     30},  // PwrOn Delay #6
    { 59, U16, 1,     31},  // PwrOn Delay #7
    { 61, U16, 1,     32},  // PwrOff Delay #0
    { 63, U16, 1,     33},  // PwrOff Delay #1
    { 65, U16, 1,     34},  // PwrOff Delay #2
    { 67, U16, 1,     35},  // PwrOff Delay #3
    { 69, U16, 1,     36},  // PwrOff Delay #4
    { 71, U16, 1,     37},  // PwrOff Delay #5
    { 73, U16, 1,     38},  // PwrOff Delay #6
    { 75, U16, 1,     39},  // PwrOff Delay #7
    { 77, U16, 1,     40},  // Latchup Res #0
    { 79, U16, 1,     41},  // Latchup Res #1
    { 81, U16, 1,     42},  // Latchup Res #2
    { 83, U16, 1,     43},  // Latchup Res #3
    { 85, U16, 1,     44},  // Latchup Res #4
    { 87, U16, 1,     45},  // Latchup Res #5
    { 89, I32, 1,     46},  // I2C Watchdog left
    { 93, I32, 1,     47},  // Gnd Watchdog left
    { 97, U8,  1,     48},  // Pings left Reboot
    { 98, U8,  1,     49},  // Pings left Reboot
    { 99, I32, 1,     50},  // I2C WD Reboots
    {103, I32, 1,     51},  // Gnd WD Reboots
    {107, I32, 1,     52},  // CSP WD Reboots
    {111, I32, 1,     53},  // CSP WD Reboots
    {115, I32, 1,     54},  // ESP Boot Counts
    {119, I16, 1,     55},  // Conv #1 Temp
    {121, I16, 1,     56},  // Outputs Temp
    {123, I16, 1,     57},  // Conv #3 Temp
    {125, I16, 1,     58},  // Board Temp
    {127, I16, 1,     59},  // Bat 1/2 Temp
    {129, I16, 1,     60},  // Bat 3/4 Temp
    {131, U8,  1,     61},  // Boot Cause
    {132, U8,  1,     62},  // Battery Mode
    {133, U8,  1,     63},  // PPT Mode
  // offsets 134..135: nothing shown; slot 64 has no place in the frame
    {136, U8,  1,     65},  // Satellite Mode
    {137, I16, 10000, 66},  // Radio Temp
}};
// clang-format on
}  // namespace layout_detail

// Offsets 0..4 (the KISS command byte and the header) and 134..135 carry nothing shown.
// Slot 64 has no place in the frame: it is never written and reads 0.
inline constexpr const std::array<BeaconField, 66>& kBeaconLayout = layout_detail::kFields;

inline constexpr int kUnplacedSlot = 64;

// "Battery Volt": the channel a view opens on once frames have come in.
inline constexpr int kBatteryVoltChannel = 3;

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

// The table must cover every slot but 64 once and stay inside the frame before the text.
static_assert([] {
  std::array<int, kChannelCount> seen{};
  for (const BeaconField& field : kBeaconLayout) {
    if (field.slot >= kChannelCount || field.slot == kUnplacedSlot) return false;
    if (field.offset + EncodedWidth(field.encoding) > kBeaconTextOffset) return false;
    if (field.divisor == 0) return false;
    ++seen[field.slot];
  }
  for (int slot = 0; slot < kChannelCount; ++slot) {
    if (seen[static_cast<std::size_t>(slot)] != (slot == kUnplacedSlot ? 0 : 1)) return false;
  }
  return true;
}());

}  // namespace kelvor
