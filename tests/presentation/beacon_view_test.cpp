// The beacon view on a remembering window: grid, position text, channel choice and the
// scroll bar's nested change event.
#include "presentation/beacon_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "beacon/beacon_store.h"
#include "data/beacon_frames.h"
#include "headless/memory_window.h"
#include "platform/scroll_bar.h"
#include "presentation/channel_table.h"

namespace kelvor::presentation {
namespace {

// Window, store, scroll bar and view as the program holds them, with the end-of-file
// refresh the capture reader runs.
class ViewFixture : public testing::Test {
 protected:
  // InitChannels runs on the window and store after every member, the view included, has been
  // built.
  ViewFixture() { InitChannels(window, store); }

  // A batch of count beacons: channel 3 holds (batch * 100 + position) / 1000, the
  // reception time and the beacon text name both.
  void Batch(int batch, int count) {
    // Reset drops the previous batch, so the store holds only this batch's beacons.
    store.Reset();
    for (int p = 1; p <= count; ++p) Append(batch, p);
  }
  void Append(int batch, int p, std::string rxTime = {}) {
    if (rxTime.empty()) {
      // Batch 2, position 5 gives "2017-05-02 10:00:05 UTC". The single-digit day assumes a batch
      // below 10.
      rxTime = "2017-05-0" + std::to_string(batch) + " 10:00:" + (p < 10 ? "0" : "") +
               std::to_string(p) + " UTC";
    }
    std::string text = "B" + std::to_string(batch) + "P" + std::to_string(p);
    // "B2P5" is padded with dots to six characters, giving "B2P5..".
    text.resize(6, '.');
    // Channel 3 of batch 1, position 3 holds 103 / 1000 = 0.103.
    testdata::AppendBeacon(
        store, testdata::Beacon().Channel(3, (batch * 100 + p) / 1000.0).Text(text), rxTime);
  }
  // This is the end-of-file refresh: channel 3 is chosen and its button marked, then the position
  // is shown.
  void EndOfFile() {
    view.ChooseChannel(3);
    window.SetChannelMarked(3, true);
    view.PositionChanged();
  }
  // Returns the window's log from the given entry on, so a test sees only what one step drew.
  std::vector<std::string> LogFrom(std::size_t start) const {
    return {window.log.begin() + static_cast<std::ptrdiff_t>(start), window.log.end()};
  }

  headless::MemoryWindow window;
  beacon::BeaconStore store;
  platform::ScrollBar scrollBar;
  BeaconView view{window, scrollBar, store, '.'};
};

// With no file loaded the maximum is 0, so a request for 5 falls back to 1, and no position, value
// or time is shown.
TEST_F(ViewFixture, ScrollBeforeAnyFileReturnsToOneAndShowsNothing) {
  scrollBar.SetValue(5);
  EXPECT_EQ(scrollBar.Value(), 1);
  EXPECT_EQ(scrollBar.Max(), 0);
  EXPECT_EQ(window.positionText, "");
  EXPECT_EQ(window.valueTexts[3], "");
  EXPECT_EQ(window.receptionTime, "");
}

// Batch 2 lowers the maximum from 12 to 5 while the bar stands at 9. The move to 5 raises the
// change event inside PositionChanged, and its handler runs the view to the end before the outer
// run shows beacon 5 again.
TEST_F(ViewFixture, LoweredMaximumRunsTheHandlerNestedAndInFull) {
  Batch(1, 12);
  EndOfFile();
  scrollBar.SetValue(9);
  Batch(2, 5);
  const std::size_t start = window.log.size();
  view.PositionChanged();
  // The inner run shows beacon 5 completely before the outer run carries on with it.
  const std::vector<std::string> expected{
      "Position #5 / 5", "Time 2017-05-02 10:00:05", "Text B2P5..",
      "Position #5 / 5", "Time 2017-05-02 10:00:05", "Text B2P5.."};
  EXPECT_EQ(LogFrom(start), expected);
}

// The value is already 2, so the bar raises no change and only the explicit call draws.
TEST_F(ViewFixture, SettingTheSamePositionRaisesNoChange) {
  Batch(1, 4);
  EndOfFile();
  scrollBar.SetValue(2);
  const std::size_t start = window.log.size();
  scrollBar.SetValue(2);
  view.PositionChanged();  // maximum unchanged: one plain run
  EXPECT_EQ(LogFrom(start), (std::vector<std::string>{"Position #2 / 4", "Time 2017-05-01 10:00:02",
                                                      "Text B1P2.."}));
}

// Channel 61's title comes from its button. After renaming, button 5's caption plus "(mA)" becomes
// the title.
TEST_F(ViewFixture, ChannelClickTakesTheTitleFromTheButtonsAndClearsEveryOtherMark) {
  Batch(1, 3);
  EndOfFile();
  view.ChooseChannel(61);
  EXPECT_EQ(window.chartTitle, "Boot Cause");
  window.channelCaptions[5] = "Renamed";
  window.channelMarks.fill(true);  // the click itself marks 5; the handler leaves that mark
  view.ChooseChannel(5);
  EXPECT_EQ(window.chartTitle, "Renamed (mA)");
  EXPECT_EQ(view.SelectedChannel(), 5);
  // Only channel 5 keeps its mark and its light yellow box; every other box goes white.
  for (int i = 0; i < beacon::kChannelCount; ++i) {
    EXPECT_EQ(window.channelMarks[i], i == 5) << i;  // 9 and 64 included
    EXPECT_EQ(window.valueColours[i], i == 5 ? platform::kLightYellow : platform::kWhite) << i;
  }
  EXPECT_EQ(window.chart.rows[0].value, 0) << "the chart shows channel 5 now";
}

// Without a channel choice the position still shows, but every value box keeps the window grey.
TEST_F(ViewFixture, BoxesStayGreyUntilTheFirstChannelChoice) {
  Batch(1, 3);
  view.PositionChanged();
  EXPECT_EQ(window.positionText, "#1 / 3");
  for (const platform::Rgb& colour : window.valueColours) EXPECT_EQ(colour, platform::kWindowGrey);
}

// Unticking the box before any file draws a line chart with pen width 30 and no rows, exactly
// once, and shows no position.
TEST_F(ViewFixture, CheckClickBeforeAnyFileDrawsChannelZeroAsAnEmptyLine) {
  window.barsChosen = false;  // the click has unticked the box
  view.BarsToggled();
  EXPECT_EQ(window.chart.chartType, platform::ChartType::Line2d);
  EXPECT_EQ(window.chart.penWidth, 30);
  EXPECT_EQ(window.chart.RowCount(), 0);
  EXPECT_EQ(window.chart.drawings, 1);
  EXPECT_EQ(window.positionText, "");
}

// The chart switches between line and bar while keeping channel 3's values, its third row being
// 0.103. The position text stays as it was.
TEST_F(ViewFixture, CheckClickRedrawsTheSelectedChannelOnly) {
  Batch(1, 3);
  EndOfFile();
  const std::string positionText = window.positionText;
  window.barsChosen = false;
  view.BarsToggled();
  EXPECT_EQ(window.chart.chartType, platform::ChartType::Line2d);
  EXPECT_EQ(window.chart.rows[2].value, 0.103);
  window.barsChosen = true;
  view.BarsToggled();
  EXPECT_EQ(window.chart.chartType, platform::ChartType::Bar2d);
  EXPECT_EQ(window.chart.penWidth, 1);
  EXPECT_EQ(window.positionText, positionText);
}

// A reception time of only "2017-05" is shown as it is.
TEST_F(ViewFixture, ShortReceptionTimeShowsWhole) {
  store.Reset();
  Append(1, 1, "2017-05");
  EndOfFile();
  EXPECT_EQ(window.receptionTime, "2017-05");
}

TEST_F(ViewFixture, LimitsMarkTheValuesTheStatusAndTheChart) {
  using limits::LimitLevel;
  limits::LimitSet set;
  // Channel 3 has four limits, drawn as red, dark orange, dark orange and red lines. Channel 58
  // has only the third, an upper yellow limit of 25.
  set.Set(3, {6.5, 6.8, 8.2, 8.4});
  set.Set(58, {{}, {}, 25, {}});
  view.SetLimits(&set);
  store.Reset();
  // Battery voltages and board temperatures; 6.795 shows 6.80, on the yellow limit.
  const std::vector<std::pair<double, double>> beacons = {
      {6.4, 20}, {6.79, 20}, {6.795, 26}, {8.5, 26}, {7.4, 20}};
  for (const auto& [volts, board] : beacons) {
    testdata::AppendBeacon(store, testdata::Beacon().Channel(3, volts).Channel(58, board));
  }
  EndOfFile();
  EXPECT_EQ(window.chart.limitLines,
            (std::vector<platform::ChartLimitLine>{{6.5, platform::kRed},
                                                   {6.8, platform::kDarkOrange},
                                                   {8.2, platform::kDarkOrange},
                                                   {8.4, platform::kRed}}));
  struct Shown {
    limits::LimitLevel battery, board;
    std::string note;
  };
  // Taking each beacon in turn: 6.4 is below 6.5 (red), 6.79 is below 6.8 (yellow), 6.795 is
  // within, and 8.5 is above 8.4 (red). A board at 26 is above 25 (yellow). The note counts the
  // channels that are not within.
  const std::vector<Shown> expected = {
      {limits::LimitLevel::kRed, limits::LimitLevel::kWithin, "1 channel outside limits"},
      {limits::LimitLevel::kYellow, limits::LimitLevel::kWithin, "1 channel outside limits"},
      {limits::LimitLevel::kWithin, limits::LimitLevel::kYellow, "1 channel outside limits"},
      {limits::LimitLevel::kRed, limits::LimitLevel::kYellow, "2 channels outside limits"},
      {limits::LimitLevel::kWithin, limits::LimitLevel::kWithin, ""}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    scrollBar.SetValue(static_cast<int>(i) + 1);
    EXPECT_EQ(window.valueLevels[3], expected[i].battery) << "position " << i + 1;
    EXPECT_EQ(window.valueLevels[58], expected[i].board) << "position " << i + 1;
    EXPECT_EQ(window.limitsNote, expected[i].note) << "position " << i + 1;
  }

  // Another channel charted shows its own limits; without limits, nothing is marked.
  view.ChooseChannel(58);
  // With channel 58 charted, only its one line at 25 is drawn.
  EXPECT_EQ(window.chart.limitLines,
            (std::vector<platform::ChartLimitLine>{{25, platform::kDarkOrange}}));
  scrollBar.SetValue(4);
  // With the limits removed and LimitsChanged called, beacon 4's red battery shows as within, the
  // note is empty and the chart has no limit lines.
  view.SetLimits(nullptr);
  view.LimitsChanged();
  EXPECT_EQ(window.valueLevels[3], limits::LimitLevel::kWithin);
  EXPECT_EQ(window.limitsNote, "");
  EXPECT_TRUE(window.chart.limitLines.empty());
}

}  // namespace
}  // namespace kelvor::presentation
