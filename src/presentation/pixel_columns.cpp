// Pixel columns: the split of the view, each column's extremes, and the bars and line they
// make, for rows and for reception times alike.
#include "presentation/pixel_columns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor::presentation {
namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

class RowPoints final : public PlacedPoints {
 public:
  RowPoints(const platform::ChartSeries& series, int firstRow, int lastRow)
      : series_(series), firstRow_(firstRow), lastRow_(lastRow) {}
  std::size_t FirstAtOrAfter(double x) const override {
    const double row = std::clamp(std::ceil(x), double(firstRow_), double(lastRow_) + 1);
    return static_cast<std::size_t>(static_cast<int>(row) - firstRow_);
  }
  platform::ChartSeries::Extremes Range(std::size_t first, std::size_t last) const override {
    const int from = firstRow_ + static_cast<int>(first);
    const int to = std::min(firstRow_ + static_cast<int>(last), series_.Rows());
    return from <= to ? series_.Range(from, to) : platform::ChartSeries::Extremes{};
  }

 private:
  const platform::ChartSeries& series_;
  int firstRow_;
  int lastRow_;
};

class TimePoints final : public PlacedPoints {
 public:
  TimePoints(const platform::ChartTimeline& timeline, const platform::ChartSeries& series)
      : timeline_(timeline), series_(series) {}
  std::size_t FirstAtOrAfter(double x) const override {
    // Times are whole milliseconds: the first at or after x is the first at or after its
    // ceiling. Beyond the range of an instant, the ends.
    if (!(x > static_cast<double>(std::numeric_limits<std::int64_t>::min()))) return 0;
    if (!(x < static_cast<double>(std::numeric_limits<std::int64_t>::max()))) {
      return timeline_.Points();
    }
    return timeline_.FirstAtOrAfter(static_cast<std::int64_t>(std::ceil(x)));
  }
  platform::ChartSeries::Extremes Range(std::size_t first, std::size_t last) const override {
    return timeline_.Range(series_, first, last);
  }
  bool GapBetween(std::size_t a, std::size_t b) const override {
    return timeline_.GapBetween(a, b);
  }

 private:
  const platform::ChartTimeline& timeline_;
  const platform::ChartSeries& series_;
};

}  // namespace

PixelColumns PerPixelColumn(const PlacedPoints& points, std::size_t begin, std::size_t end,
                            double lower, double upper, int columns) {
  PixelColumns out;
  columns = std::max(1, columns);
  const double width = (upper - lower) / columns;
  out.columnWidth = width;
  const auto reserved = static_cast<std::size_t>(columns);
  out.barKeys.reserve(reserved);
  out.barHighs.reserve(reserved);
  out.barLows.reserve(reserved);
  out.lineKeys.reserve(2 * reserved);
  out.lineValues.reserve(2 * reserved);
  bool anyDrawn = false;
  std::size_t previousLast = 0;  // the last point of the last column drawn
  std::size_t start = begin;
  for (int c = 0; c < columns && start < end; ++c) {
    const double columnStart = lower + c * width;
    const std::size_t stop =
        c + 1 == columns ? end : std::clamp(points.FirstAtOrAfter(columnStart + width), start, end);
    if (stop <= start) continue;
    const platform::ChartSeries::Extremes range = points.Range(start, stop - 1);
    if (range.Empty()) {
      // Points without a value leave a gap, as they would drawn one by one.
      out.lineKeys.push_back(columnStart + width / 2);
      out.lineValues.push_back(kNoValue);
    } else {
      out.range.Add(range.low);
      out.range.Add(range.high);
      out.barKeys.push_back(columnStart + width / 2);
      out.barHighs.push_back(std::max(0.0, range.high));
      out.barLows.push_back(std::min(0.0, range.low));
      if (anyDrawn && points.GapBetween(previousLast, start)) {
        out.lineKeys.push_back(columnStart);
        out.lineValues.push_back(kNoValue);
      }
      out.lineKeys.push_back(columnStart + width / 4);
      out.lineValues.push_back(range.low);
      out.lineKeys.push_back(columnStart + width * 3 / 4);
      out.lineValues.push_back(range.high);
    }
    anyDrawn = true;
    previousLast = stop - 1;
    start = stop;
  }
  return out;
}

PixelColumns RowsPerPixelColumn(const platform::ChartSeries& series, int firstRow, int lastRow,
                                int pixels) {
  if (lastRow < firstRow) return {};
  const int rows = lastRow - firstRow + 1;
  const RowPoints points(series, firstRow, lastRow);
  // Row n spans n - 0.5 to n + 0.5; a column is never narrower than a row.
  return PerPixelColumn(points, 0, static_cast<std::size_t>(rows), firstRow - 0.5, lastRow + 0.5,
                        std::clamp(pixels, 1, rows));
}

PixelColumns TimesPerPixelColumn(const platform::ChartTimeline& timeline,
                                 const platform::ChartSeries& series, double lower, double upper,
                                 int pixels) {
  const TimePoints points(timeline, series);
  const std::size_t begin = points.FirstAtOrAfter(lower);
  // Points at upper itself still belong to the view.
  const std::size_t end = std::max(begin, points.FirstAtOrAfter(std::floor(upper) + 1));
  return PerPixelColumn(points, begin, end, lower, upper, pixels);
}

}  // namespace kelvor::presentation
