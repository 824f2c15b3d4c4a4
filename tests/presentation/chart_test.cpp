// The history chart as drawn through the chart operations: mode, rows, labels, thinning.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "beacon/beacon_store.h"
#include "data/beacon_frames.h"
#include "headless/memory_window.h"
#include "presentation/beacon_view.h"

namespace kelvor::presentation {
namespace {

// Beacon p stores (p % 200) * 0.25 in channel 3, so the values cycle from 0 up to 49.75, and -p in
// channel 55, so each row shows which beacon it came from; the minute of the reception time is p %
// 60, padded to two digits, so p = 3 gives "10:03:00".
void Fill(beacon::BeaconStore& store, int count) {
  // The store is reset first, so that a reused store starts again from position 1.
  store.Reset();
  for (int p = 1; p <= count; ++p) {
    testdata::AppendBeacon(store, testdata::Beacon().Channel(3, (p % 200) * 0.25).Channel(55, -p),
                           "2017-05-01 10:" + std::string(p % 60 < 10 ? "0" : "") +
                               std::to_string(p % 60) + ":00 UTC");
  }
}

TEST(ChartThinning, RoundsRowsOverFortyHalfToEven) {
  struct Case {
    int rows;
    int every;
  };
  for (const Case& c :
       {Case{41, 1}, Case{59, 1}, Case{60, 2}, Case{99, 2}, Case{100, 2}, Case{101, 3},
        Case{140, 4}, Case{180, 4}, Case{220, 6}, Case{1000, 25}, Case{100000, 2500}}) {
    EXPECT_EQ(platform::ChartThinning(c.rows), c.every) << c.rows;
  }
}

// With up to 40 beacons the chart keeps its automatic scaling and the divisions stay at the zero
// set before drawing; above 40, automatic scaling is turned off and both label and tick divisions
// take the thinning value.
TEST(DrawChannelChart, ScalesItselfUpToFortyRowsAndThinsAbove) {
  struct Case {
    int beacons;
    bool automatic;
    int every;
  };
  for (const Case& c :
       {Case{0, true, 0}, Case{40, true, 0}, Case{41, false, 1}, Case{60, false, 2},
        Case{100, false, 2}, Case{101, false, 3}, Case{140, false, 4}, Case{1000, false, 25}}) {
    SCOPED_TRACE(c.beacons);
    beacon::BeaconStore store;
    Fill(store, c.beacons);
    headless::MemoryChart chart;
    // Both divisions are zeroed first, so a case in which drawing leaves them alone reads 0.
    chart.divisionsPerLabel = chart.divisionsPerTick = 0;
    DrawChannelChart(3, chart, true, store);
    EXPECT_EQ(chart.RowCount(), c.beacons);
    EXPECT_EQ(chart.autoScaling, c.automatic);
    EXPECT_EQ(chart.divisionsPerLabel, c.every);
    EXPECT_EQ(chart.divisionsPerTick, c.every);
  }
}

// Bar mode gives a 2-D bar chart with pen width 1, and line mode a 2-D line chart with pen width
// 30; drawings counts the draws, so two calls give 2, and an empty store is enough to check this.
TEST(DrawChannelChart, ModeSetsTypeAndPen) {
  beacon::BeaconStore store;
  headless::MemoryChart chart;
  DrawChannelChart(0, chart, true, store);
  EXPECT_EQ(chart.chartType, platform::ChartType::Bar2d);
  EXPECT_EQ(chart.penWidth, 1);
  DrawChannelChart(0, chart, false, store);
  EXPECT_EQ(chart.chartType, platform::ChartType::Line2d);
  EXPECT_EQ(chart.penWidth, 30);
  EXPECT_EQ(chart.drawings, 2);
}

TEST(DrawChannelChart, RowsHoldStoredValuesAndTimesOfDay) {
  beacon::BeaconStore store;
  Fill(store, 3);
  headless::MemoryChart chart;
  DrawChannelChart(3, chart, true, store);
  ASSERT_EQ(chart.RowCount(), 3);
  // Chart rows count from 0 while beacons count from 1, so rows[1] is beacon 2, whose channel 3
  // value is 2 * 0.25 = 0.5.
  EXPECT_EQ(chart.rows[1].value, 0.5) << "the stored number, not the two-decimal text";
  EXPECT_EQ(chart.rows[2].label, "10:03:00");

  // Another channel: same rows and labels, that channel's values.
  DrawChannelChart(55, chart, false, store);
  ASSERT_EQ(chart.RowCount(), 3);
  // Channel 55 holds -p, so the third row now reads -3.
  EXPECT_EQ(chart.rows[2].value, -3);
  EXPECT_EQ(chart.rows[2].label, "10:03:00");
}

// The label is the part of the reception time from its twelfth character, just after the date and
// its space, running for up to eight characters; a shorter time gives whatever is there, which can
// be nothing.
TEST(DrawChannelChart, LabelIsWhatTheReceptionTimeHasOfCharactersTwelveToNineteen) {
  struct Case {
    const char* rxTime;
    const char* label;
  };
  for (const Case& c :
       {Case{"", ""}, Case{"2017-05-01", ""}, Case{"2017-05-01 ", ""}, Case{"2017-05-01 1", "1"},
        Case{"2017-05-01 10:20", "10:20"}, Case{"2017-05-01 10:20:30", "10:20:30"},
        Case{"2017-05-01 10:20:30.25 UTC", "10:20:30"}}) {
    beacon::BeaconStore store;
    testdata::AppendBeacon(store, testdata::Beacon(), c.rxTime);
    headless::MemoryChart chart;
    DrawChannelChart(0, chart, true, store);
    ASSERT_EQ(chart.RowCount(), 1);
    // hasLabel is true even when the label text is empty.
    EXPECT_TRUE(chart.rows[0].hasLabel);
    EXPECT_EQ(chart.rows[0].label, c.label) << c.rxTime;
  }
}

// A chart that holds fewer rows than asked for: the drawing follows the chart's count.
class ShortChart : public headless::MemoryChart {
 public:
  // The chart never holds more than 45 rows, however many are asked for.
  void SetRowCount(int count) override { headless::MemoryChart::SetRowCount(std::min(count, 45)); }
};

// The row count is read back after it has been set and is used for both filling and thinning: 45
// rows give 45 / 40 = 1.125, so the step is 1, where 100 rows would have given 2.
TEST(DrawChannelChart, FollowsTheRowCountTheChartReadsBack) {
  beacon::BeaconStore store;
  Fill(store, 100);
  ShortChart chart;
  DrawChannelChart(3, chart, true, store);
  EXPECT_EQ(chart.RowCount(), 45);
  EXPECT_EQ(chart.divisionsPerLabel, 1) << "thinned for 45 rows, not 100";
  // The 45th row holds beacon 45, whose channel 3 value is 45 * 0.25.
  EXPECT_EQ(chart.rows[44].value, 45 * 0.25);
}

// A chart that holds more rows than asked for: rows past the store get nothing.
class LongChart : public headless::MemoryChart {
 public:
  // The chart always holds two rows more than it is asked for.
  void SetRowCount(int count) override { headless::MemoryChart::SetRowCount(count + 2); }
};

// With the store filled to capacity, the two extra rows lie past every record: they get neither a
// value nor a label, while the last record's row keeps its value.
TEST(DrawChannelChart, LeavesRowsWithoutARecordEmpty) {
  beacon::BeaconStore store;
  Fill(store, store.Capacity());
  LongChart chart;
  DrawChannelChart(3, chart, true, store);
  ASSERT_EQ(chart.RowCount(), store.Capacity() + 2);
  // Rows count from 0, so the row at Capacity() - 1 is the last stored beacon.
  EXPECT_TRUE(chart.rows[static_cast<std::size_t>(store.Capacity() - 1)].hasValue);
  EXPECT_FALSE(chart.rows.back().hasValue);
  EXPECT_FALSE(chart.rows.back().hasLabel);
}

// Ten beacons are written, then the store is reset and one beacon appended; the chart follows the
// current count of one and shows only the new value, 42.
TEST(DrawChannelChart, RowsAboveTheCountAreNotDrawn) {
  beacon::BeaconStore store;
  Fill(store, 10);
  store.Reset();
  testdata::AppendBeacon(store, testdata::Beacon().Channel(3, 42));
  headless::MemoryChart chart;
  DrawChannelChart(3, chart, true, store);
  ASSERT_EQ(chart.RowCount(), 1);
  EXPECT_EQ(chart.rows[0].value, 42);
}

// With the view's column, every channel's extremes are indexed once per batch: another
// channel or chart type indexes nothing, live appends only extend the index, a new batch
// (even of the same length) builds it again; and the chart shows the store's values.
TEST(DrawChannelChart, ColumnIndexesEachBatchOnceAndExtendsItForAppends) {
  beacon::BeaconStore store;
  Fill(store, 50);
  ChartColumn column;
  headless::MemoryChart chart;
  DrawChannelChart(3, chart, true, store, &column);
  DrawChannelChart(3, chart, false, store, &column);
  DrawChannelChart(55, chart, true, store, &column);
  EXPECT_EQ(column.Index().Builds(), 1);
  EXPECT_EQ(column.Index().Extensions(), 0);
  // Channel 55 holds -p, so row 49, which is beacon 50, reads -50 from the store.
  EXPECT_EQ(chart.rows[49].value, -50);

  // One live append to the same batch extends the index rather than building it again, and the
  // chart grows to 51 rows.
  testdata::AppendBeacon(store, testdata::Beacon().Channel(55, 7));
  DrawChannelChart(55, chart, true, store, &column);
  EXPECT_EQ(column.Index().Builds(), 1);
  EXPECT_EQ(column.Index().Extensions(), 1);
  ASSERT_EQ(chart.RowCount(), 51);
  EXPECT_EQ(chart.rows[50].value, 7);

  store.Reset();
  // The new batch stores +p in channel 55 where the old one stored -p, so row 49 reading 50 shows
  // that the new batch's values were used.
  for (int p = 1; p <= 51; ++p) testdata::AppendBeacon(store, testdata::Beacon().Channel(55, p));
  DrawChannelChart(55, chart, true, store, &column);
  EXPECT_EQ(column.Index().Builds(), 2);
  EXPECT_EQ(chart.rows[49].value, 50);
}

// The series reads values and extremes from the store as At() decodes them; it is no longer
// than the store's positions.
TEST(ChartColumn, SeriesReadsTheStoreAndItsExtremes) {
  beacon::BeaconStore store;
  Fill(store, 700);
  ChartColumn column;
  // The series covers channel 55 for 700 rows, and its Value() counts rows from 1 like the store's
  // positions.
  const std::shared_ptr<const platform::ChartSeries> series = column.Series(store, 55, 700);
  ASSERT_EQ(series->Rows(), 700);
  EXPECT_EQ(series->Value(1), store.At(1)->Values[55]);
  EXPECT_EQ(series->Value(700), -700);
  struct Case {
    int first;
    int last;
    double low;
    double high;
  };
  // Range takes first and last rows, both included; with channel 55 holding -p, rows 240 to 520
  // span -520 to -240.
  for (const Case& c : {Case{1, 700, -700, -1}, Case{2, 2, -2, -2}, Case{240, 520, -520, -240}}) {
    const platform::ChartSeries::Extremes extremes = series->Range(c.first, c.last);
    EXPECT_EQ(extremes.low, c.low) << c.first << ".." << c.last;
    EXPECT_EQ(extremes.high, c.high) << c.first << ".." << c.last;
  }
  // Channel 3 cycles with p % 200, so over 700 rows it reaches 0 (at p = 200, 400 and 600) and
  // rises no higher than 199 * 0.25.
  const platform::ChartSeries::Extremes scaled = column.Series(store, 3, 700)->Range(1, 700);
  EXPECT_EQ(scaled.low, 0);
  EXPECT_EQ(scaled.high, 199 * 0.25);
  // Asking for more rows than the store can hold gives a series cut to Capacity().
  EXPECT_EQ(column.Series(store, 3, 5000)->Rows(), store.Capacity());
}

}  // namespace
}  // namespace kelvor::presentation
