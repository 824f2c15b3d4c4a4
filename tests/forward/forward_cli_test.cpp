// kelvor1-decode's forwarding run, fed by the real capture reader: it forwards each beacon
// with its reception time and exits 1 when frames stay unsent. (Its options are read with
// the rest of the command line: tests/tools/decode_options_test.cpp.)
#include "forward/forward_cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/capture_builder.h"
#include "data/case_name.h"
#include "forward/forward_settings_store.h"
#include "local_http_server.h"

namespace kelvor::forward {
namespace {

using namespace std::chrono_literals;
using sids::ForwardCliOptions;
using sids::ForwardEngine;
using sids::ForwardSettings;
using sids::kSentFileName;
using testdata::Bytes;
using testdata::PrintTo;
using testdata::TaggedBeacon;
using testdata::TempDir;

// ---- a run over a capture ----

class NoWindow : public app::RefreshHost {
 public:
  void SetBusyPointer(bool) override {}
  void ChooseChannel(int) override {}
  void SetChannelMarked(int, bool) override {}
  void PositionChanged() override {}
};

class CountingObserver : public app::FrameObserver {
 public:
  void OnFrame(std::span<const std::uint8_t>) override { ++frames; }
  void OnRxTime(const std::string&) override { ++times; }
  int frames = 0;
  int times = 0;
};

// A time frame: type byte 0, then the text. (Built in one piece: GCC 12 warns wrongly
// about the insert in testdata::TimeFrame when it is inlined here.)
Bytes TimeFrame(const std::string& text) { return testdata::BytesOf(std::string(1, '\0') + text); }

class ForwardRunTest : public testing::Test {
 protected:
  void SetUp() override { QFile::remove(DefaultSettingsPath()); }
  void TearDown() override { QFile::remove(DefaultSettingsPath()); }

  sids::ForwardCliOptions Complete() {
    sids::ForwardCliOptions options;
    options.forward = true;
    options.callsign = "DL0ABC";
    options.latitude = 49.73145;
    options.longitude = 8.95564;
    options.noradId = 99123;
    options.urls = {server.Url()};
    return options;
  }

  // One beacon through the run, then its end, which must succeed.
  static void SendOneAndFinish(ForwardRun& run) {
    run.Sender().Submit(TaggedBeacon(9), "2026-12-13 01:42:07");
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run.Finish(err), 0);
    std::fclose(err);
  }

  std::unique_ptr<ForwardRun> Start(const sids::ForwardCliOptions& options, std::string& problem) {
    ForwarderOptions base;
    base.dataFolder =
        QString::fromStdString(dataFolder.empty() ? data.Path().string() : dataFolder);
    base.backoff = {20ms, 40ms};
    base.version = "0.2";
    base.dryRunOutput = [this](const std::string& text) { printed += text; };
    return ForwardRun::Start(options, problem, base);
  }

  // A capture's time line is a frame holding "201", hence a year of the 2010s here.
  // A beacon before any time, a time, two beacons and a short frame, then in a second
  // capture another beacon under the first capture's time.
  void ReadCaptures(app::FrameObserver* observer) {
    const std::string first = files.Write(
        "a.kss", testdata::KissFile({TaggedBeacon(1), TimeFrame("2019-12-13 01:42:07"),
                                     TaggedBeacon(2), TaggedBeacon(3), Bytes{0, 1, 2}}));
    const std::string second = files.Write("b.kss", testdata::KissFile({TaggedBeacon(4)}));
    app::CaptureState state;
    beacon::BeaconStore store;
    NoWindow window;
    for (const std::string& path : {first, second}) {
      ASSERT_TRUE(app::ReadCaptureFile(path, state, store, window, observer).opened);
    }
  }

  std::string Body(std::uint8_t n) {
    sids::ForwardSettings station;
    station.callsign = "DL0ABC";
    station.latitude = 49.73145;
    station.longitude = 8.95564;
    station.noradId = 99123;
    return sids::SidsBody(station, "2019-12-13T01:42:07.000Z", TaggedBeacon(n), "0.2");
  }

  std::string ErrText(std::FILE* err) {
    std::rewind(err);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, err) != nullptr) text += buffer;
    return text;
  }

  TempDir data;
  std::string dataFolder;  // empty: data
  TempDir files;
  testing_::LocalHttpServer server;
  std::string printed;
};

TEST_F(ForwardRunTest, DryRunPrintsEachBeaconWithItsTimeAndPassesFramesOn) {
  sids::ForwardCliOptions options = Complete();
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
  // Nothing was sent: a dry run counts what it wrote, not what it forwarded.
  EXPECT_EQ(ErrText(err), "kelvor1-decode: dry run: written 3, queued 0\n");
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

// A stop signal ends the wait for servers that do not answer, before it or during it; the
// frames stay queued on disk and a later run sends them.
TEST_F(ForwardRunTest, InterruptEndsTheWaitAndKeepsTheQueueForTheNextRun) {
  for (const bool duringTheWait : {false, true}) {
    SCOPED_TRACE(duringTheWait);
    dataFolder = data.PathOf(duringTheWait ? "during" : "before");
    server.AnswerAlways(testing_::kHold);
    std::string problem;
    {
      auto run = Start(Complete(), problem);  // waits 300 s unless interrupted
      ASSERT_NE(run, nullptr) << problem;
      ReadCaptures(run->Observer(nullptr));
      if (duringTheWait) {
        QTimer::singleShot(50ms, [&run] { run->Interrupt(); });
      } else {
        run->Interrupt();
      }
      std::FILE* err = std::tmpfile();
      EXPECT_EQ(run->Finish(err), 1);
      EXPECT_EQ(ErrText(err), "kelvor1-decode: forwarded 0, queued 3, refused 0\n");
      std::fclose(err);
    }
    server.AnswerAlways({201, {}});
    auto next = Start(Complete(), problem);
    ASSERT_NE(next, nullptr) << problem;
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(next->Finish(err), 0);
    EXPECT_EQ(ErrText(err), "kelvor1-decode: forwarded 3, queued 0, refused 0\n");
    std::fclose(err);
  }
}

// A run whose frames the server will not take exits with 1 and says what became of them
// and the server's last word: kept queued when the wait runs out, or refused for good.
struct UnsentCase {
  std::string name;
  testing_::Answer answer;
  std::optional<std::chrono::milliseconds> timeout;
  std::string counts;
  std::string reason;  // before the server's URL
};

class ForwardRunUnsent : public ForwardRunTest, public testing::WithParamInterface<UnsentCase> {};

TEST_P(ForwardRunUnsent, ExitsOneAndSaysWhy) {
  const UnsentCase& c = GetParam();
  server.AnswerAlways(c.answer);
  sids::ForwardCliOptions options = Complete();
  options.timeout = c.timeout;
  std::string problem;
  auto run = Start(options, problem);
  ASSERT_NE(run, nullptr) << problem;
  ReadCaptures(run->Observer(nullptr));
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run->Finish(err), 1);
  EXPECT_EQ(ErrText(err), "kelvor1-decode: " + c.counts + "\nkelvor1-decode: " + c.reason +
                              server.Url() + ": HTTP " + std::to_string(c.answer.status) + ": " +
                              c.answer.text.toStdString() + "\n");
  std::fclose(err);
}

INSTANTIATE_TEST_SUITE_P(Answers, ForwardRunUnsent,
                         testing::Values(UnsentCase{"LeftQueuedAtTheTimeout",
                                                    {500, "down for maintenance"},
                                                    100ms,
                                                    "forwarded 0, queued 3, refused 0",
                                                    "not sent: "},
                                         UnsentCase{"Refused",
                                                    {400, "unknown satellite"},
                                                    std::nullopt,
                                                    "forwarded 0, queued 0, refused 3",
                                                    "refused: "}),
                         testdata::CaseName<UnsentCase>);

TEST_F(ForwardRunTest, SavedSettingsFillWhatTheCommandLineLeavesOut) {
  sids::ForwardSettings saved;
  saved.callsign = "OE1XYZ";
  saved.noradId = 12345;
  QString error;
  ASSERT_TRUE(SaveForwardSettings(saved, error));

  sids::ForwardCliOptions options;
  options.forward = true;
  std::string problem;
  EXPECT_EQ(Start(options, problem), nullptr);
  EXPECT_EQ(problem, "forwarding needs a position other than 0, 0");

  options.latitude = 48.2;
  options.dryRun = true;
  options.urls = {server.Url()};
  auto run = Start(options, problem);
  ASSERT_NE(run, nullptr) << problem;
  SendOneAndFinish(*run);
  EXPECT_NE(printed.find("noradID=12345&source=OE1XYZ&"), std::string::npos) << printed;
  EXPECT_NE(printed.find("&longitude=0.00000E&latitude=48.20000N&"), std::string::npos);
}

// A callsign typed on the command line goes out as the window sends it: in capitals.
TEST_F(ForwardRunTest, TheCommandLinesCallsignIsSentInCapitals) {
  sids::ForwardCliOptions options = Complete();
  options.callsign = " dl0abc/p ";
  options.dryRun = true;
  std::string problem;
  auto run = Start(options, problem);
  ASSERT_NE(run, nullptr) << problem;
  SendOneAndFinish(*run);
  EXPECT_NE(printed.find("&source=DL0ABC%2FP&"), std::string::npos) << printed;
}

TEST_F(ForwardRunTest, AnotherForwarderOnTheFolderMakesTheRunFailWithoutSending) {
  sids::ForwardEngine::Options holderOptions;
  holderOptions.dataFolder = data.Path();
  sids::ForwardSettings station;
  sids::ForwardEngine holder(station, holderOptions);
  ASSERT_EQ(holder.NotForwarding(), "");
  std::string problem;
  EXPECT_EQ(Start(Complete(), problem), nullptr);
  EXPECT_EQ(problem, "forwarding is already running (process " + std::to_string(getpid()) + ")");
  EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(ForwardRunTest, AnUnreadableSentMemoryMakesTheRunFail) {
  std::filesystem::create_directory(data.Path() / sids::kSentFileName);
  std::string problem;
  EXPECT_EQ(Start(Complete(), problem), nullptr);
  EXPECT_EQ(problem, "forwarding stopped: " + (data.Path() / sids::kSentFileName).string() +
                         " cannot be read: Is a directory");
}

TEST_F(ForwardRunTest, DamagedLinesAreReportedOnceAtTheEnd) {
  std::ofstream(data.Path() / sids::kSentFileName) << "cut off by a cra";
  std::string problem;
  auto run = Start(Complete(), problem);
  ASSERT_NE(run, nullptr) << problem;
  ReadCaptures(run->Observer(nullptr));
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run->Finish(err), 0);
  EXPECT_EQ(ErrText(err),
            "kelvor1-decode: forward-sent.txt: 1 damaged line skipped\n"
            "kelvor1-decode: forwarded 3, queued 0, refused 0\n");
  std::fclose(err);
}

}  // namespace
}  // namespace kelvor::forward
