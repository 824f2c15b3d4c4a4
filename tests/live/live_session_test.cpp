// The live session end to end over TCP: what the sink is handed, in recorded order, is
// exactly what the recording gives the file reader, beacons and reception times included.
#include "live/live_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/capture_load.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "live/tcp_kiss_source.h"
#include "live_test_support.h"

namespace kelvor::live {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using recording::CaptureRecorder;
using recording::WallClock;
using testdata::Bytes;
using testdata::KissFrame;
using testdata::TaggedBeacon;
using testing_support::FrameTexts;
using testing_support::LocalServer;
using testing_support::Send;
using testing_support::WaitUntil;
using Clock = std::chrono::system_clock;

// A clock the test moves by hand.
struct HandClock {
  // Held through a shared pointer so that every WallClock from AsClock reads the same time point:
  // moving *now moves the recorder's and the session's clocks together.
  std::shared_ptr<Clock::time_point> now =
      std::make_shared<Clock::time_point>(std::chrono::seconds(1560000000));  // 2019-06-08
  // The lambda captures its own copy of the shared pointer, so the clock it returns keeps the time
  // point alive and still follows later changes to it.
  recording::WallClock AsClock() const {
    auto shared = now;
    return [shared] { return *shared; };
  }
};

// Connects a LiveSession, through a TcpKissSource with reconnecting off, to a LocalServer on
// loopback, and keeps what the sink and the session's signals report so a test can compare them
// with the file read back.
struct LiveRun {
  // The server's end of the session's connection, through which tests send bytes; null until the
  // server has accepted it.
  QTcpSocket* peer = nullptr;
  // Keeps only the latest accepted socket; the connection index is ignored.
  LocalServer server{[this](QTcpSocket& socket, int) { peer = &socket; }};
  FrameTexts inRecordedOrder;  // every frame the sink was handed, time frames first
  Bytes asRecorded;            // the same frames, each between FENDs of its own
  // Only frames that came with a reception time add an entry, so this lines up with the beacons
  // the file reader stamps.
  std::vector<std::string> beaconTimes;
  // One entry per sink call, so a time frame emitted alongside a frame adds no entry of its own.
  std::vector<std::uint64_t> recordSequences;
  std::vector<std::pair<quint64, bool>> settled;  // recordingSettled, in order
  bool finished = false;
  std::unique_ptr<LiveSession> session;

  // The recorder may be null, in which case the session runs without a recording. Signals are
  // connected before Start so that no emission is missed.
  LiveRun(std::unique_ptr<recording::CaptureRecorder> recorder, const HandClock& clock) {
    session = std::make_unique<LiveSession>(
        std::make_unique<TcpKissSource>("127.0.0.1", server.Port(),
                                        ReconnectPolicy{.reconnect = false}),
        std::move(recorder),
        [this](const ReceivedFrame& f) {
          // InRecordedOrder calls the lambda once for each frame as it goes into the recording, a
          // time frame before the received frame when one is due.
          InRecordedOrder(f, [this](std::span<const std::uint8_t> frame) {
            inRecordedOrder.Add(frame);
            // Wrapping each frame in its own FEND pair makes asRecorded the byte image the
            // recording should hold, which FileBytes is compared against.
            const Bytes kiss = KissFrame(frame);
            asRecorded.insert(asRecorded.end(), kiss.begin(), kiss.end());
          });
          if (!f.rxTime.empty()) beaconTimes.emplace_back(f.rxTime);
          recordSequences.push_back(f.recordSequence);
        },
        clock.AsClock());
    QObject::connect(session.get(), &LiveSession::finished, [this] { finished = true; });
    QObject::connect(
        session.get(), &LiveSession::recordingSettled,
        [this](quint64 through, bool durable) { settled.emplace_back(through, durable); });
    session->Start();
    // An EXPECT rather than an ASSERT because a constructor cannot return early; on timeout peer
    // stays null.
    EXPECT_TRUE(WaitUntil([this] { return peer != nullptr; }));
  }
  // Wraps one bare frame in KISS framing and waits for exactly one more counted frame.
  void SendAndWait(const Bytes& frame) { SendAndWait(KissFrame(frame), 1); }
  // Sends bytes as they are and waits for the frames they hold.
  void SendAndWait(const Bytes& bytes, std::uint64_t frames) {
    // Waiting on the rise from the count taken before sending lets a call follow any number of
    // earlier frames, and waits until every frame the bytes hold has been counted.
    const std::uint64_t before = session->Counts().frames;
    Send(*peer, bytes);
    EXPECT_TRUE(WaitUntil([&] { return session->Counts().frames == before + frames; }));
  }
  void Close() {
    // Closing from the server's side ends the reception, since the source does not reconnect;
    // finished is what marks the end.
    peer->disconnectFromHost();
    EXPECT_TRUE(WaitUntil([this] { return finished; }));
  }
};

// With the clock at its start, beacon 1 gets a time frame, beacon 2 in the same second gets none,
// and after 1500 ms beacon 4 gets a new one stamped a whole second later, the half second dropped.
TEST(LiveSession, TheRecordingLoadsBackAsTheFramesWereShownLive) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("live.kss");
  HandClock clock;
  std::string error;
  auto recorder = recording::CaptureRecorder::Open(path, error, clock.AsClock());
  ASSERT_NE(recorder, nullptr) << error;
  LiveRun run(std::move(recorder), clock);

  run.SendAndWait(TaggedBeacon(1));
  run.SendAndWait(TaggedBeacon(2));  // same second: no second time frame
  // A frame shaped like a time frame but sent by the TNC; loadedTimes shows beacon 3 still carries
  // the session's own time, not this one.
  run.SendAndWait(
      testdata::BytesOf("\0"
                        "2019-01-01 00:00:00"sv));  // a TNC's own time
  run.SendAndWait(TaggedBeacon(3));
  *clock.now += 1500ms;
  run.SendAndWait(TaggedBeacon(4));
  run.SendAndWait(testdata::BytesOf("\0plain"sv));
  run.Close();

  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  ASSERT_TRUE(app::ReadCaptureFile(path, state, store, host).opened);
  std::vector<std::string> loaded;
  // The frame log is indexed from 0, the beacon store below from 1.
  for (std::size_t i = 0; i < state.frameLog.Count(); ++i) {
    loaded.push_back(state.frameLog.EntryText(i));
  }
  EXPECT_EQ(run.inRecordedOrder.texts, loaded);
  std::vector<std::string> loadedTimes;
  for (int i = 1; i <= store.BeaconCount(); ++i) loadedTimes.push_back(store.At(i)->RxTime);
  EXPECT_EQ(run.beaconTimes, loadedTimes);
  EXPECT_EQ(loadedTimes, (std::vector<std::string>{"2019-06-08 13:20:00", "2019-06-08 13:20:00",
                                                   "2019-06-08 13:20:00", "2019-06-08 13:20:01"}));
  // Six frames were received; the time frames the session inserted are not counted here.
  EXPECT_EQ(run.session->Counts().frames, 6u);
  EXPECT_EQ(run.session->Counts().beacons, 4u);
  // Final once the reception has finished: every frame is durable, none on its way.
  EXPECT_EQ(run.session->Counts().recorded, 6u);
  EXPECT_EQ(run.session->Counts().recordFailures, 0u);
  // Received frames take places 1 to 6 in the recording in arrival order, the inserted time frames
  // not counted.
  EXPECT_EQ(run.recordSequences, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_FALSE(run.settled.empty());
  // The last settlement covers frame 6, and no settlement along the way reported a frame not
  // durable.
  EXPECT_EQ(run.settled.back().first, 6u);
  EXPECT_TRUE(
      std::all_of(run.settled.begin(), run.settled.end(), [](const auto& s) { return s.second; }));
}

// Open succeeds while the folder exists, then the folder is removed, so writing the first two
// frames fails; once it exists again, the third frame is written.
TEST(LiveSession, FramesTheRecordingCannotTakeAreCountedWithTheReasonAndLaterOnesTryAgain) {
  testdata::TempDir dir;
  const std::filesystem::path folder = dir.Path() / "pass";
  std::filesystem::create_directory(folder);
  const std::string path = (folder / "live.kss").string();
  HandClock clock;
  std::string error;
  auto recorder = recording::CaptureRecorder::Open(path, error, clock.AsClock());
  ASSERT_NE(recorder, nullptr) << error;
  // Open leaves the file to be created later, as the next test shows, so removing the folder here
  // makes the first write fail.
  std::filesystem::remove(folder);  // gone before the first frame
  LiveRun run(std::move(recorder), clock);

  run.SendAndWait(TaggedBeacon(1));
  run.SendAndWait(TaggedBeacon(2));
  // Failures are counted as the writer reports them, after the frames are counted, so the test
  // waits for both.
  ASSERT_TRUE(WaitUntil([&] { return run.session->Counts().recordFailures == 2; }));
  EXPECT_EQ(run.session->Counts().recorded, 0u);
  EXPECT_EQ(run.session->RecordError(), "No such file or directory");
  // A failure appends the path and the system's reason after the counts.
  EXPECT_NE(run.session->StatusLine().find("; " + path +
                                           " could not be written: No such file or directory"),
            std::string::npos)
      << run.session->StatusLine();

  std::filesystem::create_directory(folder);
  run.SendAndWait(TaggedBeacon(3));
  run.Close();
  EXPECT_EQ(run.session->Counts().recorded, 1u);
  // The two earlier failures stay counted after a later write succeeds.
  EXPECT_EQ(run.session->Counts().recordFailures, 2u);
  // The writer may settle frame 1 before frame 2 is queued: runs of one fate are joined.
  std::vector<std::pair<quint64, bool>> runs;
  // Replacing the previous entry whenever durability repeats keeps the last of each run:
  // {1,false},{2,false},{3,true} becomes {2,false},{3,true}.
  for (const auto& settled : run.settled) {
    if (!runs.empty() && runs.back().second == settled.second) runs.pop_back();
    runs.push_back(settled);
  }
  EXPECT_EQ(runs, (std::vector<std::pair<quint64, bool>>{{2, false}, {3, true}}));
  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  ASSERT_TRUE(app::ReadCaptureFile(path, state, store, host).opened);
  // Only beacon 3 reached the file, stamped with the clock's starting second, since the clock was
  // never moved.
  ASSERT_EQ(store.BeaconCount(), 1);
  EXPECT_EQ(store.At(1)->RxTime, "2019-06-08 13:20:00");
}

TEST(LiveSession, AReceptionThatNeverReceivesLeavesNoRecording) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("live.kss");
  HandClock clock;
  std::string error;
  auto recorder = recording::CaptureRecorder::Open(path, error, clock.AsClock());
  ASSERT_NE(recorder, nullptr) << error;
  {
    LiveRun run(std::move(recorder), clock);
    run.Close();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A default-constructed istreambuf_iterator is the end of the stream, so the whole file is read.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The frames the file reader gives for the file at path, as the frame log shows them.
std::vector<std::string> LoadedFrames(const std::string& path) {
  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  // EXPECT rather than ASSERT because this helper returns a value; a file that fails to open gives
  // an empty list.
  EXPECT_TRUE(app::ReadCaptureFile(path, state, store, host).opened);
  std::vector<std::string> loaded;
  for (std::size_t i = 0; i < state.frameLog.Count(); ++i) {
    loaded.push_back(state.frameLog.EntryText(i));
  }
  return loaded;
}

// Many TNCs let one FEND close a frame and open the next, and some greet with text first.
TEST(LiveSession, AFendSharedByTwoFramesAndABannerLoseNoFrame) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("live.kss");
  HandClock clock;
  std::string error;
  auto recorder = recording::CaptureRecorder::Open(path, error, clock.AsClock());
  ASSERT_NE(recorder, nullptr) << error;
  LiveRun run(std::move(recorder), clock);

  const Bytes one = testdata::BytesOf("\0one"sv), three = testdata::BytesOf("\0three"sv);
  run.SendAndWait(testdata::Concat({testdata::BytesOf("cmd:KISS ON\r\n"),
                                    {0xC0},
                                    testdata::Escape(TaggedBeacon(0)),
                                    {0xC0},
                                    testdata::Escape(one),
                                    {0xC0, 0xC0},
                                    testdata::Escape(TaggedBeacon(2)),
                                    {0xC0},
                                    testdata::Escape(three),
                                    {0xC0}}),
                  4);
  run.Close();

  FrameTexts expected;
  // A single time frame at the clock's starting second leads the four, since the clock never
  // moves.
  expected.Add(
      testdata::BytesOf("\0"
                        "2019-06-08 13:20:00"sv));
  for (const Bytes& frame : {TaggedBeacon(0), one, TaggedBeacon(2), three}) expected.Add(frame);
  EXPECT_EQ(run.inRecordedOrder.texts, expected.texts);
  EXPECT_EQ(run.session->Counts().beacons, 2u);
  // The recording frames each of the four on its own, so neither the banner nor the shared FENDs
  // reach the file.
  EXPECT_EQ(FileBytes(path), run.asRecorded);
  EXPECT_EQ(LoadedFrames(path), run.inRecordedOrder.texts);
}

TEST(LiveSession, ATooLongFrameIsCountedNotRecordedAndTheFramesAfterItArrive) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("live.kss");
  HandClock clock;
  std::string error;
  auto recorder = recording::CaptureRecorder::Open(path, error, clock.AsClock());
  ASSERT_NE(recorder, nullptr) << error;
  LiveRun run(std::move(recorder), clock);
  // Captures the status line each time it changes, so the last one after the overlong frames can
  // be checked.
  std::vector<std::string> statusLines;
  QObject::connect(run.session.get(), &LiveSession::statusChanged,
                   [&] { statusLines.push_back(run.session->StatusLine()); });

  const Bytes one = testdata::BytesOf("\0one"sv), two = testdata::BytesOf("\0two"sv);
  // Made of FEND bytes only, so escaping doubles it on the wire while its unescaped length stays
  // exactly at the limit; it must still be taken.
  const Bytes longest(capture::kLiveFrameLimit, 0xC0);  // twice as long on the wire
  // One byte over the limit, sent unescaped; it is counted as too long and is neither handed to
  // the sink nor recorded.
  const Bytes tooLong(capture::kLiveFrameLimit + 1, 0x41);
  run.SendAndWait(testdata::Concat({{0xC0},
                                    testdata::Escape(one),
                                    {0xC0},
                                    tooLong,
                                    {0xC0},
                                    testdata::Escape(longest),
                                    {0xC0},
                                    testdata::Escape(two),
                                    {0xC0}}),
                  3);
  // A TNC that never ends its frame: counted as soon as it is too long.
  Send(*run.peer, testdata::Concat({{0xC0}, Bytes(3 * capture::kLiveFrameLimit, 0x41)}));
  // The unended frame of three times the limit is the second frame counted too long, counted
  // before any closing FEND.
  EXPECT_TRUE(WaitUntil([&] { return run.session->Counts().tooLong == 2; }));
  const std::string source = "127.0.0.1:" + std::to_string(run.server.Port());
  ASSERT_FALSE(statusLines.empty());
  // The count of overlong frames follows frames and beacons; beacons is 0 because these frames
  // carry no beacon.
  EXPECT_EQ(statusLines.back(), source + ": receiving, frames 3, beacons 0, frames too long: 2");
  run.Close();

  FrameTexts expected;
  for (const Bytes& frame : {one, longest, two}) expected.Add(frame);
  EXPECT_EQ(run.inRecordedOrder.texts, expected.texts);
  // Only the three frames within the limit are recorded.
  EXPECT_EQ(run.session->Counts().recorded, 3u);
  EXPECT_EQ(FileBytes(path), run.asRecorded);
  EXPECT_EQ(LoadedFrames(path), run.inRecordedOrder.texts);
}

// Without a recorder, the sink still receives the same time frames before beacons: one at the
// start and one when the clock has moved a second.
TEST(LiveSession, WithoutARecordingBeaconsAreStampedByTheSameRule) {
  HandClock clock;
  LiveRun run(nullptr, clock);
  run.SendAndWait(TaggedBeacon(1));
  run.SendAndWait(TaggedBeacon(2));
  *clock.now += 1s;
  run.SendAndWait(TaggedBeacon(3));
  run.Close();
  FrameTexts expected;
  expected.Add(
      testdata::BytesOf("\0"
                        "2019-06-08 13:20:00"sv));
  expected.Add(TaggedBeacon(1));
  expected.Add(TaggedBeacon(2));
  expected.Add(
      testdata::BytesOf("\0"
                        "2019-06-08 13:20:01"sv));
  expected.Add(TaggedBeacon(3));
  EXPECT_EQ(run.inRecordedOrder.texts, expected.texts);
  EXPECT_EQ(run.beaconTimes, (std::vector<std::string>{"2019-06-08 13:20:00", "2019-06-08 13:20:00",
                                                       "2019-06-08 13:20:01"}));
}

// The reason comes after the counts, so that a long one cannot hide them.
TEST(LiveSession, TheStatusLineNamesSourceStateCountsThenTheReason) {
  HandClock clock;
  LiveRun run(nullptr, clock);
  run.SendAndWait(TaggedBeacon(1));
  run.SendAndWait(testdata::BytesOf("\0x"sv));
  const std::string source = "127.0.0.1:" + std::to_string(run.server.Port());
  // While receiving, the line holds no reason.
  EXPECT_EQ(run.session->StatusLine(), source + ": receiving, frames 2, beacons 1");
  run.Close();
  // After the server closes, the state reads stopped and the socket's reason follows the counts
  // after a semicolon.
  EXPECT_EQ(run.session->StatusLine(),
            source + ": stopped, frames 2, beacons 1; The remote host closed the connection");
}

}  // namespace
}  // namespace kelvor::live
