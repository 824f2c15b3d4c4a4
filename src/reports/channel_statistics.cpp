// Channel statistics from the store's decoded columns, and their CSV.
#include "reports/channel_statistics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "beacon/beacon_layout.h"
#include "beacon/beacon_store.h"
#include "beacon/field_totals.h"
#include "beacon/reception_time.h"
#include "limits/limit_set.h"
#include "presentation/channel_table.h"
#include "presentation/number_text.h"
#include "reports/reports.h"

namespace kelvor::reports {
namespace {

// A beacon an archive range holds untimed carries the time of the one before it in the
// store: that time is not its own.
std::string TimeOf(const beacon::BeaconStore& store, int position, const BatchOrigins* origins) {
  const auto index = static_cast<std::size_t>(position - 1);
  if (origins != nullptr && index < origins->untimed.size() && origins->untimed[index]) return {};
  const std::optional<beacon::ReceptionTime> time =
      beacon::ParseReceptionTime(store.RxTimeAt(position));
  return time ? beacon::IsoUtcText(*time) : std::string();
}

// The smallest and largest raw integer a field holds.
std::pair<std::int64_t, std::int64_t> RawRange(beacon::FieldEncoding encoding) {
  switch (encoding) {
    case beacon::FieldEncoding::U8:
      return {0, 255};
    case beacon::FieldEncoding::U16:
      return {0, 65535};
    case beacon::FieldEncoding::I16:
      return {-32768, 32767};
    case beacon::FieldEncoding::I32:
      return {INT32_MIN, INT32_MAX};
  }
  return {0, 0};
}

// A field's limits as raw integers. The value the grid shows never falls as the raw integer
// rises (a positive divisor, then rounding), so each limit is one place on the raw scale,
// found once by halving; the beacons then cost integer comparisons, not a division, a
// rounding through text and a classification per value.
beacon::RawBounds BoundsOf(const beacon::BeaconField& field, const limits::ChannelLimits* limits) {
  // Plain names, not a structured binding: lambdas capture these.
  const std::pair<std::int64_t, std::int64_t> range = RawRange(field.encoding);
  const std::int64_t lowest = range.first, highest = range.second;
  const auto shown = [&field](std::int64_t raw) {
    return presentation::ShownValue(field.slot, static_cast<double>(raw) / field.divisor);
  };
  // The first raw integer shown at or above the low limit: those before it are below.
  const auto firstNotBelow = [&](const std::optional<double>& low) {
    if (!low) return lowest;
    std::int64_t from = lowest, to = highest + 1;  // the answer lies in [from, to]
    while (from < to) {
      const std::int64_t middle = from + (to - from) / 2;
      if (shown(middle) < *low)
        from = middle + 1;
      else
        to = middle;
    }
    return from;
  };
  // The last raw integer shown at or below the high limit: those after it are above.
  const auto lastNotAbove = [&](const std::optional<double>& high) {
    if (!high) return highest;
    std::int64_t from = lowest - 1, to = highest;  // the answer lies in [from, to]
    while (from < to) {
      const std::int64_t middle = to - (to - from) / 2;
      if (shown(middle) > *high)
        to = middle - 1;
      else
        from = middle;
    }
    return from;
  };
  if (limits == nullptr) return {lowest, lowest, highest, highest};
  return {firstNotBelow(limits->redLow), firstNotBelow(limits->yellowLow),
          lastNotAbove(limits->yellowHigh), lastNotAbove(limits->redHigh)};
}

// The decimals a channel's raw integer gives once divided: 3 for a divisor of 1000.
int DivisorDecimals(int channel) {
  int decimals = 0;
  for (int divisor = beacon::kChannels[static_cast<std::size_t>(channel)].divisor; divisor >= 10;
       divisor /= 10) {
    ++decimals;
  }
  return decimals;
}

std::string MeanText(int channel, double mean, char separator, StatisticsDigits digits) {
  if (digits == StatisticsDigits::kAsTheGridShows)
    return presentation::TwoDecimalsText(mean, separator);
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.*f", DivisorDecimals(channel) + 3, mean);
  std::string out(text, static_cast<std::size_t>(std::clamp(length, 0, 63)));
  // A mean a hair below zero would otherwise read "-0.000".
  if (out.find_first_not_of("-0.") == std::string::npos && out[0] == '-') out.erase(0, 1);
  std::replace(out.begin(), out.end(), '.', separator);
  return out;
}

}  // namespace

std::vector<ChannelStatistics> ComputeChannelStatistics(const beacon::BeaconStore& store,
                                                        const limits::LimitSet* limits) {
  const int count = store.BeaconCount();
  std::vector<ChannelStatistics> rows(beacon::kChannelCount);
  for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
    ChannelStatistics& row = rows[static_cast<std::size_t>(channel)];
    row.channel = channel;
    row.count = count;
    row.minimumPosition = row.maximumPosition = count > 0 ? 1 : 0;
  }
  if (count == 0) return rows;
  // Dividing is monotonic, so the extremes and their places are the raw integers' ones, and
  // an integer sum is exact over any number of beacons (a sum of doubles is not). The
  // extremes index would give extremes alone, not where they lie.
  beacon::FieldBounds bounds;
  if (limits != nullptr) {
    for (std::size_t i = 0; i < beacon::kBeaconLayout.size(); ++i) {
      bounds[i] = BoundsOf(beacon::kBeaconLayout[i], limits->For(beacon::kBeaconLayout[i].slot));
    }
  }
  const std::array<beacon::FieldTotals, beacon::kBeaconLayout.size()> totals =
      TotalFields(store, limits != nullptr ? &bounds : nullptr);
  for (std::size_t i = 0; i < beacon::kBeaconLayout.size(); ++i) {
    const beacon::BeaconField& field = beacon::kBeaconLayout[i];
    const beacon::FieldTotals& t = totals[i];
    ChannelStatistics& row = rows[field.slot];
    // Divided as the decoder divides, so each value is the one the grid shows.
    row.minimum = static_cast<double>(t.low) / field.divisor;
    row.maximum = static_cast<double>(t.high) / field.divisor;
    row.last = static_cast<double>(t.last) / field.divisor;
    row.mean = static_cast<double>(t.sum) / field.divisor / static_cast<double>(count);
    row.minimumPosition = t.lowAt;
    row.maximumPosition = t.highAt;
    row.outsideYellow = t.outsideYellow;
    row.outsideRed = t.outsideRed;
  }
  if (limits != nullptr) {
    // The slot without a place in the frame reads 0 throughout.
    const int level = static_cast<int>(limits->Classify(beacon::kUnplacedSlot, 0));
    rows[beacon::kUnplacedSlot].outsideYellow = level >= 1 ? count : 0;
    rows[beacon::kUnplacedSlot].outsideRed = level >= 2 ? count : 0;
  }
  return rows;
}

std::vector<std::string> StatisticsHeader() {
  return {"channel", "unit",         "count",        "minimum",        "maximum",    "mean",
          "last",    "minimum_time", "maximum_time", "outside_yellow", "outside_red"};
}

std::vector<std::string> StatisticsRow(const beacon::BeaconStore& store,
                                       const ChannelStatistics& row, char separator,
                                       const BatchOrigins* origins, StatisticsDigits digits) {
  const beacon::ChannelInfo& info = presentation::Channel(row.channel);
  std::vector<std::string> texts{std::string(info.caption), std::string(info.unit),
                                 std::to_string(row.count)};
  if (row.count == 0) {
    texts.resize(StatisticsHeader().size());
    return texts;
  }
  const bool everyDigit = digits == StatisticsDigits::kEveryDigit &&
                          presentation::Channel(row.channel).rule == beacon::TextRule::TwoDecimals;
  const auto shown = [&](double value) {
    const std::string number = presentation::ShortestNumberText(value, separator);
    return everyDigit ? number : presentation::ValueText(row.channel, value, number, separator);
  };
  texts.push_back(shown(row.minimum));
  texts.push_back(shown(row.maximum));
  texts.push_back(MeanText(row.channel, row.mean, separator, digits));
  texts.push_back(shown(row.last));
  texts.push_back(TimeOf(store, row.minimumPosition, origins));
  texts.push_back(TimeOf(store, row.maximumPosition, origins));
  texts.push_back(std::to_string(row.outsideYellow));
  texts.push_back(std::to_string(row.outsideRed));
  return texts;
}

void StreamStatisticsCSV(const beacon::BeaconStore& store,
                         const std::vector<ChannelStatistics>& rows, const output::ByteSink& sink,
                         const BatchOrigins* origins) {
  const auto line = [](const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) {
      if (!text.empty()) text += ',';
      text += CsvField(field);
    }
    return text + "\r\n";
  };
  if (!sink(line(StatisticsHeader()))) return;
  for (const ChannelStatistics& row : rows) {
    if (!sink(line(StatisticsRow(store, row, '.', origins, StatisticsDigits::kEveryDigit)))) return;
  }
}

std::string StatisticsCSV(const beacon::BeaconStore& store,
                          const std::vector<ChannelStatistics>& rows, const BatchOrigins* origins) {
  std::string text;
  StreamStatisticsCSV(
      store, rows,
      [&](std::string_view piece) {
        text.append(piece);
        return true;
      },
      origins);
  return text;
}

}  // namespace kelvor::reports
