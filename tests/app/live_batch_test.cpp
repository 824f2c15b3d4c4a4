// The live batch on the remembering window: what a start resets and names, and the refresh
// after arrivals (follow the newest only from the newest, also when the user went there while
// beacons waited for the refresh; the chosen channel's chart grows).
#include "app/live_batch.h"

#include <gtest/gtest.h>

#include <string>

#include "app/capture_load.h"
#include "app/program_state.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "headless/memory_window.h"
#include "presentation/beacon_view.h"
#include "presentation/channel_table.h"

namespace kelvor::app {
namespace {

using testdata::PrintTo;

using testdata::BeaconFrameBuilder;

constexpr std::size_t kCurrIn0 = 13;  // channel 4, a whole number
constexpr int kCurrIn0Channel = 4;

class LiveBatchFixture : public testing::Test {
 protected:
  LiveBatchFixture() { presentation::InitChannels(window, state.store); }

  // Beacons as the live session hands them on; beacon number n holds n in channel 4.
  void Arrive(int beacons) {
    FrameIntake intake(state.capture, state.store);
    for (int i = 0; i < beacons; ++i) {
      ++arrived;
      intake.OnFrame(
          BeaconFrameBuilder().SetU16(kCurrIn0, static_cast<std::uint16_t>(arrived)).Frame());
    }
  }

  ProgramState state;
  headless::MemoryWindow window;
  presentation::BeaconView view{window, state.position, state.store, '.'};
  LiveViewRefresh refresh;
  int arrived = 0;
};

TEST_F(LiveBatchFixture, StartResetsAsABatchLoadAndNamesTheRecordingAsTheBatchsFile) {
  Arrive(5);
  view.PositionChanged();
  state.position.SetValue(5);
  ASSERT_EQ(window.positionText, "#5 / 5");
  state.fileList = {"/old/a.kss", "/old/b.kss"};
  state.inputFile = "/old/b.kss";
  window.SetChannelCaption(0, "changed");

  StartLiveBatch(state, window, view, "/data/kelvor1-20261213-0142.kss", kCurrIn0Channel);

  EXPECT_EQ(state.store.BeaconCount(), 0);
  EXPECT_EQ(state.fileList, std::vector<std::string>{"/data/kelvor1-20261213-0142.kss"});
  EXPECT_EQ(state.inputFile, "/data/kelvor1-20261213-0142.kss");
  EXPECT_EQ(window.channelCaptions[0], std::string(presentation::Channel(0).caption));
  for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
    EXPECT_EQ(window.valueTexts[static_cast<std::size_t>(channel)], "") << channel;
  }
  EXPECT_EQ(state.position.Max(), 0);
  // Nothing of the last batch stays on show while no beacon has arrived.
  EXPECT_EQ(window.positionText, "");
  EXPECT_EQ(window.beaconText, "");
  EXPECT_EQ(window.receptionTime, "");
  EXPECT_EQ(view.SelectedChannel(), kCurrIn0Channel);
  EXPECT_TRUE(window.channelMarks[kCurrIn0Channel]);
  EXPECT_EQ(window.chart.RowCount(), 0);
}

// Before the first beacon of a reception there is no record to show: a click on a channel
// leaves the grid empty, on a fresh store (whose positions read as zeros, mode "SAFE") and
// after an earlier batch alike, and a later beacon with an unknown mode code keeps no text
// that came from such a record.
TEST_F(LiveBatchFixture, NoRecordIsShownBeforeTheFirstBeacon) {
  constexpr std::size_t kSatelliteModeByte = 136;
  constexpr int kSatelliteModeChannel = 65;
  for (const int earlier : {0, 5}) {
    SCOPED_TRACE(earlier);
    Arrive(earlier);
    view.PositionChanged();
    StartLiveBatch(state, window, view, "/data/live.kss", kCurrIn0Channel);
    view.ChooseChannel(kCurrIn0Channel);
    view.ChooseChannel(3);
    for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
      ASSERT_EQ(window.valueTexts[static_cast<std::size_t>(channel)], "") << channel;
    }
    EXPECT_EQ(window.positionText, "");

    FrameIntake(state.capture, state.store)
        .OnFrame(BeaconFrameBuilder().SetByte(kSatelliteModeByte, 3).SetU16(kCurrIn0, 42).Frame());
    ASSERT_TRUE(refresh.Refresh(state, view, window));
    EXPECT_EQ(window.positionText, "#1 / 1");
    EXPECT_EQ(window.valueTexts[kCurrIn0Channel], "42");
    EXPECT_EQ(window.valueTexts[kSatelliteModeChannel], "");
    refresh.Restart();
  }
}

struct FollowCase {
  std::string name;
  int before;     // beacons shown by the last refresh
  int stepTo;     // where the user moves then (0: stays)
  int after;      // beacons arrived since
  int stepAfter;  // where the user moves once they arrived, before the refresh (0: stays)
  int expected;   // position after the refresh
};

// Cases print by name in test listings, not as raw bytes.

class LiveFollow : public LiveBatchFixture, public testing::WithParamInterface<FollowCase> {};

TEST_P(LiveFollow, MovesOnToTheNewestOnlyFromTheNewest) {
  const FollowCase& c = GetParam();
  StartLiveBatch(state, window, view, "/data/live.kss", kCurrIn0Channel);
  if (c.before > 0) {
    Arrive(c.before);
    refresh.Refresh(state, view, window);
  }
  if (c.stepTo > 0) state.position.SetValue(c.stepTo);
  Arrive(c.after);
  // Any move raises the maximum to the count stored, past the newest beacon on show.
  if (c.stepAfter > 0) state.position.SetValue(c.stepAfter);

  EXPECT_TRUE(refresh.Refresh(state, view, window));

  const int count = c.before + c.after;
  EXPECT_EQ(state.position.Max(), count);
  EXPECT_EQ(state.position.Value(), c.expected);
  EXPECT_EQ(window.positionText, "#" + std::to_string(c.expected) + " / " + std::to_string(count));
  // The grid shows the beacon at the position: beacon n carries n in channel 4.
  EXPECT_EQ(window.valueTexts[kCurrIn0Channel], std::to_string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveFollow,
    testing::Values(FollowCase{"FirstBeaconsOfTheBatch", 0, 0, 3, 0, 3},
                    FollowCase{"AtTheNewest", 4, 0, 2, 0, 6},
                    FollowCase{"SteppedBackOne", 4, 3, 2, 0, 3},
                    FollowCase{"AtTheFirst", 4, 1, 5, 0, 1},
                    FollowCase{"BackAtTheNewestAfterStepping", 4, 4, 1, 0, 5},
                    FollowCase{"OneBeaconAtATime", 1, 0, 1, 0, 2},
                    FollowCase{"EndWhileBeaconsWaitForTheRefresh", 4, 1, 2, 4, 6},
                    FollowCase{"StepOntoTheNewestWhileBeaconsWait", 4, 3, 3, 4, 7},
                    FollowCase{"StepBackWhileBeaconsWait", 4, 0, 2, 3, 3}),
    testdata::CaseName<FollowCase>);

TEST_F(LiveBatchFixture, TheChosenChannelsChartGrowsWithEveryBeacon) {
  StartLiveBatch(state, window, view, "/data/live.kss", 3);
  view.ChooseChannel(kCurrIn0Channel);
  for (int round = 1; round <= 3; ++round) {
    Arrive(7);
    ASSERT_TRUE(refresh.Refresh(state, view, window));
    ASSERT_EQ(window.chart.RowCount(), 7 * round);
    for (int row = 1; row <= 7 * round; ++row) {
      EXPECT_EQ(window.chart.rows[static_cast<std::size_t>(row - 1)].value, row) << row;
    }
  }
  EXPECT_EQ(view.SelectedChannel(), kCurrIn0Channel);
}

TEST_F(LiveBatchFixture, NoNewBeaconNoRefresh) {
  StartLiveBatch(state, window, view, "/data/live.kss", kCurrIn0Channel);
  EXPECT_FALSE(refresh.Refresh(state, view, window));
  Arrive(2);
  ASSERT_TRUE(refresh.Refresh(state, view, window));
  const int drawings = window.chart.drawings;
  // A frame that is no beacon changes the state but not the view.
  FrameIntake(state.capture, state.store).OnFrame(testdata::TimeFrame("2026-12-13 01:42:07"));
  EXPECT_FALSE(refresh.Refresh(state, view, window));
  EXPECT_EQ(window.chart.drawings, drawings);
}

}  // namespace
}  // namespace kelvor::app
