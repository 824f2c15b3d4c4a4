// The beacon frame's layout: where each channel sits, how it is encoded and what it is
// divided by. The decoder and the column reader both walk this one table.
//
// The 145-byte frame at a glance, as the table below lays it out (offsets from the KISS type
// byte; integers little-endian, U/I unsigned/signed with their width in bits; a scale
// divides the raw integer; slot is the channel's place in the grid):
//
//     offset  size  type  scale    slot  field as the grid names it (unit)
//   --------  ----  ----  -------  ----  ---------------------------------
//          0     1                       KISS type byte
//       1..4     4                       header, not shown
//       5..6     2  U16   / 1000      0  Boost Conv #0 (V)
//       7..8     2  U16   / 1000      1  Boost Conv #1 (V)
//      9..10     2  U16   / 1000      2  Boost Conv #2 (V)
//     11..12     2  U16   / 1000      3  Battery Volt (V)
//     13..14     2  U16               4  Curr In #0 (mA)
//     15..16     2  U16               5  Curr In #1 (mA)
//     17..18     2  U16               6  Curr In #2 (mA)
//     19..20     2  U16               7  Total Sun Curr (mA)
//     21..22     2  U16               8  Total Curr Out (mA)
//     23..24     2  U16               9  Option1 (mA)
//     25..26     2  U16              10  ADCS Curr (mA)
//     27..28     2  U16              11  Payload Curr (mA)
//     29..30     2  U16              12  Radio Curr (mA)
//     31..32     2  U16              13  ADCS Curr (mA)
//     33..34     2  U16              14  GPS Curr (mA)
//     35..36     2  U16              15  OBC Curr (mA)
//         37     1  U8               16  Output Status #0
//         38     1  U8               17  Output Status #1
//         39     1  U8               18  Output Status #2
//         40     1  U8               19  Output Status #3
//         41     1  U8               20  Output Status #4
//         42     1  U8               21  Output Status #5
//         43     1  U8               22  Output Status #6
//         44     1  U8               23  Output Status #7
//     45..46     2  U16              24  PwrOn Delay #0 (s)
//     47..48     2  U16              25  PwrOn Delay #1 (s)
//     49..50     2  U16              26  PwrOn Delay #2 (s)
//     51..52     2  U16              27  PwrOn Delay #3 (s)
//     53..54     2  U16              28  PwrOn Delay #4 (s)
//     55..56     2  U16              29  PwrOn Delay #5 (s)
//     57..58     2  U16              30  PwrOn Delay #6 (s)
//     59..60     2  U16              31  PwrOn Delay #7 (s)
//     61..62     2  U16              32  PwrOff Delay #0 (s)
//     63..64     2  U16              33  PwrOff Delay #1 (s)
//     65..66     2  U16              34  PwrOff Delay #2 (s)
//     67..68     2  U16              35  PwrOff Delay #3 (s)
//     69..70     2  U16              36  PwrOff Delay #4 (s)
//     71..72     2  U16              37  PwrOff Delay #5 (s)
//     73..74     2  U16              38  PwrOff Delay #6 (s)
//     75..76     2  U16              39  PwrOff Delay #7 (s)
//     77..78     2  U16              40  Latchup Res #0
//     79..80     2  U16              41  Latchup Res #1
//     81..82     2  U16              42  Latchup Res #2
//     83..84     2  U16              43  Latchup Res #3
//     85..86     2  U16              44  Latchup Res #4
//     87..88     2  U16              45  Latchup Res #5
//     89..92     4  I32              46  I2C Watchdog left (s)
//     93..96     4  I32              47  Gnd Watchdog left (s)
//         97     1  U8               48  Pings left Reboot
//         98     1  U8               49  Pings left Reboot
//    99..102     4  I32              50  I2C WD Reboots
//   103..106     4  I32              51  Gnd WD Reboots
//   107..110     4  I32              52  CSP WD Reboots
//   111..114     4  I32              53  CSP WD Reboots
//   115..118     4  I32              54  ESP Boot Counts
//   119..120     2  I16              55  Conv #1 Temp (C)
//   121..122     2  I16              56  Outputs Temp (C)
//   123..124     2  I16              57  Conv #3 Temp (C)
//   125..126     2  I16              58  Board Temp (C)
//   127..128     2  I16              59  Bat 1/2 Temp (C)
//   129..130     2  I16              60  Bat 3/4 Temp (C)
//        131     1  U8               61  Boot Cause
//        132     1  U8               62  Battery Mode
//        133     1  U8               63  PPT Mode
//   134..135     2                       not shown
//        136     1  U8               65  Satellite Mode
//   137..138     2  I16   / 10000    66  Radio Temp (C)
//   139..144     6  text                 beacon text, six bytes
//
// Slot 64 ("-") has no place in the frame: it is never written and reads 0.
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
