// "kelvor1-decode --tnc" without a window: it ends when the server closes (or on SIGINT and
// SIGTERM, having handed on what it had), reconnects only when asked, records, exits 1 when
// the source or the recording never opened or a frame could not be recorded, and sums up.
#include "live/live_cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/capture_load.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/recording_hosts.h"
#include "data/small_disk.h"
#include "live_test_support.h"

namespace kelvor::live {
namespace {

using testdata::PrintTo;

using testdata::Bytes;
using testdata::KissFrame;
using testdata::TaggedBeacon;
using testing_support::FrameTexts;
using testing_support::LocalServer;
using testing_support::Send;

// Collects what the program says on its error stream.
class ErrorText {
 public:
  // open_memstream hands back a stream that writes into a buffer it grows itself, updating text_
  // and size_ on each flush and on close. text_ and size_ are declared before stream_, so they are
  // set before their addresses are passed here.
  ErrorText() : stream_(open_memstream(&text_, &size_)) {}
  // The stream is closed before the buffer is freed, because closing writes the last bytes and the
  // final size into text_ and size_.
  ~ErrorText() {
    std::fclose(stream_);
    std::free(text_);
  }
  std::FILE* Stream() { return stream_; }
  // The flush brings text_ and size_ up to date with everything written so far. size_ leaves out
  // the terminating null, so the string holds exactly the written text.
  std::string Text() {
    std::fflush(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// Sets only the TNC's host and port, leaving every other option at its default. Each test adds
// what it needs on top.
LiveCliOptions Tcp(std::uint16_t port) {
  LiveCliOptions options;
  options.tnc.host = "127.0.0.1";
  options.tnc.port = port;
  return options;
}

// rfind from position 0 only matches at the start, so this is a prefix test on a frame's log text.
bool IsTimeFrameText(const std::string& text) { return text.rfind("20 | 00", 0) == 0; }

TEST(LiveCli, EndsWhenTheServerClosesAndRecordsWhatItHandedOn) {
  LocalServer server([](QTcpSocket& socket, int) {
    // Two beacons, then a frame that is not a beacon. Its text is given with an explicit length of
    // 6 so that the leading null byte stays part of it.
    Send(socket, testdata::Concat({KissFrame(TaggedBeacon(1)), KissFrame(TaggedBeacon(2)),
                                   KissFrame(testdata::BytesOf(std::string_view("\0other", 6)))}));
    socket.disconnectFromHost();
  });
  testdata::TempDir dir;
  LiveCliOptions options = Tcp(server.Port());
  options.record = dir.PathOf("pass.kss");
  FrameTexts handed;
  ErrorText errors;
  const LiveCliResult result = RunLiveReception(
      options, [&](std::span<const std::uint8_t> frame) { handed.Add(frame); }, errors.Stream());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.frames, 3u);
  EXPECT_EQ(result.beacons, 2u);
  // A time frame, then both beacons and the other frame; a second time frame only when the
  // two beacons arrive on either side of a second's turn.
  const auto times = std::count_if(handed.texts.begin(), handed.texts.end(), IsTimeFrameText);
  // Take away the time frames and exactly the three received frames remain, whatever the clock
  // did.
  ASSERT_EQ(handed.texts.size() - static_cast<std::size_t>(times), 3u);
  EXPECT_LE(times, 2);
  EXPECT_TRUE(IsTimeFrameText(handed.texts[0])) << handed.texts[0];

  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  // The recording must load as a capture like any other file.
  ASSERT_TRUE(app::ReadCaptureFile(*options.record, state, store, host).opened);
  std::vector<std::string> loaded;
  for (std::size_t i = 0; i < state.frameLog.Count(); ++i) {
    loaded.push_back(state.frameLog.EntryText(i));
  }
  // The recording holds the same frames as were handed on, time frames included, in the same
  // order.
  EXPECT_EQ(loaded, handed.texts);
  const std::string name = "127.0.0.1:" + std::to_string(server.Port());
  // The error stream gets the three state lines and nothing more, so RunLiveReception writes no
  // summary of its own to it.
  EXPECT_EQ(errors.Text(), "kelvor1-decode: " + name + ": connecting\nkelvor1-decode: " + name +
                               ": receiving\nkelvor1-decode: " + name +
                               ": stopped (The remote host closed the connection)\n");
}

TEST(LiveCli, ARefusedConnectionExitsWithOneAndLeavesNoRecording) {
  std::uint16_t closedPort = 0;
  {
    // The server is destroyed at the end of this scope, so nothing listens on the port any more
    // and the connection is refused.
    LocalServer gone([](QTcpSocket&, int) {});
    closedPort = gone.Port();
  }
  testdata::TempDir dir;
  LiveCliOptions options = Tcp(closedPort);
  options.record = dir.PathOf("pass.kss");
  ErrorText errors;
  const LiveCliResult result = RunLiveReception(
      options, [](std::span<const std::uint8_t>) {}, errors.Stream());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(errors.Text().find("stopped (Connection refused)"), std::string::npos);
  // A run whose connection was refused leaves no recording file behind, even though a path was
  // given.
  EXPECT_FALSE(std::filesystem::exists(*options.record));
}

TEST(LiveCli, ARecordingThatCannotBeOpenedExitsWithOneBeforeConnecting) {
  LocalServer server([](QTcpSocket&, int) {});
  testdata::TempDir dir;
  LiveCliOptions options = Tcp(server.Port());
  options.record = dir.PathOf("no-such-folder/pass.kss");
  ErrorText errors;
  const LiveCliResult result = RunLiveReception(
      options, [](std::span<const std::uint8_t>) {}, errors.Stream());
  EXPECT_EQ(result.exitStatus, 1);
  // No connection was accepted, which shows the recording is opened before the source connects.
  EXPECT_EQ(server.Accepted(), 0);
  EXPECT_NE(errors.Text().find("cannot record to " + *options.record), std::string::npos);
}

// The signal is raised from inside the frame callback, so it arrives while the reception is
// running.
TEST(LiveCli, SigtermAndSigintEndReceptionNormally) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    LocalServer server([](QTcpSocket& socket, int) { Send(socket, KissFrame(TaggedBeacon(7))); });
    std::uint64_t handed = 0;
    ErrorText errors;
    const LiveCliResult result = RunLiveReception(
        Tcp(server.Port()),
        [&](std::span<const std::uint8_t> frame) {
          // A 145-byte frame is a beacon. The counter makes the signal go out once, on the first
          // beacon only.
          if (frame.size() == 145 && ++handed == 1) ::kill(::getpid(), signal);
        },
        errors.Stream());
    // A stop signal counts as a normal end: exit 0, with the beacon already counted.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.beacons, 1u);
    // The program's own handlers are gone again.
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    // After the run the signal's handler is back to SIG_DFL, so later signals to the test process
    // act as usual.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

TEST(LiveCli, ReconnectsOnlyWhenAsked) {
  for (const bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect);
    // index counts the connections. The first closes after its beacon and the second stays open,
    // so only a reconnecting run sees a second beacon.
    LocalServer server([](QTcpSocket& socket, int index) {
      Send(socket, KissFrame(TaggedBeacon(static_cast<std::uint8_t>(index))));
      if (index == 0) socket.disconnectFromHost();
    });
    LiveCliOptions options = Tcp(server.Port());
    options.reconnect = reconnect;
    ErrorText errors;
    std::uint64_t beacons = 0;
    const LiveCliResult result = RunLiveReception(
        options,
        [&](std::span<const std::uint8_t> frame) {
          // The SIGINT on the second beacon ends the reconnecting run. Without reconnect, the run
          // already ended when the first connection closed, with one beacon.
          if (frame.size() == 145 && ++beacons == 2) ::kill(::getpid(), SIGINT);
        },
        errors.Stream());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.beacons, reconnect ? 2u : 1u);
    EXPECT_EQ(server.Accepted(), reconnect ? 2 : 1);
  }
}

// A disk that fills up during a pass: the frames after are received and handed on but not
// recorded, and the run says how many, why, and exits with 1.
TEST(LiveCli, FramesTheRecordingCouldNotTakeAreCountedWithTheReasonAndExitOne) {
  testdata::TempDir dir;
  const testdata::SmallDisk disk(dir.Path() / "disk");
  // The Full object limits the disk to 16 KiB for the rest of the test. 200 beacons of 145 bytes,
  // about 29 KiB, cannot all fit.
  const testdata::SmallDisk::Full room(disk, 16 * 1024);
  constexpr int kBeacons = 200;  // far more than 16 KiB holds
  LocalServer server([](QTcpSocket& socket, int) {
    Bytes bytes;
    for (int n = 0; n < kBeacons; ++n) {
      const Bytes frame = KissFrame(TaggedBeacon(static_cast<std::uint8_t>(n)));
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    Send(socket, bytes);
    socket.disconnectFromHost();
  });
  LiveCliOptions options = Tcp(server.Port());
  options.record = disk.PathOf("pass.kss");
  std::uint64_t handed = 0;
  ErrorText errors;
  const LiveCliResult result = RunLiveReception(
      options, [&](std::span<const std::uint8_t> frame) { handed += frame.size() == 145; },
      errors.Stream());
  EXPECT_EQ(result.exitStatus, 1);
  // Every beacon is still handed on after the disk is full; only recording stops.
  EXPECT_EQ(handed, std::uint64_t{kBeacons});
  EXPECT_EQ(result.frames, std::uint64_t{kBeacons});
  EXPECT_GT(result.recorded, 0u);
  EXPECT_GT(result.notRecorded, 0u);
  // Each frame counts either as recorded or as not recorded, never both and never neither.
  EXPECT_EQ(result.recorded + result.notRecorded, result.frames);
  EXPECT_EQ(result.recordError, disk.FullReason());

  // What the run counted as recorded is what the recording holds.
  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  ASSERT_TRUE(app::ReadCaptureFile(*options.record, state, store, host).opened);
  // Only beacons were sent, so the beacons the recording loads back must equal the count the run
  // called recorded.
  EXPECT_EQ(static_cast<std::uint64_t>(store.BeaconCount()), result.recorded);
}

struct SummaryCase {
  std::string name;
  LiveCliResult result;
  std::string forwarding;
  std::string expected;
};

// Builds a result as a finished run would give it, with started set, so the summary text can be
// checked without a reception.
LiveCliResult Counted(std::uint64_t frames, std::uint64_t beacons, bool recording,
                      std::uint64_t recorded, std::uint64_t notRecorded, std::string reason,
                      std::uint64_t tooLong) {
  LiveCliResult result;
  result.started = true;
  result.frames = frames;
  result.beacons = beacons;
  result.recording = recording;
  result.recorded = recorded;
  result.notRecorded = notRecorded;
  result.recordError = std::move(reason);
  result.tooLong = tooLong;
  return result;
}

class LiveSummary : public testing::TestWithParam<SummaryCase> {};

// LiveSummaryText joins the counts and appends the forwarding text given beside them.
TEST_P(LiveSummary, SaysEveryCountAndTheReasonFramesWereLost) {
  const SummaryCase& c = GetParam();
  EXPECT_EQ(LiveSummaryText(c.result, c.forwarding), c.expected);
}

// The recorded part appears only when recording is true, and the reason in parentheses only when
// one is set. For DiskFull, 301 plus 699 gives the 1000 frames. A non-empty forwarding text is
// added after "; ", as in Forwarding and DryRun.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveSummary,
    testing::Values(
        SummaryCase{"WithoutRecording", Counted(12, 10, false, 0, 0, "", 0), "",
                    "frames 12, beacons 10; frames too long: 0"},
        SummaryCase{"EveryFrameRecorded", Counted(12, 10, true, 12, 0, "", 0), "",
                    "frames 12, beacons 10; recorded 12, not recorded 0; frames too long: 0"},
        SummaryCase{"DiskFull", Counted(1000, 998, true, 301, 699, "No space left on device", 2),
                    "",
                    "frames 1000, beacons 998; recorded 301, not recorded 699 (No space left on "
                    "device); frames too long: 2"},
        SummaryCase{"Forwarding", Counted(3, 3, true, 3, 0, "", 0),
                    "forwarded 1, queued 2, refused 0",
                    "frames 3, beacons 3; recorded 3, not recorded 0; frames too long: 0; "
                    "forwarded 1, queued 2, refused 0"},
        SummaryCase{"DryRun", Counted(3, 3, false, 0, 0, "", 0), "dry run: written 3, queued 0",
                    "frames 3, beacons 3; frames too long: 0; dry run: written 3, queued 0"}),
    testdata::CaseName<SummaryCase>);

}  // namespace
}  // namespace kelvor::live
