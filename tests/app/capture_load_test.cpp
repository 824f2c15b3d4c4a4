// ReadCaptureFile on real files: frames and their log entries, the reception time, beacons
// handed to the decoder, FrameBuffer, the refresh after each opened file and files that
// cannot be opened.
#include "app/capture_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/recording_hosts.h"
#include "presentation/time_axis.h"

namespace kelvor::app {
namespace {

using testdata::PrintTo;

using testdata::BeaconFrameBuilder;
using testdata::Bytes;
using testdata::BytesOf;
using testdata::KissFile;
using testdata::KissFrame;
using testdata::TimeFrame;

// The host calls that end each opened file, in this order. A file that cannot be opened gets only
// the first two.
const std::vector<std::string> kRefreshCalls{"Busy 1", "Busy 0", "ChooseChannel 3", "Mark 3 1",
                                             "PositionChanged"};

class CaptureReaderTest : public testing::Test {
 protected:
  // Each call writes the bytes to a file in dir and reads it into the fixture's shared state,
  // store and host, so successive reads add up.
  ReadResult Read(const Bytes& bytes, const std::string& name = "capture.kss",
                  FrameObserver* observer = nullptr) {
    return ReadCaptureFile(dir.Write(name, bytes), state, store, host, observer);
  }
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    // Entries read as "length | hex", one for each frame.
    for (std::size_t i = 0; i < state.frameLog.Count(); ++i) {
      texts.push_back(state.frameLog.EntryText(i));
    }
    return texts;
  }
  std::vector<std::string> RxTimes() const {
    std::vector<std::string> times;
    for (std::size_t i = 0; i < state.rxTimeList.Count(); ++i) {
      times.push_back(state.rxTimeList.Entry(i));
    }
    return times;
  }

  testdata::TempDir dir;
  CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
};

// name becomes the test's name through CaseName; log holds the expected frame log entries, one per
// frame.
struct FileCase {
  const char* name;
  Bytes file;
  std::vector<std::string> log;
};

class ReaderDelimiting : public CaptureReaderTest, public testing::WithParamInterface<FileCase> {};

TEST_P(ReaderDelimiting, LogsEveryFrameAndRefreshesTheView) {
  const ReadResult result = Read(GetParam().file);
  // With no beacons and no time frames, nothing is stored and the reception time stays empty, yet
  // the refresh still runs in full.
  EXPECT_TRUE(result.opened);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(LogTexts(), GetParam().log);
  EXPECT_EQ(host.calls, kRefreshCalls);
  EXPECT_EQ(state.lastRxTime, "");
  EXPECT_EQ(store.BeaconCount(), 0);
}

// The expected logs show these rules. C0 C0 is one empty frame. Once a frame closes, bytes up to
// the next C0 open nothing, so ClosingFendDoesNotOpen logs only 0041. Stray bytes are dropped
// along with the C0 that ends them, so SkippedBytes logs only 44. A frame cut off by the end of
// the file is still logged. DB DC gives C0 and DB DD gives DB, while DB before any other byte
// keeps both, so Escapes logs 0A C0 DB DB 41.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderDelimiting,
    testing::Values(
        FileCase{"OneFrame", {0xC0, 0x00, 0x41, 0x42, 0xC0}, {"3 | 004142"}},
        FileCase{"EmptyFrame", {0xC0, 0xC0}, {"0 | "}},
        FileCase{
            "ClosingFendDoesNotOpen", {0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0}, {"2 | 0041"}},
        FileCase{"TwoFrames",
                 {0xC0, 0x00, 0x41, 0xC0, 0xC0, 0x00, 0x42, 0xC0},
                 {"2 | 0041", "2 | 0042"}},
        FileCase{"SkippedBytes", {0x11, 0x22, 0xC0, 0x33, 0xC0, 0xC0, 0x44, 0xC0}, {"1 | 44"}},
        FileCase{"CutByTheEnd", {0xC0, 0x00, 0x41, 0x42}, {"3 | 004142"}},
        FileCase{
            "Escapes", {0xC0, 0x0A, 0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0x41, 0xC0}, {"5 | 0AC0DBDB41"}},
        FileCase{"EmptyFile", {}, {}}, FileCase{"NoFend", {0x00, 0x41, 0x42, 0xDB, 0xDC}, {}}),
    testdata::CaseName<FileCase>);

TEST_F(CaptureReaderTest, UnopenableFilesReportWhyAndRefreshNothing) {
  // A FIFO is refused as not a regular file; a folder gives EISDIR, and a missing name or an empty
  // path gives ENOENT.
  ASSERT_EQ(::mkfifo(dir.PathOf("pipe").c_str(), 0600), 0);
  ::mkdir(dir.PathOf("folder.kss").c_str(), 0700);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {{dir.PathOf("missing.kss"), std::strerror(ENOENT)},
               {dir.PathOf("folder.kss"), std::strerror(EISDIR)},
               {dir.PathOf("pipe"), "Not a regular file"},
               {"", std::strerror(ENOENT)}};
  // An earlier good read gives the store, the log and the frame buffer content that the failures
  // must leave as it is.
  Read(BeaconFrameBuilder().OnFile(), "earlier.kss");
  const std::string frameBufferBefore(state.frameBuffer.begin(), state.frameBuffer.end());
  for (const auto& c : cases) {
    host.calls.clear();
    const ReadResult result = ReadCaptureFile(c.path, state, store, host);
    EXPECT_FALSE(result.opened) << c.path;
    EXPECT_EQ(result.error, c.reason) << c.path;
    // A file that cannot be opened still gets the Busy pair, but none of the refresh after it.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Busy 1", "Busy 0"})) << c.path;
  }
  EXPECT_EQ(store.BeaconCount(), 1);
  EXPECT_EQ(state.frameLog.Count(), 1u);
  EXPECT_EQ(std::string(state.frameBuffer.begin(), state.frameBuffer.end()), frameBufferBefore);
}

// A beacon is logged where the store holds it. The next batch writes over the store's
// positions, yet the log still gives every frame as it was read, in its order.
TEST_F(CaptureReaderTest, FrameLogKeepsEarlierBatchesBeaconsAsRead) {
  const Bytes first = BeaconFrameBuilder().SetText(139, "FIRST1").Frame();
  const Bytes second = BeaconFrameBuilder().SetText(139, "SECND2").Frame();
  const Bytes later = BeaconFrameBuilder().SetText(139, "LATER3").Frame();
  // The time frame between the beacons is logged in its place like any other frame.
  Read(KissFile({first, TimeFrame("2026-12-13 01:42:07"), second}), "first.kss");
  std::vector<std::string> expected{capture::FrameLogText(first),
                                    capture::FrameLogText(TimeFrame("2026-12-13 01:42:07")),
                                    capture::FrameLogText(second)};
  ASSERT_EQ(LogTexts(), expected);

  // store.Reset empties the positions but not the log, so each batch adds its two frames to what
  // the log already holds.
  for (int batch = 0; batch < 2; ++batch) {
    store.Reset();
    Read(KissFile({later, later}), "later.kss");
    expected.insert(expected.end(), 2, capture::FrameLogText(later));
    EXPECT_EQ(LogTexts(), expected) << "batch " << batch;
  }
  EXPECT_EQ(store.BeaconTextAt(1), "LATER3") << "the store's first position was written over";
}

TEST_F(CaptureReaderTest, ReadErrorEndsTheFileButStillRefreshes) {
  // Our own memory as a file: a regular file whose first read fails (address 0 is never
  // mapped), the nearest stand-in for a device error.
  const ReadResult result = ReadCaptureFile("/proc/self/mem", state, store, host);
  // The file opens, so opened is true. The read error comes back in error, no frame is logged, and
  // the full refresh still runs.
  EXPECT_TRUE(result.opened);
  EXPECT_EQ(result.error, std::strerror(EIO));
  EXPECT_EQ(host.calls, kRefreshCalls);
  EXPECT_EQ(state.frameLog.Count(), 0u);
}

struct TimeCase {
  const char* name;
  Bytes frame;
  std::string rxTime;  // what LastRxTime becomes; "before" when the frame is no time frame
};

class ReaderTimeFrames : public CaptureReaderTest, public testing::WithParamInterface<TimeCase> {};

// The cases show two kinds of time frame: one holding the bytes 201 together anywhere, and one
// with a date 20YY-MM-DD starting at offset 1. Either way, the reception time is the frame from
// offset 1 on, bytes kept as they are, so "201x" gives "01x". "2 01 20 1" and "20" hold no such
// run and leave the time alone.
TEST_P(ReaderTimeFrames, TakeTheFrameFromOffsetOneAsReceptionTime) {
  state.lastRxTime = "before";
  Read(KissFrame(GetParam().frame));
  EXPECT_EQ(state.lastRxTime, GetParam().rxTime);
  // A time frame also adds its time to the reception time list; any other frame leaves the list
  // empty.
  const bool isTimeFrame = GetParam().rxTime != "before";
  EXPECT_EQ(RxTimes(),
            isTimeFrame ? std::vector<std::string>{GetParam().rxTime} : std::vector<std::string>{});
  // The frame is logged whether or not it carries a time.
  EXPECT_EQ(state.frameLog.Count(), 1u);
}

// NulBytesKept shows that a NUL and a byte above 0x7F stay in the time. CenturyOtherThan20,
// DateCutShort and DateWithSlashes show that the date form is checked whole.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderTimeFrames,
    testing::Values(
        TimeCase{"DateLine", TimeFrame("2019-05-01 12:34:56 UTC"), "2019-05-01 12:34:56 UTC"},
        TimeCase{"MarkAtOffsetZero", BytesOf("201x"), "01x"},
        TimeCase{"MarkAtTheEnd", BytesOf("\x05xy201"), "xy201"},
        TimeCase{"NulBytesKept",
                 BytesOf(std::string("\0"
                                     "201\0\xE9",
                                     6)),
                 std::string("201\0\xE9", 5)},
        TimeCase{"SeparatedDigitsAreNoMark",
                 BytesOf("\x00"
                         "2 01 20 1"),
                 "before"},
        TimeCase{"TwoDigitsOnly", BytesOf("20"), "before"},
        TimeCase{"DateOf2026AtOffsetOne", TimeFrame("2026-12-13 01:42:07"), "2026-12-13 01:42:07"},
        TimeCase{"DateOnlyAtOffsetOne", TimeFrame("2099-01-31"), "2099-01-31"},
        TimeCase{"DateAtAnotherOffset", TimeFrame(" 2026-12-13 01:42:07"), "before"},
        TimeCase{"DateWithSlashes", TimeFrame("2026/12/13 01:42"), "before"},
        TimeCase{"DateCutShort", TimeFrame("2026-12-1"), "before"},
        TimeCase{"CenturyOtherThan20", TimeFrame("2126-12-13"), "before"}),
    testdata::CaseName<TimeCase>);

// gr-satellites' reception time: type 9 and eight big-endian bytes of milliseconds. The
// expected texts were worked out with an independent calendar (Python's datetime).
struct PeerCase {
  const char* name;
  Bytes frame;
  // Copied into state.peerTimestamps before the read.
  bool keySet;
  std::string rxTime;  // "before" when the frame sets no reception time
};

class PeerTimestamps : public CaptureReaderTest, public testing::WithParamInterface<PeerCase> {};

// With the key set, a nine-byte frame whose first byte is 9 sets the reception time, and the
// beacon after it carries that time. Ten bytes, another first byte or no key leave the time
// unchanged.
TEST_P(PeerTimestamps, SetTheReceptionTimeOnlyWhenTheyCount) {
  state.lastRxTime = "before";
  state.peerTimestamps = GetParam().keySet;
  const Bytes beacon = BeaconFrameBuilder().SetText(139, "AFTER.").Frame();
  Read(KissFile({GetParam().frame, beacon}));
  EXPECT_EQ(state.lastRxTime, GetParam().rxTime);
  ASSERT_EQ(store.BeaconCount(), 1);
  EXPECT_EQ(store.At(1)->RxTime, GetParam().rxTime);
  EXPECT_EQ(state.frameLog.Count(), 2u);  // the timestamp is a frame like any other
}

// EscapedBytesInTheTime has C0 and DB among its time bytes and still counts as nine bytes, so its
// length is taken after the escapes on file.
INSTANTIATE_TEST_SUITE_P(
    Files, PeerTimestamps,
    testing::Values(PeerCase{"Pass2026", Bytes{9, 0, 0, 0x01, 0xA2, 0x6C, 0x34, 0xC3, 0x98}, true,
                             "2026-12-12 21:42:07"},
                    PeerCase{"EscapedBytesInTheTime", Bytes{9, 0, 0, 0x01, 0x93, 0xC0, 0xDB, 0, 0},
                             true, "2024-12-13 16:29:58"},
                    PeerCase{"Epoch", Bytes{9, 0, 0, 0, 0, 0, 0, 0, 0}, true,
                             "1970-01-01 00:00:00"},
                    PeerCase{"WithoutTheKeyAnOrdinaryFrame",
                             Bytes{9, 0, 0, 0x01, 0xA2, 0x6C, 0x34, 0xC3, 0x98}, false, "before"},
                    PeerCase{"TenBytesIsNoTimestamp",
                             Bytes{9, 0, 0, 0x01, 0xA2, 0x6C, 0x34, 0xC3, 0x98, 0}, true, "before"},
                    PeerCase{"OtherTypeByte", Bytes{8, 0, 0, 0x01, 0xA2, 0x6C, 0x34, 0xC3, 0x98},
                             true, "before"}),
    testdata::CaseName<PeerCase>);

// The beacon's text holds 201, so the beacon is also a time frame: its bytes from offset 1 become
// the reception time. It is still decoded, and the 3000 at offset 11 shows as 3 in channel 3.
TEST_F(CaptureReaderTest, BeaconHoldingTheTimeMarkIsItsOwnReceptionTime) {
  const Bytes beacon = BeaconFrameBuilder().SetText(139, "201ABC").SetU16(11, 3000).Frame();
  Read(KissFrame(beacon));
  const std::string ownText(beacon.begin() + 1, beacon.end());
  EXPECT_EQ(state.lastRxTime, ownText);
  EXPECT_EQ(RxTimes(), std::vector<std::string>{ownText});
  ASSERT_EQ(store.BeaconCount(), 1);
  EXPECT_EQ(store.At(1)->RxTime, ownText);
  EXPECT_EQ(store.At(1)->Values[3], 3);
}

// Beacon 1 comes before any time and gets "". Beacon 2 follows the time line, and beacon 3 in the
// second file still carries that time.
TEST_F(CaptureReaderTest, ReceptionTimeCarriesOverToLaterFiles) {
  Read(KissFile({BeaconFrameBuilder().SetText(139, "FIRST.").Frame(),
                 TimeFrame("2019-01-02 03:04:05"), BeaconFrameBuilder().Frame()}),
       "one.kss");
  Read(KissFile({BeaconFrameBuilder().SetText(139, "THIRD.").Frame()}), "two.kss");
  ASSERT_EQ(store.BeaconCount(), 3);
  EXPECT_EQ(store.At(1)->RxTime, "");
  EXPECT_EQ(store.At(1)->BeaconText, "FIRST.");
  EXPECT_EQ(store.At(2)->RxTime, "2019-01-02 03:04:05");
  EXPECT_EQ(store.At(3)->RxTime, "2019-01-02 03:04:05");
  EXPECT_EQ(store.At(3)->BeaconText, "THIRD.");
}

// A new batch whose first beacons come before its first time line: they show the time the
// last batch ended with, but the time axis has them without a time, as a fresh window does.
TEST_F(CaptureReaderTest, ATimeLeftByAnEarlierBatchIsNoBeaconsOwnOnTheTimeAxis) {
  // store.Reset leaves lastRxTime, so the first two beacons of the next batch show the first
  // batch's time; CarriedTimes counts those 2.
  Read(KissFile({TimeFrame("2019-01-02 03:04:05"), BeaconFrameBuilder().Frame()}), "one.kss");
  store.Reset();
  Read(KissFile({BeaconFrameBuilder().Frame(), BeaconFrameBuilder().Frame(),
                 TimeFrame("2019-01-03 10:00:00"), BeaconFrameBuilder().Frame()}),
       "two.kss");
  Read(KissFile({BeaconFrameBuilder().Frame()}), "three.kss");
  ASSERT_EQ(store.BeaconCount(), 4);
  EXPECT_EQ(store.At(1)->RxTime, "2019-01-02 03:04:05") << "RX Time still shows it";
  EXPECT_EQ(store.CarriedTimes(), 2);

  presentation::ChartTimes times;
  const auto timeline = times.Timeline(store, store.BeaconCount());
  // The two carried times count as untimed. Row 3 follows the new time line, and row 4, read from
  // three.kss, carries it within its batch.
  EXPECT_EQ(timeline->Untimed(), 2);
  ASSERT_EQ(timeline->Points(), 2u);
  EXPECT_EQ(timeline->Row(0), 3);
  EXPECT_EQ(timeline->Row(1), 4) << "a time carried from file to file within a batch counts";
  EXPECT_EQ(presentation::UntimedNote(timeline->Untimed()), "2 beacons without a time");
}

TEST_F(CaptureReaderTest, LongFrameIsLoggedWholeAndFillsOnlyTheFrameBuffer) {
  Bytes frame(600);
  // i * 7 wraps around in uint8_t, giving a varied byte pattern.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  Read(KissFrame(frame));
  std::string hex;
  for (std::uint8_t b : frame) hex += capture::HexByte(b);
  // 600 bytes at two hex digits each, logged without shortening.
  ASSERT_EQ(hex.size(), 1200u);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"600 | " + hex});
  // std::equal walks the whole frame buffer against the start of the frame, so the buffer must
  // hold this frame's leading bytes and be no longer than 600.
  EXPECT_TRUE(std::equal(state.frameBuffer.begin(), state.frameBuffer.end(), frame.begin()));
}

TEST_F(CaptureReaderTest, FrameBufferKeepsWhatALongerEarlierFrameLeft) {
  // The buffer is not cleared between frames: the three-byte frame overwrites only the first three
  // bytes, and 0xAA stays in the rest.
  Read(KissFile({Bytes(600, 0xAA), Bytes{0x01, 0x02, 0x03}}));
  EXPECT_EQ(state.frameBuffer[0], 0x01);
  EXPECT_EQ(state.frameBuffer[2], 0x03);
  EXPECT_TRUE(std::all_of(state.frameBuffer.begin() + 3, state.frameBuffer.end(),
                          [](std::uint8_t b) { return b == 0xAA; }));
}

TEST_F(CaptureReaderTest, BeaconLengthCountsAfterTheEscapes) {
  // 145 bytes with two bytes that need escapes: 147 bytes on file.
  const Bytes escapedBeacon = BeaconFrameBuilder().SetByte(5, 0xC0).SetByte(6, 0xDB).OnFile();
  ASSERT_EQ(escapedBeacon.size(), 147u + 2);
  // 145 bytes on file holding one escape: a frame of 144.
  Bytes shortFrame(145, 0x01);
  // DB DC unescapes to a single C0, so the 145 bytes on file make a frame of 144. That frame is
  // logged but not stored, while the escaped beacon unescapes to 145 and is stored.
  shortFrame[10] = 0xDB;
  shortFrame[11] = 0xDC;
  Read(testdata::Concat({escapedBeacon, Bytes{0xC0}, shortFrame, Bytes{0xC0}}));
  ASSERT_EQ(store.BeaconCount(), 1);
  // Channel 0 is bytes 5 and 6, low byte first, over 1000: 0xC0 + 256 × 0xDB = 192 + 56064 =
  // 56256, which gives 56.256.
  EXPECT_DOUBLE_EQ(store.At(1)->Values[0], (0xC0 + 256 * 0xDB) / 1000.0);
  EXPECT_EQ(state.frameLog.Count(), 2u);
}

TEST_F(CaptureReaderTest, FramesAcrossTheReadBlocksAreWhole) {
  // The reader fetches 1 MiB at a time; put a beacon's escape pair across that boundary
  // and a time frame right after it.
  constexpr std::size_t kBlock = 1u << 20;
  // 0x00C0 at offset 5 puts a C0 there, which needs the escape pair that lands on the block
  // boundary; it reads back as 192 / 1000 = 0.192.
  const Bytes beacon = BeaconFrameBuilder().SetU16(5, 0x00C0).SetText(139, "EDGE!!").Frame();
  Bytes file{0xC0};
  file.resize(kBlock - 8, 0x00);     // one long frame of zeros up to ...
  file.push_back(0xC0);              // ... its closing FEND at kBlock - 8
  Bytes onFile = KissFrame(beacon);  // opening FEND at kBlock - 7, FESC at kBlock - 1
  file.insert(file.end(), onFile.begin(), onFile.end());
  ASSERT_EQ(file[kBlock - 1], 0xDB);
  Bytes time = KissFrame(TimeFrame("2019-06-07 08:09:10"));
  file.insert(file.end(), time.begin(), time.end());
  Read(file);
  ASSERT_EQ(store.BeaconCount(), 1);
  EXPECT_DOUBLE_EQ(store.At(1)->Values[0], 0.192);
  EXPECT_EQ(store.At(1)->BeaconText, "EDGE!!");
  EXPECT_EQ(state.lastRxTime, "2019-06-07 08:09:10");
  // Three frames: the frame of zeros, the beacon and the time frame.
  EXPECT_EQ(state.frameLog.Count(), 3u);
}

TEST_F(CaptureReaderTest, BeaconsAreStoredInFileOrderWithoutDeduplication) {
  const Bytes same = BeaconFrameBuilder().SetU16(11, 3005).Frame();
  // The two-byte frame between the beacons is logged but not stored, and both identical beacons
  // are kept.
  Read(KissFile({same, Bytes{0x00, 0x01}, same, BeaconFrameBuilder().SetU16(11, 4000).Frame()}));
  ASSERT_EQ(store.BeaconCount(), 3);
  // 3005 / 1000 gives 3.005.
  EXPECT_DOUBLE_EQ(store.At(1)->Values[3], 3.005);
  EXPECT_DOUBLE_EQ(store.At(2)->Values[3], 3.005);
  EXPECT_DOUBLE_EQ(store.At(3)->Values[3], 4.0);
}

// Records each callback as text so the test can compare their order.
class RecordingObserver : public FrameObserver {
 public:
  void OnFrame(std::span<const std::uint8_t> frame) override {
    events.push_back("frame " + capture::FrameLogText(frame));
  }
  void OnRxTime(const std::string& rxTime) override { events.push_back("time " + rxTime); }
  std::vector<std::string> events;
};

TEST_F(CaptureReaderTest, ObserverSeesEveryFrameAndTimeLineInOrder) {
  RecordingObserver observer;
  Read(KissFile({Bytes{0x00, 0x41}, TimeFrame("201"), Bytes{}}), "capture.kss", &observer);
  // For the time frame, the time arrives before the frame itself. The empty frame is reported too,
  // as "0 | ".
  EXPECT_EQ(observer.events, (std::vector<std::string>{"frame 2 | 0041", "time 201",
                                                       "frame 4 | 00323031", "frame 0 | "}));
}

}  // namespace
}  // namespace kelvor::app
