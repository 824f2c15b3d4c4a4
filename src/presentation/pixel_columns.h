// A history longer than the chart has pixels, drawn per pixel column: each column's lowest
// and highest value instead of every point, so a spike one point wide keeps its height and
// a drawing costs the columns, not the points. The same rule serves the beacon axis and the
// time axis; what differs is only where the points are placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/chart_control.h"
#include "platform/chart_timeline.h"

namespace kelvor::presentation {

// Points in order along the x axis, as the columns read them.
class PlacedPoints {
 public:
  virtual ~PlacedPoints() = default;
  // The first point placed at or after x (one past the last when none is).
  virtual std::size_t FirstAtOrAfter(double x) const = 0;
  // The lowest and highest value of points first..last (empty when none has a value).
  virtual platform::ChartSeries::Extremes Range(std::size_t first, std::size_t last) const = 0;
  // Whether the line from point a to the next point b is broken by a gap.
  virtual bool GapBetween(std::size_t /*a*/, std::size_t /*b*/) const { return false; }
};

struct PixelColumns {
  double columnWidth = 0;  // in x units
  // Bars: one per column with a value, at its centre, from zero up to the column's highest
  // value above zero and down to its lowest below zero.
  std::vector<double> barKeys, barHighs, barLows;
  // The line: each column's lowest value a quarter into it and its highest three quarters
  // in; NaN where it breaks (a column whose points have no value, or a gap before one).
  std::vector<double> lineKeys, lineValues;
  platform::ChartSeries::Extremes range;  // every value the columns cover
};

// Points begin..end-1, which lie within lower..upper, over `columns` equal columns of x.
// A column without a point draws nothing and leaves the line joined across it.
PixelColumns PerPixelColumn(const PlacedPoints& points, std::size_t begin, std::size_t end,
                            double lower, double upper, int columns);

// Rows firstRow..lastRow of series (row n placed at n; rows past series.Rows() have no
// value) over at most `pixels` columns, and never more columns than rows.
PixelColumns RowsPerPixelColumn(const platform::ChartSeries& series, int firstRow, int lastRow,
                                int pixels);

// The timeline's points within lower..upper (ms) over `pixels` columns.
PixelColumns TimesPerPixelColumn(const platform::ChartTimeline& timeline,
                                 const platform::ChartSeries& series, double lower, double upper,
                                 int pixels);

}  // namespace kelvor::presentation
