// The live session end to end over TCP: what the sink is handed, in recorded order, is
// exactly what the recording gives the file reader, beacons and reception times included.
#include "live/live_session.h"

#include <gtest/gtest.h>

#include "app/capture_load.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "live/tcp_kiss_source.h"
#include "live_test_support.h"

namespace kelvor::live {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using testdata::BeaconFrameBuilder;
using testdata::Bytes;
using testdata::KissFrame;
using testing_support::FrameTexts;
using testing_support::LocalServer;
using testing_support::Send;
using testing_support::WaitUntil;
using Clock = std::chrono::system_clock;

Bytes Beacon(std::uint8_t tag) {
  return BeaconFrameBuilder()
      .SetByte(1, tag)
      .SetByte(7, 0xC0)
      .SetU16(20, 3300)
      .SetText(139, "KV1ABC")
      .Frame();
}

// A clock the test moves by hand.
struct HandClock {
  std::shared_ptr<Clock::time_point> now =
      std::make_shared<Clock::time_point>(std::chrono::seconds(1560000000));  // 2019-06-08
  WallClock AsClock() const {
    auto shared = now;
    return [shared] { return *shared; };
  }
};

struct LiveRun {
  QTcpSocket* peer = nullptr;
  LocalServer server{[this](QTcpSocket& socket, int) { peer = &socket; }};
  FrameTexts inRecordedOrder;  // every frame the sink was handed, time frames first
  std::vector<std::string> beaconTimes;
  bool finished = false;
  std::unique_ptr<LiveSession> session;

  LiveRun(std::unique_ptr<CaptureRecorder> recorder, const HandClock& clock) {
    session = std::make_unique<LiveSession>(
        std::make_unique<TcpKissSource>("127.0.0.1", server.Port(),
                                        ReconnectPolicy{.reconnect = false}),
        std::move(recorder),
        [this](const ReceivedFrame& f) {
          InRecordedOrder(
              f, [this](std::span<const std::uint8_t> frame) { inRecordedOrder.Add(frame); });
          if (!f.rxTime.empty()) beaconTimes.emplace_back(f.rxTime);
        },
        clock.AsClock());
    QObject::connect(session.get(), &LiveSession::finished, [this] { finished = true; });
    session->Start();
    EXPECT_TRUE(WaitUntil([this] { return peer != nullptr; }));
  }
  void SendAndWait(const Bytes& frame) {
    const std::uint64_t before = session->Counts().frames;
    Send(*peer, KissFrame(frame));
    EXPECT_TRUE(WaitUntil([&] { return session->Counts().frames == before + 1; }));
  }
  void Close() {
    peer->disconnectFromHost();
    EXPECT_TRUE(WaitUntil([this] { return finished; }));
  }
};

TEST(LiveSession, TheRecordingLoadsBackAsTheFramesWereShownLive) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("live.kss");
  HandClock clock;
  std::string error;
  auto recorder = CaptureRecorder::Open(path, error, clock.AsClock());
  ASSERT_NE(recorder, nullptr) << error;
  LiveRun run(std::move(recorder), clock);

  run.SendAndWait(Beacon(1));
  run.SendAndWait(Beacon(2));  // same second: no second time frame
  run.SendAndWait(
      testdata::BytesOf("\0"
                        "2019-01-01 00:00:00"sv));  // a TNC's own time
  run.SendAndWait(Beacon(3));
  *clock.now += 1500ms;
  run.SendAndWait(Beacon(4));
  run.SendAndWait(testdata::BytesOf("\0plain"sv));
  run.Close();

  CaptureState state;
  BeaconStore store;
  testdata::RecordingRefreshHost host;
  ASSERT_TRUE(ReadCaptureFile(path, state, store, host).opened);
  std::vector<std::string> loaded;
  for (std::size_t i = 0; i < state.frameLog.Count(); ++i) {
    loaded.push_back(state.frameLog.EntryText(i));
  }
  EXPECT_EQ(run.inRecordedOrder.texts, loaded);
  std::vector<std::string> loadedTimes;
  for (int i = 1; i <= store.BeaconCount(); ++i) loadedTimes.push_back(store.At(i)->RxTime);
  EXPECT_EQ(run.beaconTimes, loadedTimes);
  EXPECT_EQ(loadedTimes, (std::vector<std::string>{"2019-06-08 13:20:00", "2019-06-08 13:20:00",
                                                   "2019-06-08 13:20:00", "2019-06-08 13:20:01"}));
  EXPECT_EQ(run.session->Counts().frames, 6u);
  EXPECT_EQ(run.session->Counts().beacons, 4u);
  EXPECT_EQ(run.session->Counts().recordFailures, 0u);
  EXPECT_EQ(run.session->Recorder()->FramesWritten(), 6u);
}

TEST(LiveSession, WithoutARecordingBeaconsAreStampedByTheSameRule) {
  HandClock clock;
  LiveRun run(nullptr, clock);
  run.SendAndWait(Beacon(1));
  run.SendAndWait(Beacon(2));
  *clock.now += 1s;
  run.SendAndWait(Beacon(3));
  run.Close();
  FrameTexts expected;
  expected.Add(
      testdata::BytesOf("\0"
                        "2019-06-08 13:20:00"sv));
  expected.Add(Beacon(1));
  expected.Add(Beacon(2));
  expected.Add(
      testdata::BytesOf("\0"
                        "2019-06-08 13:20:01"sv));
  expected.Add(Beacon(3));
  EXPECT_EQ(run.inRecordedOrder.texts, expected.texts);
  EXPECT_EQ(run.beaconTimes, (std::vector<std::string>{"2019-06-08 13:20:00", "2019-06-08 13:20:00",
                                                       "2019-06-08 13:20:01"}));
}

// The reason comes after the counts, so that a long one cannot hide them.
TEST(LiveSession, TheStatusLineNamesSourceStateCountsThenTheReason) {
  HandClock clock;
  LiveRun run(nullptr, clock);
  run.SendAndWait(Beacon(1));
  run.SendAndWait(testdata::BytesOf("\0x"sv));
  const std::string source = "127.0.0.1:" + std::to_string(run.server.Port());
  EXPECT_EQ(run.session->StatusLine(), source + ": receiving, frames 2, beacons 1");
  run.Close();
  EXPECT_EQ(run.session->StatusLine(),
            source + ": stopped, frames 2, beacons 1; The remote host closed the connection");
}

}  // namespace
}  // namespace kelvor::live
