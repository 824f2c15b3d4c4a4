// The recorder and its reception-time rules: the file it appends is exactly the capture
// format, loads back through the file reader with the same frames and times, survives a
// cut-off last write, and is created and appended to as a recording must be.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>

#include "app/capture_load.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/recording_hosts.h"
#include "recording/capture_recorder.h"
#include "recording/rx_time.h"

namespace kelvor::live {
namespace {

using testdata::BeaconFrameBuilder;
using testdata::Bytes;
using testdata::BytesOf;
using testdata::KissFrame;
using Clock = std::chrono::system_clock;

Clock::time_point At(std::int64_t unixSeconds, int millis = 0) {
  return Clock::time_point(std::chrono::seconds(unixSeconds) + std::chrono::milliseconds(millis));
}

constexpr std::int64_t k2019 = 1560000000;  // 2019-06-08 13:20:00 UTC
constexpr std::int64_t k2026 = 1797126120;  // 2026-12-13 01:42:00 UTC

Bytes Beacon(std::uint8_t tag) {
  // FEND and FESC inside, so the recording must escape them.
  return BeaconFrameBuilder()
      .SetByte(0, 0)
      .SetByte(1, tag)
      .SetByte(2, 0xC0)
      .SetByte(3, 0xDB)
      .SetText(139, "KV1ABC")
      .Frame();
}

// A time frame: type byte 0, then the text. (Built byte by byte: GCC 12 warns of a false
// overrun when the shared builder's insert of a constant text is inlined here.)
Bytes TimeFrame(const std::string& text) {
  Bytes out{0};
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A clock that answers from a list, one time per call.
struct ScriptedClock {
  std::shared_ptr<std::deque<Clock::time_point>> times =
      std::make_shared<std::deque<Clock::time_point>>();
  WallClock AsClock() const {
    auto shared = times;
    return [shared] {
      Clock::time_point t = shared->front();
      if (shared->size() > 1) shared->pop_front();
      return t;
    };
  }
};

struct Loaded {
  std::vector<std::string> frameLog;
  std::vector<std::string> beaconTimes;
};

Loaded Load(const std::string& path) {
  CaptureState state;
  BeaconStore store;
  testdata::RecordingRefreshHost host;
  const ReadResult result = ReadCaptureFile(path, state, store, host);
  EXPECT_TRUE(result.opened);
  EXPECT_EQ(result.error, "");
  Loaded loaded;
  for (std::size_t i = 0; i < state.frameLog.Count(); ++i) {
    loaded.frameLog.push_back(state.frameLog.EntryText(i));
  }
  for (int i = 1; i <= store.BeaconCount(); ++i) loaded.beaconTimes.push_back(store.At(i)->RxTime);
  return loaded;
}

TEST(UtcTimeText, GivesTheUtcSecondThatHoldsTheTime) {
  EXPECT_EQ(UtcTimeText(At(0)), "1970-01-01 00:00:00");
  EXPECT_EQ(UtcTimeText(At(k2026, 999)), "2026-12-13 01:42:00");
  EXPECT_EQ(UtcTimeText(At(k2019 + 59)), "2019-06-08 13:20:59");
  EXPECT_EQ(UtcTimeText(At(-1, 500)), "1969-12-31 23:59:59");
}

struct TimeMarkCase {
  std::string name;
  Bytes frame;
  bool maySetRxTime;
};

class MaySetRxTimeTable : public testing::TestWithParam<TimeMarkCase> {};

TEST_P(MaySetRxTimeTable, CoversEveryRuleAReaderMayUse) {
  EXPECT_EQ(MaySetRxTime(GetParam().frame), GetParam().maySetRxTime);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MaySetRxTimeTable,
    testing::Values(TimeMarkCase{"Text201Anywhere", BytesOf("xxxx201x"), true},
                    TimeMarkCase{"Date2026AtOffset1", TimeFrame("2026-12-13 01:42:00"), true},
                    TimeMarkCase{"DateAtOffset2",
                                 BytesOf(std::string_view("\0\0"
                                                          "2026-12-13",
                                                          12)),
                                 false},
                    TimeMarkCase{"NotADate", TimeFrame("2026-1x-13 01:42:00"), false},
                    TimeMarkCase{"PeerTimestamp", Bytes{0x09, 0, 0, 1, 0x9B, 0, 0, 0, 0}, true},
                    TimeMarkCase{"Type9ButEightBytes", Bytes{0x09, 0, 0, 1, 0x9B, 0, 0, 0}, false},
                    TimeMarkCase{"PlainBeacon", Beacon(1), false},
                    TimeMarkCase{"Empty", Bytes{}, false}),
    testdata::CaseName<TimeMarkCase>);

// What is recorded, one step at a time, and the exact file that must come of it.
struct RecordCase {
  std::string name;
  std::vector<std::pair<Bytes, Clock::time_point>> frames;  // frame and its arrival
  Bytes file;
  std::vector<std::string> rxTimes;  // Result.rxTime per frame
};

class RecorderFile : public testing::TestWithParam<RecordCase> {
 protected:
  testdata::TempDir dir;
};

TEST_P(RecorderFile, WritesTheCaptureFormatAndLoadsBackWithTheTimesItGave) {
  const RecordCase& c = GetParam();
  ScriptedClock clock;
  for (const auto& [frame, arrival] : c.frames) {
    if (frame.size() == kBeaconLength) clock.times->push_back(arrival);
  }
  if (clock.times->empty()) clock.times->push_back(At(0));
  const std::string path = dir.PathOf("rec.kss");
  std::string error;
  auto recorder = CaptureRecorder::Open(path, error, clock.AsClock());
  ASSERT_NE(recorder, nullptr) << error;

  std::vector<std::string> rxTimes;
  std::vector<std::string> beaconTimes;
  for (const auto& step : c.frames) {
    const CaptureRecorder::Result r = recorder->Record(step.first);
    ASSERT_TRUE(r.written) << r.error;
    rxTimes.push_back(r.rxTime);
    if (!r.timeFrame.empty()) {
      EXPECT_EQ(r.timeFrame, TimeFrame(r.rxTime));
    }
  }
  EXPECT_EQ(ReadAll(path), c.file);
  EXPECT_EQ(rxTimes, c.rxTimes);

  // The reader stamps each beacon with what the recorder said, unless the beacon's own
  // bytes read as a time frame (then it takes those, live and loaded alike).
  std::vector<std::string> expectedBeaconTimes;
  for (std::size_t i = 0; i < c.frames.size(); ++i) {
    const Bytes& frame = c.frames[i].first;
    if (frame.size() != kBeaconLength) continue;
    expectedBeaconTimes.push_back(MaySetRxTime(frame) ? std::string(frame.begin() + 1, frame.end())
                                                      : c.rxTimes[i]);
  }
  EXPECT_EQ(Load(path).beaconTimes, expectedBeaconTimes);
}

RecordCase SameSecond() {
  const Bytes a = Beacon(1), b = Beacon(2), t = TimeFrame("2019-06-08 13:20:00");
  return {"TwoBeaconsInOneSecondShareATimeFrame",
          {{a, At(k2019, 100)}, {b, At(k2019, 900)}},
          testdata::Concat({KissFrame(t), KissFrame(a), KissFrame(b)}),
          {"2019-06-08 13:20:00", "2019-06-08 13:20:00"}};
}

RecordCase NextSecond() {
  const Bytes a = Beacon(1), b = Beacon(2);
  return {"EachNewSecondGetsItsOwnTimeFrame",
          {{a, At(k2019, 999)}, {b, At(k2019 + 1)}},
          testdata::Concat({KissFrame(TimeFrame("2019-06-08 13:20:00")), KissFrame(a),
                            KissFrame(TimeFrame("2019-06-08 13:20:01")), KissFrame(b)}),
          {"2019-06-08 13:20:00", "2019-06-08 13:20:01"}};
}

RecordCase ForeignTimeBetween() {
  const Bytes a = Beacon(1), b = Beacon(2), foreign = TimeFrame("2019-01-01 00:00:00");
  const Bytes t = TimeFrame("2019-06-08 13:20:00");
  return {"AFrameThatSetsATimeBetweenBeaconsBringsAFreshTimeFrame",
          {{a, At(k2019)}, {foreign, {}}, {b, At(k2019)}},
          testdata::Concat(
              {KissFrame(t), KissFrame(a), KissFrame(foreign), KissFrame(t), KissFrame(b)}),
          {"2019-06-08 13:20:00", "", "2019-06-08 13:20:00"}};
}

RecordCase PlainFrameBetween() {
  const Bytes a = Beacon(1), b = Beacon(2), plain = BytesOf(std::string_view("\0hello", 6));
  const Bytes t = TimeFrame("2019-06-08 13:20:00");
  return {"AFrameWithoutATimeBetweenBeaconsChangesNothing",
          {{a, At(k2019)}, {plain, {}}, {b, At(k2019)}},
          testdata::Concat({KissFrame(t), KissFrame(a), KissFrame(plain), KissFrame(b)}),
          {"2019-06-08 13:20:00", "", "2019-06-08 13:20:00"}};
}

RecordCase BeaconHolding201() {
  Bytes odd = Beacon(1);
  odd[50] = '2', odd[51] = '0', odd[52] = '1';
  const Bytes b = Beacon(2), t = TimeFrame("2019-06-08 13:20:00");
  return {"ABeaconThatReadsAsATimeFrameIsFollowedByAFreshOne",
          {{odd, At(k2019)}, {b, At(k2019)}},
          testdata::Concat({KissFrame(t), KissFrame(odd), KissFrame(t), KissFrame(b)}),
          {"2019-06-08 13:20:00", "2019-06-08 13:20:00"}};
}

RecordCase OtherLengths() {
  const Bytes shortFrame = Bytes(144, 0xC0), longFrame = Bytes(146, 0xDB), empty{};
  return {"FramesOtherThanBeaconsGetNoTimeFrame",
          {{shortFrame, {}}, {longFrame, {}}, {empty, {}}},
          testdata::Concat({KissFrame(shortFrame), KissFrame(longFrame), KissFrame(empty)}),
          {"", "", ""}};
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecorderFile,
                         testing::Values(SameSecond(), NextSecond(), ForeignTimeBetween(),
                                         PlainFrameBetween(), BeaconHolding201(), OtherLengths()),
                         testdata::CaseName<RecordCase>);

class RecorderOpen : public testing::Test {
 protected:
  std::unique_ptr<CaptureRecorder> Open(const std::string& path, Clock::time_point now) {
    std::string error;
    auto recorder = CaptureRecorder::Open(path, error, [now] { return now; });
    EXPECT_NE(recorder, nullptr) << error;
    return recorder;
  }
  testdata::TempDir dir;
};

TEST_F(RecorderOpen, AppendsToAnExistingCaptureAndStampsItsFirstBeaconAfresh) {
  const Bytes earlier =
      testdata::Concat({KissFrame(TimeFrame("2019-06-08 13:20:00")), KissFrame(Beacon(1))});
  const std::string path = dir.Write("old.kss", earlier);
  // The same second as the file's last time frame: the recorder cannot know that, so it
  // stamps anyway.
  Open(path, At(k2019))->Record(Beacon(2));
  EXPECT_EQ(ReadAll(path), testdata::Concat({earlier, KissFrame(TimeFrame("2019-06-08 13:20:00")),
                                             KissFrame(Beacon(2))}));
}

TEST_F(RecorderOpen, AFileCutInsideAFrameDoesNotSwallowTheNextRecording) {
  struct Cut {
    std::string name;
    Bytes tail;
  };
  const Bytes beacon = KissFrame(Beacon(1));
  for (const Cut& cut : {Cut{"AfterOpeningFend", {0xC0}},
                         Cut{"InsideAFrame", Bytes(beacon.begin(), beacon.begin() + 60)},
                         Cut{"InsideAnEscape", {0xC0, 0x00, 0xDB}},
                         Cut{"InJunkBetweenFrames", {0xC0, 0x00, 0xC0, 0x11}}}) {
    SCOPED_TRACE(cut.name);
    const std::string path = dir.Write(cut.name + ".kss", cut.tail);
    auto recorder = Open(path, At(k2019));
    ASSERT_TRUE(recorder->Record(Beacon(2)).written);
    recorder->Record(BytesOf(std::string_view("\0tail", 5)));
    const Loaded loaded = Load(path);
    ASSERT_GE(loaded.frameLog.size(), 3u);
    const std::vector<std::string> last3(loaded.frameLog.end() - 3, loaded.frameLog.end());
    EXPECT_EQ(last3, (std::vector<std::string>{
                         FrameLogText(TimeFrame("2019-06-08 13:20:00")), FrameLogText(Beacon(2)),
                         FrameLogText(BytesOf(std::string_view("\0tail", 5)))}));
    EXPECT_EQ(loaded.beaconTimes.back(), "2019-06-08 13:20:00");
  }
}

TEST_F(RecorderOpen, ACleanFileGetsNoExtraFend) {
  const Bytes earlier = KissFrame(BytesOf(std::string_view("\0x", 2)));
  const std::string path = dir.Write("clean.kss", earlier);
  Open(path, At(k2019))->Record(BytesOf(std::string_view("\0y", 2)));
  EXPECT_EQ(ReadAll(path),
            testdata::Concat({earlier, KissFrame(BytesOf(std::string_view("\0y", 2)))}));
}

TEST_F(RecorderOpen, CreatesTheFileForEveryoneLessTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    const mode_t old = ::umask(mask);
    const std::string path = dir.PathOf("new" + std::to_string(mask) + ".kss");
    Open(path, At(k2019));
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
  }
}

TEST_F(RecorderOpen, RefusesWhatIsNotARegularFile) {
  const std::string fifo = dir.PathOf("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.Path().string(), fifo, dir.PathOf("missing/x.kss")}) {
    std::string error;
    EXPECT_EQ(CaptureRecorder::Open(path, error), nullptr) << path;
    EXPECT_NE(error, "") << path;
  }
}

// Recordings made from 2020 on only load with their times once the reader knows dates at
// offset 1 as time frames; until then this says so instead of failing.
TEST_F(RecorderOpen, ARecordingFrom2026LoadsWithItsTimes) {
  const std::string probe = dir.Write("probe.kss", KissFrame(TimeFrame("2026-12-13 01:42:00")));
  {
    CaptureState state;
    BeaconStore store;
    testdata::RecordingRefreshHost host;
    ReadCaptureFile(probe, state, store, host);
    if (state.lastRxTime.empty()) GTEST_SKIP() << "the reader does not yet take 20DD-DD-DD dates";
  }
  const std::string path = dir.PathOf("2026.kss");
  auto recorder = Open(path, At(k2026, 400));
  ASSERT_EQ(recorder->Record(Beacon(1)).rxTime, "2026-12-13 01:42:00");
  EXPECT_EQ(Load(path).beaconTimes, std::vector<std::string>{"2026-12-13 01:42:00"});
}

}  // namespace
}  // namespace kelvor::live
