// kelvor1-decode's forwarding part: its options, and a run fed by the real capture reader
// that forwards each beacon with its reception time and exits 1 when frames stay unsent.
#include "forward/forward_cli.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/capture_builder.h"
#include "data/case_name.h"
#include "forward/forward_settings_store.h"
#include "local_http_server.h"

namespace kelvor::forward {
namespace {

using namespace std::chrono_literals;
using testdata::Bytes;
using testdata::TempDir;

// ---- options ----

struct OptionCase {
  std::string name;
  std::string option;
  std::optional<std::string> value;
  std::string error;  // empty: taken
};

class ForwardOptionTest : public testing::TestWithParam<OptionCase> {};

TEST_P(ForwardOptionTest, TakesGoodValuesAndNamesBadOnes) {
  const OptionCase& c = GetParam();
  ForwardCliOptions options;
  EXPECT_EQ(ApplyForwardOption(c.option, c.value, options), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForwardOptionTest,
    testing::Values(
        OptionCase{"Latitude", "--latitude", "-33.5", ""},
        OptionCase{"LatitudeTooFar", "--latitude", "90.5",
                   "--latitude needs degrees from -90 to 90, not '90.5'"},
        OptionCase{"LongitudeWithComma", "--longitude", "8,95",
                   "--longitude needs degrees from -180 to 180, not '8,95'"},
        OptionCase{"LongitudeNan", "--longitude", "nan",
                   "--longitude needs degrees from -180 to 180, not 'nan'"},
        OptionCase{"Norad", "--norad", "43880", ""},
        OptionCase{"NoradZero", "--norad", "0", "--norad needs a whole number from 1, not '0'"},
        OptionCase{"NoradText", "--norad", "9x", "--norad needs a whole number from 1, not '9x'"},
        OptionCase{"EmptyCallsign", "--callsign", "", "--callsign needs a callsign"},
        OptionCase{"Url", "--forward-url", "https://team.example/sids", ""},
        OptionCase{"UrlWithoutScheme", "--forward-url", "db.satnogs.org",
                   "--forward-url needs an http or https URL, not 'db.satnogs.org' (it does not "
                   "start with http:// or https://)"},
        OptionCase{"UrlWithPasswordAndPortTooBig", "--forward-url", "http://me:hunter2@h:99999/",
                   "--forward-url needs an http or https URL, not 'http://me:***@h:99999/' (its "
                   "port is not a number from 1 to 65535)"},
        OptionCase{"Timeout", "--forward-timeout", "2.5", ""},
        OptionCase{"NegativeTimeout", "--forward-timeout", "-1",
                   "--forward-timeout needs seconds from 0, not '-1'"}),
    testdata::CaseName<OptionCase>);

TEST(ForwardOptions, KindsValuesAndTheNeedForForward) {
  EXPECT_EQ(KindOfForwardOption("--forward"), ForwardOptionKind::kFlag);
  EXPECT_EQ(KindOfForwardOption("--dry-run"), ForwardOptionKind::kFlag);
  EXPECT_EQ(KindOfForwardOption("--forward-url"), ForwardOptionKind::kWithValue);
  EXPECT_EQ(KindOfForwardOption("--csv"), ForwardOptionKind::kNone);

  ForwardCliOptions options;
  for (auto [name, value] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"--forward-url", "http://a/"},
           {"--forward-url", "http://b/"},
           {"--callsign", "DL0ABC"},
           {"--forward-timeout", "2.5"}}) {
    ASSERT_EQ(ApplyForwardOption(name, value, options), "");
  }
  EXPECT_EQ(options.urls, (std::vector<std::string>{"http://a/", "http://b/"}));
  EXPECT_EQ(options.timeout, 2500ms);
  EXPECT_EQ(CheckForwardOptions(options), "the forwarding options need --forward");
  ASSERT_EQ(ApplyForwardOption("--forward", std::nullopt, options), "");
  EXPECT_EQ(CheckForwardOptions(options), "");
  EXPECT_EQ(CheckForwardOptions(ForwardCliOptions{}), "");
}

// ---- a run over a capture ----

class NoWindow : public RefreshHost {
 public:
  void SetBusyPointer(bool) override {}
  void ChooseChannel(int) override {}
  void SetChannelMarked(int, bool) override {}
  void PositionChanged() override {}
};

class CountingObserver : public FrameObserver {
 public:
  void OnFrame(std::span<const std::uint8_t>) override { ++frames; }
  void OnRxTime(const std::string&) override { ++times; }
  int frames = 0;
  int times = 0;
};

Bytes Beacon(std::uint8_t n) {
  testdata::BeaconFrameBuilder beacon;
  beacon.SetByte(1, n);
  return beacon.Frame();
}

// A time frame: type byte 0, then the text. (Built in one piece: GCC 12 warns wrongly
// about the insert in testdata::TimeFrame when it is inlined here.)
Bytes TimeFrame(const std::string& text) { return testdata::BytesOf(std::string(1, '\0') + text); }

class ForwardRunTest : public testing::Test {
 protected:
  void SetUp() override { QFile::remove(DefaultSettingsPath()); }
  void TearDown() override { QFile::remove(DefaultSettingsPath()); }

  ForwardCliOptions Complete() {
    ForwardCliOptions options;
    options.forward = true;
    options.callsign = "DL0ABC";
    options.latitude = 49.73145;
    options.longitude = 8.95564;
    options.noradId = 99123;
    options.urls = {server.Url()};
    return options;
  }

  std::unique_ptr<ForwardRun> Start(const ForwardCliOptions& options, std::string& problem) {
    ForwarderOptions base;
    base.dataFolder = QString::fromStdString(data.Path().string());
    base.backoff = {20ms, 40ms};
    base.version = "0.2";
    base.dryRunOutput = [this](const std::string& text) { printed += text; };
    return ForwardRun::Start(options, problem, base);
  }

  // A capture's time line is a frame holding "201", hence a year of the 2010s here.
  // A beacon before any time, a time, two beacons and a short frame, then in a second
  // capture another beacon under the first capture's time.
  void ReadCaptures(FrameObserver* observer) {
    const std::string first =
        files.Write("a.kss", testdata::KissFile({Beacon(1), TimeFrame("2019-12-13 01:42:07"),
                                                 Beacon(2), Beacon(3), Bytes{0, 1, 2}}));
    const std::string second = files.Write("b.kss", testdata::KissFile({Beacon(4)}));
    CaptureState state;
    BeaconStore store;
    NoWindow window;
    for (const std::string& path : {first, second}) {
      ASSERT_TRUE(ReadCaptureFile(path, state, store, window, observer).opened);
    }
  }

  std::string Body(std::uint8_t n) {
    ForwardSettings station;
    station.callsign = "DL0ABC";
    station.latitude = 49.73145;
    station.longitude = 8.95564;
    station.noradId = 99123;
    return SidsBody(station, "2019-12-13T01:42:07.000Z", Beacon(n), "0.2");
  }

  std::string ErrText(std::FILE* err) {
    std::rewind(err);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, err) != nullptr) text += buffer;
    return text;
  }

  TempDir data;
  TempDir files;
  testing_::LocalHttpServer server;
  std::string printed;
};

TEST_F(ForwardRunTest, DryRunPrintsEachBeaconWithItsTimeAndPassesFramesOn) {
  ForwardCliOptions options = Complete();
  options.dryRun = true;
  std::string problem;
  auto run = Start(options, problem);
  ASSERT_NE(run, nullptr) << problem;
  CountingObserver next;
  ReadCaptures(run->Observer(&next));
  EXPECT_EQ(next.frames, 6);
  EXPECT_EQ(next.times, 1);
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run->Finish(err), 0);
  const std::string url = server.Url();
  // Beacon 1 had no time yet: not sent. Beacons 3 and 4 (same time) differ by their bytes.
  EXPECT_EQ(printed, "POST " + url + "\n" + Body(2) + "\nPOST " + url + "\n" + Body(3) + "\nPOST " +
                         url + "\n" + Body(4) + "\n");
  EXPECT_EQ(ErrText(err), "kelvor1-decode: forwarded 3, queued 0, refused 0\n");
  std::fclose(err);
  EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(ForwardRunTest, SendsAndExitsZeroOnceTheQueueIsEmpty) {
  std::string problem;
  auto run = Start(Complete(), problem);
  ASSERT_NE(run, nullptr) << problem;
  ReadCaptures(run->Observer(nullptr));
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run->Finish(err), 0);
  std::fclose(err);
  ASSERT_EQ(server.Requests().size(), 3);
  EXPECT_EQ(server.Requests()[0].body.toStdString(), Body(2));
}

TEST_F(ForwardRunTest, FramesLeftQueuedAtTheTimeoutExitOne) {
  server.AnswerAlways({500, "down for maintenance"});
  ForwardCliOptions options = Complete();
  options.timeout = 100ms;
  std::string problem;
  auto run = Start(options, problem);
  ASSERT_NE(run, nullptr) << problem;
  ReadCaptures(run->Observer(nullptr));
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run->Finish(err), 1);
  EXPECT_EQ(ErrText(err),
            "kelvor1-decode: forwarded 0, queued 3, refused 0\n"
            "kelvor1-decode: not sent: " +
                server.Url() + ": HTTP 500: down for maintenance\n");
  std::fclose(err);
}

TEST_F(ForwardRunTest, RefusedFramesExitOneAndSayWhy) {
  server.AnswerAlways({400, "unknown satellite"});
  std::string problem;
  auto run = Start(Complete(), problem);
  ASSERT_NE(run, nullptr) << problem;
  ReadCaptures(run->Observer(nullptr));
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run->Finish(err), 1);
  EXPECT_EQ(ErrText(err),
            "kelvor1-decode: forwarded 0, queued 0, refused 3\n"
            "kelvor1-decode: refused: " +
                server.Url() + ": HTTP 400: unknown satellite\n");
  std::fclose(err);
}

TEST_F(ForwardRunTest, SavedSettingsFillWhatTheCommandLineLeavesOut) {
  ForwardSettings saved;
  saved.callsign = "OE1XYZ";
  saved.noradId = 12345;
  QString error;
  ASSERT_TRUE(SaveForwardSettings(saved, error));

  ForwardCliOptions options;
  options.forward = true;
  std::string problem;
  EXPECT_EQ(Start(options, problem), nullptr);
  EXPECT_EQ(problem, "forwarding needs a position other than 0, 0");

  options.latitude = 48.2;
  options.dryRun = true;
  options.urls = {server.Url()};
  auto run = Start(options, problem);
  ASSERT_NE(run, nullptr) << problem;
  run->Sender().Submit(Beacon(9), "2026-12-13 01:42:07");
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run->Finish(err), 0);
  std::fclose(err);
  EXPECT_NE(printed.find("noradID=12345&source=OE1XYZ&"), std::string::npos) << printed;
  EXPECT_NE(printed.find("&longitude=0.00000E&latitude=48.20000N&"), std::string::npos);
}

}  // namespace
}  // namespace kelvor::forward

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
