// Channel statistics against a plain recomputation from the decoded values, over large
// counts and an empty batch, with and without limits, and their CSV.
#include "reports/channel_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "beacon/beacon_layout.h"
#include "beacon/beacon_store.h"
#include "data/capture_builder.h"
#include "limits/limit_set.h"
#include "presentation/channel_table.h"

namespace kelvor::reports {
namespace {

using testdata::BeaconFrameBuilder;

void Append(beacon::BeaconStore& store, const testdata::Bytes& frame, const std::string& rxTime) {
  store.Append(beacon::BeaconFrame(frame.data(), beacon::kBeaconFrameLength), rxTime);
}

// A beacon of random channel bytes, each below `below`: few values repeat often.
testdata::Bytes RandomBeacon(std::mt19937& random, unsigned below = 256) {
  BeaconFrameBuilder frame;
  for (std::size_t offset = 1; offset < 139; ++offset) {
    frame.SetByte(offset, static_cast<std::uint8_t>(random() % below));
  }
  return frame.Frame();
}

TEST(ChannelStatistics, AgreeWithAPlainRecomputationFromTheDecodedValues) {
  beacon::BeaconStore store;
  std::mt19937 random(7);
  // Random bytes throughout, so every channel sees signed, unsigned and divided values;
  // few distinct values per channel in the second half, so extremes repeat and the first
  // of equal extremes must be the one named.
  for (int i = 0; i < 3000; ++i) {
    Append(store, RandomBeacon(random, i < 1500 ? 256 : 3),
           "2026-12-13 07:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50));
  }
  const std::vector<ChannelStatistics> rows = ComputeChannelStatistics(store);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(beacon::kChannelCount));
  for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
    double low = 0, high = 0, last = 0;
    long double sum = 0;
    int lowAt = 0, highAt = 0;
    for (int p = 1; p <= store.BeaconCount(); ++p) {
      const double value = store.At(p)->Values[static_cast<std::size_t>(channel)];
      if (p == 1 || value < low) low = value, lowAt = p;
      if (p == 1 || value > high) high = value, highAt = p;
      sum += value;
      last = value;
    }
    const ChannelStatistics& row = rows[static_cast<std::size_t>(channel)];
    SCOPED_TRACE("channel " + std::to_string(channel));
    EXPECT_EQ(row.count, 3000);
    EXPECT_EQ(row.minimum, low);
    EXPECT_EQ(row.maximum, high);
    EXPECT_EQ(row.minimumPosition, lowAt);
    EXPECT_EQ(row.maximumPosition, highAt);
    EXPECT_DOUBLE_EQ(row.mean, static_cast<double>(sum / 3000));
    EXPECT_EQ(row.last, last);
    const std::vector<std::string> texts = StatisticsRow(store, row, '.');
    EXPECT_EQ(texts[7], store.RxTimeAt(lowAt).replace(10, 1, "T") + "Z");
    EXPECT_EQ(texts[8], store.RxTimeAt(highAt).replace(10, 1, "T") + "Z");
  }
}

TEST(ChannelStatistics, MeanStaysExactOverHalfAMillionValues) {
  // 65.535 is no binary fraction: summed plainly over half a million beacons the error grows
  // to thousands of units in the last place.
  beacon::BeaconStore store;
  const testdata::Bytes frame = BeaconFrameBuilder().SetU16(11, 65535).Frame();
  for (int i = 0; i < 500'000; ++i) Append(store, frame, "");
  const ChannelStatistics row = ComputeChannelStatistics(store)[beacon::kBatteryVoltChannel];
  EXPECT_EQ(row.count, 500'000);
  EXPECT_DOUBLE_EQ(row.mean, 65.535);
  EXPECT_EQ(StatisticsRow(store, row, '.')[5], "65.54");
  EXPECT_EQ(StatisticsRow(store, row, '.')[7], "") << "no reception time: the field is empty";
}

TEST(ChannelStatistics, AnEmptyBatchHasCountsOfZeroAndNoValues) {
  beacon::BeaconStore store;
  Append(store, BeaconFrameBuilder().SetU16(11, 3000).Frame(), "2026-12-13 07:00:00");
  store.Reset();  // an earlier batch's beacon stays in its place but is not counted
  const std::vector<ChannelStatistics> rows = ComputeChannelStatistics(store);
  const std::string csv = StatisticsCSV(store, rows);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "channel,unit,count,minimum,maximum,mean,last,minimum_time,maximum_time,"
            "outside_yellow,outside_red");
  EXPECT_NE(csv.find("\r\nBattery Volt,V,0,,,,,,,,\r\n"), std::string::npos) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), beacon::kChannelCount + 1);
  EXPECT_EQ(csv.find("nan"), std::string::npos);
}

TEST(ChannelStatistics, CountBeaconsOutsideLimits) {
  // Battery Volt 3.0, 3.0, 5.0, 5.0, 4.0, 3.0: yellow above 3.5 V, red above 4.5 V.
  beacon::BeaconStore store;
  for (int millivolts : {3000, 3000, 5000, 5000, 4000, 3000}) {
    Append(store, BeaconFrameBuilder().SetU16(11, static_cast<std::uint16_t>(millivolts)).Frame(),
           "");
  }
  limits::LimitSet set;
  limits::ChannelLimits battery;
  battery.yellowHigh = 3.5;
  battery.redHigh = 4.5;
  set.Set(beacon::kBatteryVoltChannel, battery);
  const struct {
    const char* name;
    const limits::LimitSet* limits;
    std::int64_t yellow, red;
  } cases[] = {{"no limits count none", nullptr, 0, 0},
               {"red is outside yellow as well", &set, 3, 2}};
  for (const auto& c : cases) {
    const ChannelStatistics row =
        ComputeChannelStatistics(store, c.limits)[beacon::kBatteryVoltChannel];
    EXPECT_EQ(row.outsideYellow, c.yellow) << c.name;
    EXPECT_EQ(row.outsideRed, c.red) << c.name;
  }
}

// Every channel against limits taken from its own values, so that crossings, values on a
// limit and signed and divided fields all occur: the counts are those of classifying each
// decoded value as the grid shows it.
TEST(ChannelStatistics, CountAsClassifyingEachShownValue) {
  beacon::BeaconStore store;
  std::mt19937 random(11);
  for (int i = 0; i < 400; ++i) {
    Append(store, RandomBeacon(random), "");
  }
  std::vector<beacon::BeaconValues> values(static_cast<std::size_t>(store.BeaconCount()));
  for (int p = 1; p <= store.BeaconCount(); ++p) store.ValuesAt(p, values[p - 1]);
  limits::LimitSet set;
  for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
    const auto at = [&](std::size_t beacon) {
      return presentation::ShownValue(channel, values[beacon][static_cast<std::size_t>(channel)]);
    };
    std::array<double, 4> picked = {at(10), at(20), at(30), at(40)};
    std::sort(picked.begin(), picked.end());
    limits::ChannelLimits some;
    some.redLow = picked[0];
    if (channel % 2 == 0) some.yellowLow = picked[1];  // a side missing on the others
    some.yellowHigh = picked[2];
    if (channel % 3 != 0) some.redHigh = picked[3];
    set.Set(channel, some);
  }
  const std::vector<ChannelStatistics> rows = ComputeChannelStatistics(store, &set);
  for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
    std::int64_t yellow = 0, red = 0;
    for (const beacon::BeaconValues& beacon : values) {
      const limits::LimitLevel level = set.Classify(
          channel, presentation::ShownValue(channel, beacon[static_cast<std::size_t>(channel)]));
      yellow += level != limits::LimitLevel::kWithin;
      red += level == limits::LimitLevel::kRed;
    }
    EXPECT_EQ(rows[channel].outsideYellow, yellow) << presentation::Channel(channel).caption;
    EXPECT_EQ(rows[channel].outsideRed, red) << presentation::Channel(channel).caption;
  }
}

// Battery Volt has two decimals on the grid: 6.795 V shows as 6.80, on the limit, not below.
TEST(ChannelStatistics, LimitsCompareTheValueAsTheGridShowsIt) {
  limits::LimitSet set;
  limits::ChannelLimits battery;
  battery.redLow = 6.5;
  battery.yellowLow = 6.8;
  set.Set(beacon::kBatteryVoltChannel, battery);
  const struct {
    int millivolts;
    std::int64_t yellow, red;
  } cases[] = {{6795, 0, 0}, {6794, 1, 0}, {6505, 1, 0}, {6494, 1, 1}};
  for (const auto& c : cases) {
    beacon::BeaconStore store;
    Append(store, BeaconFrameBuilder().SetU16(11, static_cast<std::uint16_t>(c.millivolts)).Frame(),
           "");
    const ChannelStatistics row =
        ComputeChannelStatistics(store, &set)[beacon::kBatteryVoltChannel];
    EXPECT_EQ(row.outsideYellow, c.yellow) << c.millivolts;
    EXPECT_EQ(row.outsideRed, c.red) << c.millivolts;
  }
}

TEST(ChannelStatistics, ShowValuesAsTheGridDoesWithDotDecimals) {
  beacon::BeaconStore store;
  Append(store, BeaconFrameBuilder().SetU16(11, 3005).SetByte(133, 1).SetByte(136, 7).Frame(),
         "2026-12-13 07:00:00.250");
  const std::vector<ChannelStatistics> rows = ComputeChannelStatistics(store);
  const struct {
    int channel;
    const char* minimum;
    const char* mean;
  } cases[] = {{beacon::kBatteryVoltChannel, "3.01", "3.01"},  // two decimals, a true half up
               {63, "MPPT", "1.00"},                           // a mode by its name
               {65, "7", "7.00"}};                             // an unknown mode by its code
  for (const auto& c : cases) {
    const std::vector<std::string> texts =
        StatisticsRow(store, rows[static_cast<std::size_t>(c.channel)], '.');
    EXPECT_EQ(texts[3], c.minimum) << c.channel;
    EXPECT_EQ(texts[5], c.mean) << c.channel;
    EXPECT_EQ(texts[7], "2026-12-13T07:00:00.250Z") << c.channel;
  }
}

// The CSV is read by scripts: it keeps every digit the raw integer gives and the mean with
// three decimals more; the window's table keeps the grid's display.
TEST(ChannelStatistics, TheCsvKeepsEveryDigitTheTableShowsTheGrid) {
  beacon::BeaconStore store;
  for (const auto& [millivolts, radio, current] :
       {std::tuple{6034, -5, 1}, std::tuple{6036, -5, 2}, std::tuple{6036, -4, 2}}) {
    Append(store,
           BeaconFrameBuilder()
               .SetU16(11, static_cast<std::uint16_t>(millivolts))
               .SetU16(13, static_cast<std::uint16_t>(current))
               .SetU16(137, static_cast<std::uint16_t>(radio))
               .SetByte(133, 1)
               .Frame(),
           "");
  }
  const std::vector<ChannelStatistics> rows = ComputeChannelStatistics(store);
  const std::string csv = StatisticsCSV(store, rows);
  const struct {
    const char* line;   // the CSV's row, up to the last value
    const char* table;  // the window's minimum and mean
    int channel;
  } cases[] = {
      {"\nBattery Volt,V,3,6.034,6.036,6.035333,6.036,", "6.03 6.04", beacon::kBatteryVoltChannel},
      {"\nRadio Temp,C,3,-0.0005,-0.0004,-0.0004667,-0.0004,", "0.00 0.00", 66},
      {"\nCurr In #0,mA,3,1,2,1.667,2,", "1 1.67", 4},
      {"\nPPT Mode,,3,MPPT,MPPT,1.000,MPPT,", "MPPT 1.00", 63},
      {"\n-,,3,0,0,0.000,0,", "0 0.00", beacon::kUnplacedSlot}};
  for (const auto& c : cases) {
    EXPECT_NE(csv.find(c.line), std::string::npos) << c.line << " in\n" << csv;
    const std::vector<std::string> texts =
        StatisticsRow(store, rows[static_cast<std::size_t>(c.channel)], '.');
    EXPECT_EQ(texts[3] + " " + texts[5], c.table) << c.channel;
  }
}

}  // namespace
}  // namespace kelvor::reports
