// The beacon view after real batch loads: captures built on disk, read by the batch load,
// shown on the remembering window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/batch_load.h"
#include "app/program_state.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/recording_hosts.h"
#include "headless/memory_window.h"
#include "presentation/beacon_view.h"
#include "presentation/channel_table.h"

namespace kelvor::app {
namespace {

using testdata::PrintTo;

using testdata::BeaconFrameBuilder;
using testdata::Bytes;

// Byte offsets of fields in a beacon frame. Battery millivolts appear in channel 3 as volts with
// two decimals: beacon 1 writes 10, which shows as "0.01".
constexpr std::size_t kBatteryVolt = 11;  // millivolts, unsigned 16-bit
constexpr std::size_t kCurrIn0 = 13;      // channel 4, a whole number
// The mode bytes feed channel 63 (PPT mode) and channel 65 (satellite mode), as the tests below
// check.
constexpr std::size_t kPptMode = 133;
constexpr std::size_t kSatelliteMode = 136;
// Offset where the beacon's text is written and read back as beaconText.
constexpr std::size_t kBeaconText = 139;

class BatchFixture : public testing::Test {
 protected:
  // The channels are set up before any load, as the program would set them up.
  BatchFixture() { presentation::InitChannels(window, state.store); }

  // A capture of count beacons after one time frame; beacon k holds its number first + k
  // in channel 4, a hundredth of it in volts in channel 3, and the text "Bnnnnn".
  std::string Capture(const std::string& name, int first, int count) {
    // The time frame's text carries the file name after the time, yet the view shows only
    // "2017-05-01 10:20:30" as the reception time.
    Bytes bytes = testdata::KissFrame(testdata::TimeFrame("2017-05-01 10:20:30 " + name));
    for (int k = 0; k < count; ++k) {
      const int number = first + k;
      // Dropping the first digit of 100000 + number gives five zero-padded digits: 9 gives
      // "100009", then "00009", then "B00009".
      std::string text = std::string("B").append(std::to_string(100000 + number).substr(1));
      const Bytes beacon = BeaconFrameBuilder()
                               .SetU16(kBatteryVolt, static_cast<std::uint16_t>(number * 10))
                               .SetU16(kCurrIn0, static_cast<std::uint16_t>(number))
                               .SetText(kBeaconText, text)
                               .OnFile();
      bytes.insert(bytes.end(), beacon.begin(), beacon.end());
    }
    return dir.Write(name, bytes);
  }

  // "Open Kissfile" with these files chosen in one folder.
  bool Load(const std::vector<std::string>& names) {
    // Mimics a dialog that chose several files: error 0, then a name made of the folder followed
    // by each file name after a NUL character.
    host.answer.error = 0;
    host.answer.fileName = dir.Path().string();
    for (const std::string& name : names) host.answer.fileName += '\0' + name;
    // A new ViewRefresh over this view and window is made for each load.
    ViewRefresh refresh(view, window);
    return LoadBatch(state, window, refresh, host, messages);
  }

  testdata::TempDir dir;
  ProgramState state;
  headless::MemoryWindow window;
  presentation::BeaconView view{window, state.position, state.store, '.'};
  testdata::ScriptedBatchHost host;
  testdata::RecordingMessages messages;
};

// After a first load the view stands at beacon 1 with channel 3 chosen. That channel is the only
// one marked and coloured light yellow. Its chart holds one row per beacon, and row 12 has 120 mV,
// shown as 0.12, labelled with the time of day.
TEST_F(BatchFixture, FirstBatchOfTwelve) {
  Capture("a.kss", 1, 12);
  ASSERT_TRUE(Load({"a.kss"}));
  EXPECT_EQ(window.positionText, "#1 / 12");
  EXPECT_EQ(window.valueTexts[3], "0.01");
  EXPECT_EQ(window.valueTexts[4], "1");
  EXPECT_EQ(window.beaconText, "B00001");
  EXPECT_EQ(window.receptionTime, "2017-05-01 10:20:30");
  EXPECT_EQ(view.SelectedChannel(), 3);
  EXPECT_EQ(window.chartTitle, "Battery Volt (V)");
  for (int i = 0; i < beacon::kChannelCount; ++i) {
    EXPECT_EQ(window.valueColours[i], i == 3 ? platform::kLightYellow : platform::kWhite) << i;
    EXPECT_EQ(window.channelMarks[i], i == 3) << i;
  }
  ASSERT_EQ(window.chart.RowCount(), 12);
  EXPECT_EQ(window.chart.rows[11].value, 0.12);
  EXPECT_EQ(window.chart.rows[11].label, "10:20:30");
}

// beaconsPerFile holds the beacon count of each file. text2AfterEachFile holds the position text
// expected once each file is read, and position is the final position.
struct BatchCase {
  const char* name;
  std::vector<int> beaconsPerFile;
  std::vector<std::string> text2AfterEachFile;
  int position;
};

class PositionAfterBatch : public BatchFixture, public testing::WithParamInterface<BatchCase> {};

// Standing at beacon 9 of an earlier batch of 12, the user loads another batch.
TEST_P(PositionAfterBatch, KeepsThePositionWithinTheNewCount) {
  Capture("first.kss", 1, 12);
  ASSERT_TRUE(Load({"first.kss"}));
  state.position.SetValue(9);
  ASSERT_EQ(window.positionText, "#9 / 12");

  const BatchCase& c = GetParam();
  std::vector<std::string> names;
  // The second batch is numbered from 101, so channel 4 at position p reads 100 + p, which tells
  // it apart from the first batch.
  int first = 101;
  for (std::size_t f = 0; f < c.beaconsPerFile.size(); ++f) {
    names.push_back(std::string("second").append(std::to_string(f)) + ".kss");
    Capture(names.back(), first, c.beaconsPerFile[f]);
    first += c.beaconsPerFile[f];
  }
  std::vector<std::string> seen;
  // The host records the text each time it runs events. The entry taken before the first file
  // still shows the old batch, so it is erased; the text after the whole load is added last.
  host.onEvents = [&] { seen.push_back(window.positionText); };  // the text before each file
  ASSERT_TRUE(Load(names));
  seen.push_back(window.positionText);
  seen.erase(seen.begin());
  EXPECT_EQ(seen, c.text2AfterEachFile);
  EXPECT_EQ(state.position.Value(), c.position);
  EXPECT_EQ(window.valueTexts[4], std::to_string(100 + c.position));
}

// The old position 9 is clamped to the count read so far: 5 beacons give 5, and 20 keep 9. Three
// then ten beacons give 3 after the first file, and the position stays 3 once the count grows to
// 13.
INSTANTIATE_TEST_SUITE_P(Cases, PositionAfterBatch,
                         testing::Values(BatchCase{"Five", {5}, {"#5 / 5"}, 5},
                                         BatchCase{"Twenty", {20}, {"#9 / 20"}, 9},
                                         BatchCase{
                                             "ThreeThenTen", {3, 10}, {"#3 / 3", "#3 / 13"}, 3}),
                         testdata::CaseName<BatchCase>);

// A batch with no beacon moves the position to 1 but leaves the old record and position text on
// show. Only the chart is emptied.
TEST_F(BatchFixture, BatchWithoutBeaconsMovesToOneAndShowsTheOldRecord) {
  Capture("first.kss", 1, 12);
  ASSERT_TRUE(Load({"first.kss"}));
  state.position.SetValue(9);
  dir.Write("empty.kss", testdata::KissFile({testdata::TimeFrame("2017-06-01 00:00:00")}));
  ASSERT_TRUE(Load({"empty.kss"}));
  EXPECT_EQ(state.position.Value(), 1);
  EXPECT_EQ(window.positionText, "#9 / 12");
  EXPECT_EQ(window.valueTexts[4], "9") << "the earlier batch's record at the old position";
  EXPECT_EQ(window.beaconText, "B00009");
  EXPECT_EQ(window.chart.RowCount(), 0);
}

// With nothing ever stored, the record at the position reads as zeros, each shown in its channel's
// format. Channel 63 stays empty because the load cleared it and no beacon set a mode since.
TEST_F(BatchFixture, BatchWithoutBeaconsOnAFreshStoreShowsTheTextsOfZero) {
  dir.Write("empty.kss", Bytes{});
  ASSERT_TRUE(Load({"empty.kss"}));
  EXPECT_EQ(window.valueTexts[3], "0.00");
  EXPECT_EQ(window.valueTexts[10], "0");
  EXPECT_EQ(window.valueTexts[65], "SAFE");
  EXPECT_EQ(window.valueTexts[63], "") << "emptied by the batch load, no known mode since";
  EXPECT_EQ(window.receptionTime, "");
  EXPECT_EQ(window.beaconText, "");
  EXPECT_EQ(window.positionText, "");
}

// The first beacon's mode codes show as names. Stepping onto the second beacon, whose codes
// differ, leaves both boxes showing the earlier names.
TEST_F(BatchFixture, ModeBoxesKeepTheLastKnownModeWhenSteppingOn) {
  const Bytes capture = testdata::Concat(
      {BeaconFrameBuilder().SetByte(kPptMode, 1).SetByte(kSatelliteMode, 1).OnFile(),
       BeaconFrameBuilder().SetByte(kPptMode, 7).SetByte(kSatelliteMode, 9).OnFile()});
  dir.Write("modes.kss", capture);
  ASSERT_TRUE(Load({"modes.kss"}));
  ASSERT_EQ(window.valueTexts[63], "MPPT");
  ASSERT_EQ(window.valueTexts[65], "SCIENCE");
  state.position.SetValue(2);
  EXPECT_EQ(window.positionText, "#2 / 2");
  EXPECT_EQ(window.valueTexts[63], "MPPT");
  EXPECT_EQ(window.valueTexts[65], "SCIENCE");
}

}  // namespace
}  // namespace kelvor::app
