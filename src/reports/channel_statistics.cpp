// Channel statistics from the store's decoded columns, and their CSV.
#include "reports/channel_statistics.h"

#include <cmath>
#include <optional>

#include "beacon/beacon_layout.h"
#include "beacon/beacon_store.h"
#include "beacon/reception_time.h"
#include "presentation/channel_table.h"
#include "presentation/number_text.h"
#include "reports/reports.h"

namespace kelvor {
namespace {

// A sum that keeps the low digits a plain double sum loses over millions of values
// (Neumaier's compensated summation).
class PreciseSum {
 public:
  void Add(double value) {
    const double sum = sum_ + value;
    if (std::fabs(sum_) >= std::fabs(value)) {
      carry_ += (sum_ - sum) + value;
    } else {
      carry_ += (value - sum) + sum_;
    }
    sum_ = sum;
  }
  double Total() const { return sum_ + carry_; }

 private:
  double sum_ = 0;
  double carry_ = 0;
};

std::string TimeOf(const BeaconStore& store, int position) {
  const std::optional<ReceptionTime> time = ParseReceptionTime(store.RxTimeAt(position));
  return time ? IsoUtcText(*time) : std::string();
}

}  // namespace

std::vector<ChannelStatistics> ComputeChannelStatistics(const BeaconStore& store,
                                                        const LimitClassifier& classify) {
  const int count = store.BeaconCount();
  std::vector<ChannelStatistics> rows(kChannelCount);
  // Every value counts for the mean and the limits, so each channel is decoded whole as a
  // column; the extremes come with it at no extra pass. (An extremes index would give the
  // extremes alone, and not where they were.)
  std::vector<double> values;
  for (int channel = 0; channel < kChannelCount; ++channel) {
    ChannelStatistics& row = rows[static_cast<std::size_t>(channel)];
    row.channel = channel;
    row.count = count;
    if (count == 0) continue;
    store.DecodeColumn(channel, count, values);
    double low = values[0];
    double high = values[0];
    std::size_t lowAt = 0;
    std::size_t highAt = 0;
    PreciseSum sum;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double value = values[i];
      if (value < low) low = value, lowAt = i;
      if (value > high) high = value, highAt = i;
      sum.Add(value);
    }
    row.minimum = low;
    row.maximum = high;
    row.minimumPosition = static_cast<int>(lowAt) + 1;
    row.maximumPosition = static_cast<int>(highAt) + 1;
    row.mean = sum.Total() / static_cast<double>(count);
    row.last = values.back();
    if (!classify) continue;
    // Telemetry repeats itself (modes, switches, slow temperatures): a value like the one
    // before it stands where that one stood, without asking again.
    int level = classify(channel, values[0]);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0 && values[i] != values[i - 1]) level = classify(channel, values[i]);
      row.outsideYellow += level >= 1;
      row.outsideRed += level >= 2;
    }
  }
  return rows;
}

std::vector<std::string> StatisticsHeader() {
  return {"channel", "unit",         "count",        "minimum",        "maximum",    "mean",
          "last",    "minimum_time", "maximum_time", "outside_yellow", "outside_red"};
}

std::vector<std::string> StatisticsRow(const BeaconStore& store, const ChannelStatistics& row,
                                       char separator) {
  const ChannelInfo& info = Channel(row.channel);
  std::vector<std::string> texts{std::string(info.caption), std::string(info.unit),
                                 std::to_string(row.count)};
  if (row.count == 0) {
    texts.resize(StatisticsHeader().size());
    return texts;
  }
  const auto shown = [&](double value) {
    return ValueText(row.channel, value, ShortestNumberText(value, separator), separator);
  };
  texts.push_back(shown(row.minimum));
  texts.push_back(shown(row.maximum));
  texts.push_back(TwoDecimalsText(row.mean, separator));
  texts.push_back(shown(row.last));
  texts.push_back(TimeOf(store, row.minimumPosition));
  texts.push_back(TimeOf(store, row.maximumPosition));
  texts.push_back(std::to_string(row.outsideYellow));
  texts.push_back(std::to_string(row.outsideRed));
  return texts;
}

void StreamStatisticsCSV(const BeaconStore& store, const std::vector<ChannelStatistics>& rows,
                         const ByteSink& sink) {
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
    if (!sink(line(StatisticsRow(store, row, '.')))) return;
  }
}

std::string StatisticsCSV(const BeaconStore& store, const std::vector<ChannelStatistics>& rows) {
  std::string text;
  StreamStatisticsCSV(store, rows, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

}  // namespace kelvor
