// Inputs the fuzzers found that broke a promise, each kept as the smallest case that shows
// it. The same inputs sit in the fuzzers' seed corpora, so every fuzz run tries them again.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/capture_load.h"
#include "app/settings.h"
#include "beacon/beacon_store.h"
#include "beacon/bytes_to_number.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/recording_hosts.h"
#include "data/settings_case.h"

namespace kelvor {
namespace {

using testdata::PrintTo;

// 128 bytes of 255 sum to 256^128 - 1, past the largest double: the routine fails there as
// it does for a longer range, with 0 and no message, rather than giving an infinite value.
TEST(FuzzFindingsTest, BytesToNumberPastTheDoubleRangeGivesZero) {
  const std::vector<std::uint8_t> bytes(128, 0xFF);
  std::vector<std::string> shown;
  const beacon::NumberMessageSink messages = [&](const std::string& text) {
    shown.push_back(text);
  };
  EXPECT_EQ(beacon::BytesToNumber(beacon::IndexedBytes{bytes, 1}, 1, 128,
                                  beacon::Signedness::Unsigned, messages),
            0);
  EXPECT_EQ(beacon::BytesToNumber(beacon::IndexedBytes{bytes, 0}, 0, 0,
                                  beacon::Signedness::Unsigned, messages),
            0);
  EXPECT_TRUE(shown.empty());
  // One byte less stays within range and keeps its value.
  EXPECT_GT(beacon::BytesToNumber(beacon::IndexedBytes{bytes, 1}, 1, 127,
                                  beacon::Signedness::Unsigned, messages),
            1e300);
}

// A FEND as the file's last byte opens a frame with nothing in it, not even a buffer: it is
// still a frame, logged as "0 | ", and FrameBuffer keeps what it held.
TEST(FuzzFindingsTest, EmptyFrameCutOffByTheEndIsLogged) {
  testdata::TempDir dir;
  app::CaptureState state;
  state.frameBuffer[0] = 0x5A;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  const std::string path = dir.Write("end.kss", testdata::Bytes{0x00, 0xC0, 0xC0});
  ASSERT_TRUE(app::ReadCaptureFile(path, state, store, host).opened);
  ASSERT_EQ(state.frameLog.Count(), 1u);
  EXPECT_EQ(state.frameLog.EntryText(0), "0 | ");
  EXPECT_EQ(state.frameBuffer[0], 0x5A);
}

using testdata::SettingsCase;

class SettingsLineEndFindingsTest : public testing::TestWithParam<SettingsCase> {};

// A CR is never part of the picture path: files from editors that end lines with CR
// alone, or that doubled the CR, still give their settings line by line.
TEST_P(SettingsLineEndFindingsTest, LineEndsNeverReachThePicturePath) {
  app::Settings settings{testdata::kDefaultImagePath, true};
  app::ApplySettingsText(GetParam().text, settings);
  EXPECT_EQ(settings.imagePath, GetParam().imagePath);
  EXPECT_EQ(settings.snapshotButtonVisible, GetParam().buttonVisible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLineEndFindingsTest,
    testing::Values(SettingsCase{"CrAloneEndsLines", "IMAGE_PATH = /shots/\rSCREENSHOT = NO\r",
                                 "/SHOTS/", false},
                    SettingsCase{"CrAloneLastLine", "SCREENSHOT = NO\rIMAGE_PATH=/a/", "/A/",
                                 false},
                    SettingsCase{"DoubledCr", "IMAGE_PATH = /shots/\r\r\nSCREENSHOT = YES\r\r\n",
                                 "/SHOTS/", true},
                    SettingsCase{"CrInsideValue", "IMAGE_PATH=`\"\r*\n=\r", "`\"", true}),
    testdata::CaseName<SettingsCase>);

}  // namespace
}  // namespace kelvor
