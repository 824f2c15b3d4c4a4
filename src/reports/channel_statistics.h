// Each channel over the stored beacons: count, extremes with when they were received,
// mean, last value and how many beacons lay outside limits, in the units the grid shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/file_replace.h"

namespace kelvor::beacon {
class BeaconStore;
}

namespace kelvor::limits {
class LimitSet;
}

namespace kelvor::reports {

struct BatchOrigins;
struct ChannelStatistics {
  int channel = 0;
  std::int64_t count = 0;  // beacons; the values below are meaningless when 0
  double minimum = 0;
  double maximum = 0;
  double mean = 0;
  double last = 0;
  int minimumPosition = 0;  // the first beacon with the extreme
  int maximumPosition = 0;
  std::int64_t outsideYellow = 0;  // red ones included: they are outside yellow too
  std::int64_t outsideRed = 0;
};

// All 67 channels over positions 1..BeaconCount(). Beacons outside limits are counted
// against `limits` (none without), each value compared as the grid shows it (a two-decimal
// channel's rounded as its text is), as the window's colours and the limit check compare it.
std::vector<ChannelStatistics> ComputeChannelStatistics(const beacon::BeaconStore& store,
                                                        const limits::LimitSet* limits = nullptr);

// How the values of a row are written. A table on screen shows them as the grid does
// ("6.03", the mean with two decimals); a file keeps every digit the raw integer gives
// ("6.034") and the mean with three decimals more than that ("6.034125"), since scripts
// compare and chart them.
enum class StatisticsDigits { kAsTheGridShows, kEveryDigit };

// The header and one row of texts per channel, as the CSV and the window show them: caption,
// unit, count, minimum, maximum, mean, last, the reception times (ISO 8601 UTC, empty when
// unreadable) of the minimum and maximum, beacons outside yellow and red limits. Values
// take the grid's texts ("MPPT") with separator as the decimal separator, their digits as
// `digits` says. With an archive range's origins, a beacon it holds untimed shows no time.
std::vector<std::string> StatisticsHeader();
std::vector<std::string> StatisticsRow(const beacon::BeaconStore& store,
                                       const ChannelStatistics& row, char separator,
                                       const BatchOrigins* origins = nullptr,
                                       StatisticsDigits digits = StatisticsDigits::kAsTheGridShows);

// The table as RFC 4180 CSV with every digit, dot decimals whatever the locale. CR LF line
// ends.
void StreamStatisticsCSV(const beacon::BeaconStore& store,
                         const std::vector<ChannelStatistics>& rows, const output::ByteSink& sink,
                         const BatchOrigins* origins = nullptr);
std::string StatisticsCSV(const beacon::BeaconStore& store,
                          const std::vector<ChannelStatistics>& rows,
                          const BatchOrigins* origins = nullptr);

}  // namespace kelvor::reports
