// The chart's time axis: the rows that have a reception time, in time order, and the ticks
// and labels of any span of it, for a chart that places its points by time instead of row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/chart_control.h"
#include "platform/passes.h"

namespace kelvor::platform {

struct TimeTick {
  std::int64_t ms = 0;  // milliseconds since 1970-01-01 UTC
  std::string label;    // bytes, shown as Windows-1252

  bool operator==(const TimeTick&) const = default;
};

// The ticks of the span first..last (ms), at most `most` of them labelled: the chart asks
// for them for the span in view whenever it changes.
using TimeTickSource =
    std::function<std::vector<TimeTick>(std::int64_t first, std::int64_t last, int most)>;

class ChartTimeline {
 public:
  // ms ascending, rows[k] the row whose time is ms[k]; untimed rows were left out.
  ChartTimeline(std::vector<std::int64_t> ms, std::vector<int> rows, int untimed,
                TimeTickSource ticks);

  std::size_t Points() const { return ms_.size(); }
  std::int64_t Ms(std::size_t point) const { return ms_[point]; }
  int Row(std::size_t point) const { return rows_[point]; }
  int Untimed() const { return untimed_; }
  const TimeTickSource& Ticks() const { return ticks_; }

  // The first point at or after ms (Points() when none).
  std::size_t FirstAtOrAfter(std::int64_t ms) const;
  // Whether the line from point a to the next point b is broken: the gap between passes
  // stays a gap.
  bool GapBetween(std::size_t a, std::size_t b) const { return ms_[b] - ms_[a] > kPassGapMs; }

  // The series' lowest and highest value over points first..last: read a run of rows that
  // follow one another at a time, so a time-ordered history costs what its rows would.
  ChartSeries::Extremes Range(const ChartSeries& series, std::size_t first, std::size_t last) const;

 private:
  std::vector<std::int64_t> ms_;
  std::vector<int> rows_;
  // Points where a run of consecutive rows begins, ascending, the first being 0.
  std::vector<std::size_t> runStarts_;
  int untimed_ = 0;
  TimeTickSource ticks_;
};

}  // namespace kelvor::platform
