// The chart by reception time: which beacons are placed where, where the line breaks, the
// labels a span gets, the note on beacons without a time, and times kept per batch.
#include "presentation/time_axis.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "beacon/beacon_store.h"
#include "beacon/reception_time.h"
#include "data/beacon_frames.h"
#include "headless/memory_window.h"
#include "platform/scroll_bar.h"
#include "presentation/beacon_view.h"
#include "presentation/channel_table.h"

namespace kelvor::presentation {
namespace {

// Turns a reception-time text into milliseconds; value() throws if the text does not parse, which
// fails the test.
std::int64_t Ms(const std::string& text) { return beacon::ParseReceptionTime(text).value().ms; }

// Keeps only the tick labels, so that whole tick lists can be compared as strings.
std::vector<std::string> Labels(const std::vector<platform::TimeTick>& ticks) {
  std::vector<std::string> labels;
  for (const platform::TimeTick& tick : ticks) labels.push_back(tick.label);
  return labels;
}

// Beacons with channel 3 = value, at these times ("" and junk are no time).
struct Timed {
  const char* rxTime;
  double value;
};
// The store is reset first, so the stored rows are exactly the given beacons, numbered from 1.
void Fill(beacon::BeaconStore& store, const std::vector<Timed>& beacons) {
  store.Reset();
  for (const Timed& b : beacons) {
    testdata::AppendBeacon(store, testdata::Beacon().Channel(3, b.value), b.rxTime);
  }
}

// Two passes an hour and forty minutes apart, with a beacon before the first time frame
// and one whose time is no date.
const std::vector<Timed> kTwoPasses{
    {"", 9},
    {"2017-05-01 10:00:00 UTC", 1},
    {"2017-05-01 10:00:30 UTC", 2},
    {"2017-05-01 10:01:00 UTC", 3},
    {"garbled 10:02", 8},
    {"2017-05-01 11:40:00 UTC", 4},
    {"2017-05-01 11:40:30.500", 5},
};

// Within a day the labels are times of day; a view that crosses midnight dates the first
// tick of each of its days, so that the two days' times are not taken for one.
TEST(TimeAxisTicks, LabelsFollowTheSpanOnRoundSteps) {
  // most is the largest number of ticks allowed for the span.
  struct Case {
    const char* first;
    const char* last;
    int most;
    std::vector<std::string> labels;
  };
  // Steps fall on round units: 10:00:10 to 10:04:00 with at most five ticks steps by whole minutes
  // and starts at 10:01:00, because 10:00:00 lies before the span; spans of months step by month
  // starts, and spans of years by the first of January.
  const Case cases[] = {
      {"2017-05-01 10:00:10",
       "2017-05-01 10:04:00",
       5,
       {"10:01:00", "10:02:00", "10:03:00", "10:04:00"}},
      {"2016-12-31 23:59:58",
       "2017-01-01 00:00:02",
       5,
       {"12-31 23:59:58", "23:59:59", "01-01 00:00:00", "00:00:01", "00:00:02"}},
      {"2017-05-01 00:00:00",
       "2017-05-02 00:00:00",
       3,
       {"05-01 00:00:00", "12:00:00", "05-02 00:00:00"}},
      {"2017-05-01 10:00:00", "2017-05-01 23:59:59", 3, {"12:00:00", "18:00:00"}},
      {"2017-05-01 06:00:00",
       "2017-05-03 06:00:00",
       5,
       {"05-01 12:00", "05-02 00:00", "05-02 12:00", "05-03 00:00"}},
      {"2017-02-25 00:00:00", "2017-03-05 00:00:00", 3, {"02-28 00:00", "03-05 00:00"}},
      {"2017-01-15 00:00:00",
       "2017-05-20 00:00:00",
       6,
       {"2017-02-01", "2017-03-01", "2017-04-01", "2017-05-01"}},
      {"2015-06-01 00:00:00", "2018-07-01 00:00:00", 4, {"2016-01-01", "2017-01-01", "2018-01-01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " .. " + c.last);
    const std::vector<platform::TimeTick> ticks = TimeAxisTicks(Ms(c.first), Ms(c.last), c.most);
    EXPECT_EQ(Labels(ticks), c.labels);
    // Every tick must lie within the span, both ends included.
    for (const platform::TimeTick& tick : ticks) {
      EXPECT_GE(tick.ms, Ms(c.first));
      EXPECT_LE(tick.ms, Ms(c.last));
    }
  }
}

// For spans from zero up to 800 days and limits from 1 to 15, the number of ticks never goes over
// the limit; the start lies 123 ms past a whole second.
TEST(TimeAxisTicks, NeverMoreThanAskedForNorNoneInAnEmptySpan) {
  for (const std::int64_t span : {std::int64_t{0}, std::int64_t{59'000}, std::int64_t{3'600'000},
                                  std::int64_t{86'400'000} * 40, std::int64_t{86'400'000} * 800}) {
    for (int most : {1, 2, 7, 15}) {
      const std::int64_t first = Ms("2017-05-01 10:00:00") + 123;
      EXPECT_LE(TimeAxisTicks(first, first + span, most).size(), static_cast<std::size_t>(most))
          << span << " " << most;
    }
  }
  // A span whose end comes before its start gets no ticks.
  EXPECT_TRUE(TimeAxisTicks(1000, 999, 5).empty());
}

// A span of up to one day, inclusive, uses time of day, up to 31 days day and time, and anything
// longer the date alone.
TEST(TimeLabelFormatFor, DayAndMonthAreTheThresholds) {
  constexpr std::int64_t kDay = 86'400'000;
  struct Case {
    std::int64_t span;
    TimeLabelFormat format;
  };
  for (const Case& c :
       {Case{0, TimeLabelFormat::TimeOfDay}, Case{kDay, TimeLabelFormat::TimeOfDay},
        Case{kDay + 1, TimeLabelFormat::DayAndTime}, Case{31 * kDay, TimeLabelFormat::DayAndTime},
        Case{31 * kDay + 1, TimeLabelFormat::Date}}) {
    EXPECT_EQ(TimeLabelFormatFor(c.span), c.format) << c.span;
  }
  // Labels are cut rather than rounded: 23:59:59.999 in day-and-time form shows 23:59, not the
  // next midnight, and times before 1970 are formatted as well.
  EXPECT_EQ(TimeLabel(Ms("1999-12-31 23:59:59.999"), TimeLabelFormat::DayAndTime), "12-31 23:59");
  EXPECT_EQ(TimeLabel(Ms("1969-12-31 23:00:00"), TimeLabelFormat::Date), "1969-12-31");
}

TEST(UntimedNote, CountsBeaconsWithoutATime) {
  // A count of zero gives an empty note, and 1 takes the singular.
  EXPECT_EQ(UntimedNote(0), "");
  EXPECT_EQ(UntimedNote(1), "1 beacon without a time");
  EXPECT_EQ(UntimedNote(12), "12 beacons without a time");
}

// In kTwoPasses, rows 1 ("") and 5 ("garbled 10:02") have no time, so only rows 2, 3, 4, 6 and 7
// are placed, with channel 3 values 1 to 5, and untimed counts the other two.
TEST(DrawChannelChartByTime, PlacesTimedBeaconsAndLeavesTheOthersOut) {
  beacon::BeaconStore store;
  Fill(store, kTwoPasses);
  ChartTimes times;
  headless::MemoryChart chart;
  DrawChannelChart(3, chart, true, store, nullptr, &times);
  ASSERT_EQ(chart.timePoints.size(), 5u);
  const std::vector<int> rows{2, 3, 4, 6, 7};
  const std::vector<double> values{1, 2, 3, 4, 5};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(chart.timePoints[k].row, rows[k]);
    EXPECT_EQ(chart.timePoints[k].value, values[k]);
  }
  // A time with a fraction and no "UTC" still parses and keeps its 500 ms.
  EXPECT_EQ(chart.timePoints.back().ms, Ms("2017-05-01 11:40:30.500"));
  EXPECT_EQ(chart.untimed, 2);
  EXPECT_TRUE(chart.linePieces.empty()) << "bars are not joined";
  // The span from 10:00:00 to 11:40:30.5 is labelled in quarter hours; 11:45 lies past its end.
  EXPECT_EQ(Labels(chart.timeTicks),
            (std::vector<std::string>{"10:00:00", "10:15:00", "10:30:00", "10:45:00", "11:00:00",
                                      "11:15:00", "11:30:00"}));
  EXPECT_EQ(chart.RowCount(), 7) << "the beacon rows stay whole behind the time axis";

  // Off again: the beacon number is the axis, nothing is placed by time.
  DrawChannelChart(3, chart, true, store, nullptr, nullptr);
  // Passing nullptr for the times clears the timeline, the points and the ticks, and the rows go
  // back to beacon order, so rows[0] is the untimed first beacon, holding 9.
  EXPECT_EQ(chart.timeline, nullptr);
  EXPECT_TRUE(chart.timePoints.empty());
  EXPECT_TRUE(chart.timeTicks.empty());
  EXPECT_EQ(chart.rows[0].value, 9);
}

// In line mode, placed beacons more than 20 minutes apart start a new piece: exactly 20 minutes
// apart stays one piece, 20 minutes and 1 ms splits, two equal times stay together, and the
// untimed third beacon adds nothing.
TEST(DrawChannelChartByTime, LineBreaksOnlyAcrossGapsOverTwentyMinutes) {
  struct Case {
    const char* second;
    std::size_t pieces;
  };
  for (const Case& c : {Case{"2017-05-01 10:20:00", 1}, Case{"2017-05-01 10:20:00.001", 2},
                        Case{"2017-05-01 12:00:00", 2}, Case{"2017-05-01 10:00:00", 1}}) {
    beacon::BeaconStore store;
    Fill(store, {{"2017-05-01 10:00:00", 1}, {c.second, 2}, {"", 3}});
    ChartTimes times;
    headless::MemoryChart chart;
    DrawChannelChart(3, chart, false, store, nullptr, &times);
    EXPECT_EQ(chart.linePieces.size(), c.pieces) << c.second;
  }

  beacon::BeaconStore store;
  Fill(store, kTwoPasses);
  ChartTimes times;
  headless::MemoryChart chart;
  DrawChannelChart(3, chart, false, store, nullptr, &times);
  // The three timed beacons of the first pass form one piece, and the gap of more than an hour and
  // a half before 11:40:00 starts the second.
  ASSERT_EQ(chart.linePieces.size(), 2u);
  EXPECT_EQ(chart.linePieces[0].size(), 3u);
  EXPECT_EQ(chart.linePieces[1].front(), Ms("2017-05-01 11:40:00"));
}

TEST(DrawChannelChartByTime, CapturesOutOfOrderArePlacedInTimeOrder) {
  beacon::BeaconStore store;
  // The second day is stored first; placing sorts by time, and the two beacons that share one
  // instant keep their stored order, 4 before 5.
  Fill(store, {{"2017-05-02 08:00:00", 1},
               {"2017-05-02 08:00:10", 2},
               {"2017-05-01 08:00:00", 3},
               {"2017-05-01 08:00:10", 4},
               {"2017-05-01 08:00:10", 5}});
  ChartTimes times;
  headless::MemoryChart chart;
  DrawChannelChart(3, chart, false, store, nullptr, &times);
  std::vector<int> rows;
  for (const headless::MemoryChart::TimePoint& p : chart.timePoints) rows.push_back(p.row);
  EXPECT_EQ(rows, (std::vector<int>{3, 4, 5, 1, 2})) << "one instant keeps the stored order";
  // The two days lie almost 24 hours apart, far more than 20 minutes, so the line splits in two.
  EXPECT_EQ(chart.linePieces.size(), 2u);
  // The span is one day and 10 s, just over a day, so the labels use day and time, as long as
  // "05-01 12:00".
  EXPECT_EQ(chart.timeTicks.front().label.size(), std::string("05-01 12:00").size());
}

// A series of known values, to read a timeline's extremes against.
class ListSeries final : public platform::ChartSeries {
 public:
  // Counts the calls to Range, so a test can see how many runs of rows were read.
  explicit ListSeries(std::vector<double> values) : values_(std::move(values)) {}
  int Rows() const override { return static_cast<int>(values_.size()); }
  double Value(int row) const override { return values_[static_cast<std::size_t>(row - 1)]; }
  Extremes Range(int first, int last) const override {
    ++ranges;
    Extremes e;
    for (int r = first; r <= last; ++r) e.Add(Value(r));
    return e;
  }
  mutable int ranges = 0;

 private:
  std::vector<double> values_;
};

TEST(ChartTimeline, ExtremesCoverTheTimedRowsOfASpanOnly) {
  // Row 4 (the highest value) has no time; rows 7 and 8 come before 5 and 6 in time.
  ListSeries series({1, 2, 3, 100, 5, -6, 7, 8});
  // Points at 10 to 70 ms map to rows 1, 2, 3, 7, 8, 5, 6; Range takes point indices, both ends
  // included, and reads each run of consecutive rows with one call, so points 0 to 6 make three
  // runs: 1-3, 7-8 and 5-6.
  const platform::ChartTimeline timeline({10, 20, 30, 40, 50, 60, 70}, {1, 2, 3, 7, 8, 5, 6}, 1,
                                         nullptr);
  struct Case {
    std::size_t first, last;
    double low, high;
    int reads;  // runs of consecutive rows read
  };
  // Points 2 to 4 are rows 3, 7 and 8, two runs with values from 3 to 8; a last index of 99 lies
  // past the end and is cut to the last point.
  for (const Case& c : {Case{0, 6, -6, 8, 3}, Case{0, 2, 1, 3, 1}, Case{2, 4, 3, 8, 2},
                        Case{5, 5, 5, 5, 1}, Case{4, 99, -6, 8, 2}}) {
    series.ranges = 0;
    const platform::ChartSeries::Extremes e = timeline.Range(series, c.first, c.last);
    EXPECT_EQ(e.low, c.low) << c.first << ".." << c.last;
    EXPECT_EQ(e.high, c.high) << c.first << ".." << c.last;
    EXPECT_EQ(series.ranges, c.reads) << c.first << ".." << c.last;
  }
  // A first index after the last one gives empty extremes.
  EXPECT_TRUE(timeline.Range(series, 3, 2).Empty());
  // Time 35 falls before the point at 40, index 3; past every time, the answer is the number of
  // points, 7.
  EXPECT_EQ(timeline.FirstAtOrAfter(35), 3u);
  EXPECT_EQ(timeline.FirstAtOrAfter(71), 7u);
}

TEST(ChartTimes, TimesAreKeptPerBatchAndFollowAppends) {
  beacon::BeaconStore store;
  Fill(store, kTwoPasses);
  ChartTimes times;
  // While the batch stays the same, Timeline hands back the same shared object rather than
  // building a new one.
  const auto first = times.Timeline(store, store.BeaconCount());
  EXPECT_EQ(times.Timeline(store, store.BeaconCount()), first) << "the same beacons, not again";

  // A timed append extends the timeline to six points and keeps the untimed count of 2.
  testdata::AppendBeacon(store, testdata::Beacon(), "2017-05-01 11:41:00");
  const auto grown = times.Timeline(store, store.BeaconCount());
  ASSERT_EQ(grown->Points(), 6u);
  EXPECT_EQ(grown->Ms(5), Ms("2017-05-01 11:41:00"));
  EXPECT_EQ(grown->Untimed(), 2);

  // A new batch as long as the old one: its own times, none of the old batch's.
  Fill(store,
       {{"2018-01-01 00:00:00", 1}, {"", 2}, {"", 3}, {"", 4}, {"", 5}, {"", 6}, {"", 7}, {"", 8}});
  // The new batch holds eight beacons, as many as the grown old one, yet its timeline has only its
  // own single timed point and seven untimed beacons.
  const auto next = times.Timeline(store, store.BeaconCount());
  ASSERT_EQ(next->Points(), 1u);
  EXPECT_EQ(next->Ms(0), Ms("2018-01-01 00:00:00"));
  EXPECT_EQ(next->Untimed(), 7);
}

// The view on a remembering window: the box's state decides the axis, and the note says
// what the time axis leaves out while it is on.
TEST(BeaconViewByTime, TogglingTheTimeAxisRedrawsAndNotesTheUntimed) {
  headless::MemoryWindow window;
  beacon::BeaconStore store;
  platform::ScrollBar position;
  // The window gets its captions and the store its reset before the view is made over them, and
  // the batch is filled only afterwards.
  InitChannels(window, store);
  BeaconView view(window, position, store, '.');
  Fill(store, kTwoPasses);
  // Choosing a channel draws it; while the box is unchecked, the chart has no timeline and the
  // note is empty.
  view.ChooseChannel(3);
  EXPECT_EQ(window.chart.timeline, nullptr);
  EXPECT_EQ(window.untimedNote, "");

  // The view reads the box's state from the window, so the state is set before TimeAxisToggled is
  // called.
  window.timeAxisChosen = true;
  view.TimeAxisToggled();
  EXPECT_EQ(window.chart.timePoints.size(), 5u);
  EXPECT_EQ(window.untimedNote, "2 beacons without a time");

  // An untimed live append followed by RedrawChart raises the note to three.
  testdata::AppendBeacon(store, testdata::Beacon(), "");
  view.RedrawChart();
  EXPECT_EQ(window.untimedNote, "3 beacons without a time");

  // Unchecking the box and toggling draws by beacon number again and clears the note.
  window.timeAxisChosen = false;
  view.TimeAxisToggled();
  EXPECT_EQ(window.chart.timeline, nullptr);
  EXPECT_EQ(window.untimedNote, "");
}

}  // namespace
}  // namespace kelvor::presentation
