// Drawing per pixel column without a widget: every point read once, each column's extremes
// kept, gaps where values or time leave them, the same rule for rows and for times.
#include "presentation/pixel_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace kelvor::presentation {
namespace {

// Series over a plain vector: row r reads values_[r - 1], and Range scans every row from first to
// last, both included.
class ValuesSeries final : public platform::ChartSeries {
 public:
  explicit ValuesSeries(std::vector<double> values) : values_(std::move(values)) {}
  int Rows() const override { return static_cast<int>(values_.size()); }
  double Value(int row) const override { return values_[static_cast<std::size_t>(row - 1)]; }
  Extremes Range(int first, int last) const override {
    Extremes range;
    for (int row = first; row <= last; ++row) range.Add(Value(row));
    return range;
  }

 private:
  std::vector<double> values_;
};

// Points at the given places, each read range recorded.
class RecordingPoints final : public PlacedPoints {
 public:
  // The places must be sorted ascending, because FirstAtOrAfter runs std::lower_bound over them.
  explicit RecordingPoints(std::vector<double> places) : places_(std::move(places)) {}
  // Gives the index of the first place not below x, or the number of places when x lies beyond
  // them all.
  std::size_t FirstAtOrAfter(double x) const override {
    return static_cast<std::size_t>(std::lower_bound(places_.begin(), places_.end(), x) -
                                    places_.begin());
  }
  // Each requested range is recorded, and the point indices themselves are returned as the values,
  // so drawn extremes of 0 and n - 1 show that the first and the last point were both read.
  platform::ChartSeries::Extremes Range(std::size_t first, std::size_t last) const override {
    read.emplace_back(first, last);
    platform::ChartSeries::Extremes range;
    for (std::size_t k = first; k <= last; ++k) range.Add(static_cast<double>(k));
    return range;
  }
  // Declared mutable because Range is const and must still record every call.
  mutable std::vector<std::pair<std::size_t, std::size_t>> read;

 private:
  std::vector<double> places_;
};

// PerPixelColumn must read the points in consecutive, non-overlapping ranges that together cover 0
// to end - 1, with no more reads than there are columns, whether the points outnumber the columns
// or not.
TEST(PerPixelColumn, ReadsEveryPointOnceInOrder) {
  struct Case {
    const char* name;
    int points;
    int columns;
  };
  for (const Case& c :
       {Case{"more points than columns", 1000, 7}, Case{"columns dividing evenly", 900, 300},
        Case{"fewer points than columns", 5, 40}}) {
    std::vector<double> places;
    // Point k sits at k + 0.5, inside the span from 0 to points and never on a whole number.
    for (int k = 0; k < c.points; ++k) places.push_back(k + 0.5);
    const RecordingPoints points(places);
    const auto end = static_cast<std::size_t>(c.points);
    const PixelColumns drawn = PerPixelColumn(points, 0, end, 0, c.points, c.columns);
    // next is where the following read has to start; each read must begin there, and after the
    // last one next must equal end.
    std::size_t next = 0;
    for (const auto& [first, last] : points.read) {
      EXPECT_EQ(first, next) << c.name;
      EXPECT_LE(first, last) << c.name;
      next = last + 1;
    }
    EXPECT_EQ(next, end) << c.name;
    EXPECT_LE(points.read.size(), static_cast<std::size_t>(c.columns)) << c.name;
    EXPECT_EQ(drawn.range.low, 0) << c.name;
    EXPECT_EQ(drawn.range.high, c.points - 1) << c.name;
  }
}

TEST(RowsPerPixelColumn, KeepsEveryExtremeWhereItsRowIs) {
  // 100000 rows of 4.0 with one spike and one dip: 600 columns give 100000 / 600, about 166.7 rows
  // each, so each extreme shares its column with many ordinary rows and must still be drawn.
  std::vector<double> values(100000, 4.0);
  values[54320] = 250.0;  // row 54321
  // Row 78 holds the lowest value.
  values[77] = -40.0;
  const ValuesSeries series(values);
  const PixelColumns drawn = RowsPerPixelColumn(series, 1, 100000, 600);
  EXPECT_EQ(drawn.barKeys.size(), 600u);
  EXPECT_DOUBLE_EQ(drawn.columnWidth, 100000.0 / 600);
  EXPECT_EQ(drawn.range.high, 250.0);
  EXPECT_EQ(drawn.range.low, -40.0);
  const auto spike = std::find(drawn.barHighs.begin(), drawn.barHighs.end(), 250.0);
  ASSERT_NE(spike, drawn.barHighs.end());
  // The spike's column is keyed at its centre, so the key lies within half a column width of row
  // 54321.
  const double key = drawn.barKeys[static_cast<std::size_t>(spike - drawn.barHighs.begin())];
  EXPECT_LE(std::abs(key - 54321), drawn.columnWidth / 2);
  // Bars grow from zero: a column of positive values has no bar below it.
  EXPECT_EQ(*std::min_element(drawn.barLows.begin(), drawn.barLows.end()), -40.0);
  // 599 of the 600 columns hold only positive values, so their bars start at 0, and only the dip's
  // column reaches -40.
  EXPECT_EQ(std::count(drawn.barLows.begin(), drawn.barLows.end(), 0.0), 599);
  // The line goes through each column's lowest, then highest value.
  ASSERT_EQ(drawn.lineValues.size(), 1200u);
  // With two line points per column, 600 columns give 1200 values, and the second point of the
  // first column lies after the first one.
  EXPECT_LT(drawn.lineKeys[0], drawn.lineKeys[1]);
}

TEST(RowsPerPixelColumn, RowsWithoutAValueBreakTheLineAndDrawNoBar) {
  // Values run out at row 9500 while rows 1 to 10000 are asked for; with 100 columns of 100 rows
  // each, the last 5 columns fall wholly beyond the values.
  const ValuesSeries series(std::vector<double>(9500, 1.0));  // rows 9501..10000 have none
  const PixelColumns drawn = RowsPerPixelColumn(series, 1, 10000, 100);
  // Those 5 empty columns draw no bar, which leaves 95, and each one puts a NaN into the line
  // values to break the line there, the last value being one of them.
  EXPECT_EQ(drawn.barKeys.size(), 95u);
  const auto breaks = std::count_if(drawn.lineValues.begin(), drawn.lineValues.end(),
                                    [](double v) { return std::isnan(v); });
  EXPECT_EQ(breaks, 5);
  EXPECT_TRUE(std::isnan(drawn.lineValues.back()));
}

TEST(RowsPerPixelColumn, NeverMoreColumnsThanRows) {
  // Three rows over 500 columns: the columns are cut to one per row, each of width 1 and keyed by
  // its row number.
  const ValuesSeries series({3, 1, 2});
  const PixelColumns drawn = RowsPerPixelColumn(series, 1, 3, 500);
  EXPECT_EQ(drawn.barKeys, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(drawn.barHighs, (std::vector<double>{3, 1, 2}));
  EXPECT_DOUBLE_EQ(drawn.columnWidth, 1.0);
}

// Two passes ten seconds apart inside, an hour between them: the line breaks once, between
// the passes, and runs on across the empty columns within a pass.
TEST(TimesPerPixelColumn, BreaksTheLineOnlyAcrossAGap) {
  // Two passes of 50 beacons each, 10 s apart, the second starting 3,600,000 ms after the first;
  // the rows are numbered 1 to 100 in time order.
  std::vector<std::int64_t> ms;
  std::vector<int> rows;
  for (int pass = 0; pass < 2; ++pass) {
    for (int b = 0; b < 50; ++b) {
      ms.push_back(pass * 3'600'000LL + b * 10'000LL);
      rows.push_back(static_cast<int>(rows.size()) + 1);
    }
  }
  std::vector<double> values(100, 1.0);
  // Index 70 is the 21st beacon of the second pass, which is row 71.
  values[70] = 99.0;
  const ValuesSeries series(values);
  const platform::ChartTimeline timeline(ms, rows, 0, nullptr);
  // upper is the last beacon's time, so the view ends exactly on a point.
  const double upper = 3'600'000.0 + 49 * 10'000.0;
  // 2000 columns across about 4,090,000 ms are roughly 2 s wide, narrower than the 10 s spacing,
  // so most columns stay empty and each beacon gets a column of its own.
  const PixelColumns drawn = TimesPerPixelColumn(timeline, series, 0, upper, 2000);
  EXPECT_EQ(drawn.barKeys.size(), 100u) << "one column for each point, none for empty time";
  const auto breaks = std::count_if(drawn.lineValues.begin(), drawn.lineValues.end(),
                                    [](double v) { return std::isnan(v); });
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(drawn.range.high, 99.0);
  // The view's last instant still belongs to it.
  EXPECT_LE(std::abs(drawn.barKeys.back() - upper), drawn.columnWidth);

  // The first 600,000 ms hold only the first pass, whose last beacon is at 490,000 ms, so only its
  // 50 points, all 1.0, are drawn.
  const PixelColumns zoomed = TimesPerPixelColumn(timeline, series, 0, 600'000, 100);
  EXPECT_EQ(zoomed.range.high, 1.0) << "the second pass is out of view";
  EXPECT_EQ(zoomed.barKeys.size(), 50u);
}

}  // namespace
}  // namespace kelvor::presentation
