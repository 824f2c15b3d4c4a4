// The time axis's points: runs of consecutive rows found once, so extremes over a span of
// time are read per run from the series' own index rather than row by row.
#include "platform/chart_timeline.h"

#include <algorithm>
#include <utility>

namespace kelvor::platform {

ChartTimeline::ChartTimeline(std::vector<std::int64_t> ms, std::vector<int> rows, int untimed,
                             TimeTickSource ticks)
    : ms_(std::move(ms)), rows_(std::move(rows)), untimed_(untimed), ticks_(std::move(ticks)) {
  rows_.resize(ms_.size());
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (k == 0 || rows_[k] != rows_[k - 1] + 1) runStarts_.push_back(k);
  }
}

std::size_t ChartTimeline::FirstAtOrAfter(std::int64_t ms) const {
  return static_cast<std::size_t>(std::lower_bound(ms_.begin(), ms_.end(), ms) - ms_.begin());
}

ChartSeries::Extremes ChartTimeline::Range(const ChartSeries& series, std::size_t first,
                                           std::size_t last) const {
  ChartSeries::Extremes range;
  last = std::min(last, ms_.size() - 1);
  if (ms_.empty() || first > last) return range;
  // The run holding `first`, then run by run up to `last`.
  auto run = std::upper_bound(runStarts_.begin(), runStarts_.end(), first) - 1;
  for (std::size_t at = first; at <= last; ++run) {
    const std::size_t runEnd = run + 1 == runStarts_.end() ? ms_.size() : *(run + 1);
    const std::size_t end = std::min(runEnd - 1, last);
    // Rows past the series (a chart longer than the store) have no value.
    const int firstRow = rows_[at];
    const int lastRow = std::min(rows_[end], series.Rows());
    if (firstRow <= lastRow) {
      const ChartSeries::Extremes part = series.Range(firstRow, lastRow);
      if (!part.Empty()) {
        range.Add(part.low);
        range.Add(part.high);
      }
    }
    at = end + 1;
  }
  return range;
}

}  // namespace kelvor::platform
