// The recorder and its reception-time rules: the file it appends is exactly the capture
// format, loads back through the file reader with the same frames and times, survives a
// cut-off last write, a stalled and a full disk, and syncs a burst in groups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "app/capture_load.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/recording_hosts.h"
#include "data/small_disk.h"
#include "recording/capture_recorder.h"
#include "recording/rx_time.h"

namespace kelvor::recording {
namespace {

using testdata::PrintTo;

using testdata::BeaconFrameBuilder;
using testdata::Bytes;
using testdata::BytesOf;
using testdata::KissFrame;
using testdata::TaggedBeacon;
using Clock = std::chrono::system_clock;

Clock::time_point At(std::int64_t unixSeconds, int millis = 0) {
  return Clock::time_point(std::chrono::seconds(unixSeconds) + std::chrono::milliseconds(millis));
}

constexpr std::int64_t k2019 = 1560000000;  // 2019-06-08 13:20:00 UTC
constexpr std::int64_t k2026 = 1797126120;  // 2026-12-13 01:42:00 UTC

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
  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  const app::ReadResult result = app::ReadCaptureFile(path, state, store, host);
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
                    TimeMarkCase{"PlainBeacon", TaggedBeacon(1), false},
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
  for (std::size_t i = 0; i < c.frames.size(); ++i) {
    const CaptureRecorder::Result r = recorder->Record(c.frames[i].first);
    EXPECT_EQ(r.sequence, i + 1);
    rxTimes.push_back(r.rxTime);
    if (!r.timeFrame.empty()) {
      EXPECT_EQ(r.timeFrame, TimeFrame(r.rxTime));
    }
  }
  recorder->Close();
  const CaptureRecorder::Progress progress = recorder->TakeProgress();
  EXPECT_EQ(progress.durable, c.frames.size());
  EXPECT_EQ(progress.failed, 0u);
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
  const Bytes a = TaggedBeacon(1), b = TaggedBeacon(2), t = TimeFrame("2019-06-08 13:20:00");
  return {"TwoBeaconsInOneSecondShareATimeFrame",
          {{a, At(k2019, 100)}, {b, At(k2019, 900)}},
          testdata::Concat({KissFrame(t), KissFrame(a), KissFrame(b)}),
          {"2019-06-08 13:20:00", "2019-06-08 13:20:00"}};
}

RecordCase NextSecond() {
  const Bytes a = TaggedBeacon(1), b = TaggedBeacon(2);
  return {"EachNewSecondGetsItsOwnTimeFrame",
          {{a, At(k2019, 999)}, {b, At(k2019 + 1)}},
          testdata::Concat({KissFrame(TimeFrame("2019-06-08 13:20:00")), KissFrame(a),
                            KissFrame(TimeFrame("2019-06-08 13:20:01")), KissFrame(b)}),
          {"2019-06-08 13:20:00", "2019-06-08 13:20:01"}};
}

RecordCase ForeignTimeBetween() {
  const Bytes a = TaggedBeacon(1), b = TaggedBeacon(2), foreign = TimeFrame("2019-01-01 00:00:00");
  const Bytes t = TimeFrame("2019-06-08 13:20:00");
  return {"AFrameThatSetsATimeBetweenBeaconsBringsAFreshTimeFrame",
          {{a, At(k2019)}, {foreign, {}}, {b, At(k2019)}},
          testdata::Concat(
              {KissFrame(t), KissFrame(a), KissFrame(foreign), KissFrame(t), KissFrame(b)}),
          {"2019-06-08 13:20:00", "", "2019-06-08 13:20:00"}};
}

RecordCase PlainFrameBetween() {
  const Bytes a = TaggedBeacon(1), b = TaggedBeacon(2),
              plain = BytesOf(std::string_view("\0hello", 6));
  const Bytes t = TimeFrame("2019-06-08 13:20:00");
  return {"AFrameWithoutATimeBetweenBeaconsChangesNothing",
          {{a, At(k2019)}, {plain, {}}, {b, At(k2019)}},
          testdata::Concat({KissFrame(t), KissFrame(a), KissFrame(plain), KissFrame(b)}),
          {"2019-06-08 13:20:00", "", "2019-06-08 13:20:00"}};
}

RecordCase BeaconHolding201() {
  Bytes odd = TaggedBeacon(1);
  odd[50] = '2', odd[51] = '0', odd[52] = '1';
  const Bytes b = TaggedBeacon(2), t = TimeFrame("2019-06-08 13:20:00");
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
      testdata::Concat({KissFrame(TimeFrame("2019-06-08 13:20:00")), KissFrame(TaggedBeacon(1))});
  const std::string path = dir.Write("old.kss", earlier);
  // The same second as the file's last time frame: the recorder cannot know that, so it
  // stamps anyway.
  Open(path, At(k2019))->Record(TaggedBeacon(2));
  EXPECT_EQ(ReadAll(path), testdata::Concat({earlier, KissFrame(TimeFrame("2019-06-08 13:20:00")),
                                             KissFrame(TaggedBeacon(2))}));
}

// A recording cut short (a crash, a full disk) is appended to from its last whole frame; the
// bytes after it go to "<recording>.cut-<UTC>" beside it, so nothing is lost or invented.
struct CutCase {
  std::string name;
  Bytes file;               // as the earlier reception left it
  std::size_t wholeLength;  // its last whole frame's end
};

class RecorderCutTail : public testing::TestWithParam<CutCase> {
 protected:
  testdata::TempDir dir;
};

Bytes EarlierFrames() {
  return testdata::Concat(
      {KissFrame(TimeFrame("2019-06-08 13:00:00")), KissFrame(TaggedBeacon(1))});
}

// A beacon with no byte to escape, so a cut just before its closing FEND leaves a tail that
// a FEND put after it would turn into exactly 145 bytes: a beacon that never was.
Bytes PlainBeacon() { return BeaconFrameBuilder().SetByte(1, 9).SetText(139, "KV1XYZ").Frame(); }

CutCase WithTail(std::string name, const Bytes& tail) {
  const Bytes earlier = EarlierFrames();
  return {std::move(name), testdata::Concat({earlier, tail}), earlier.size()};
}

TEST_P(RecorderCutTail, MovesTheBytesAfterTheLastWholeFrameAsideAndInventsNoFrame) {
  const CutCase& c = GetParam();
  const std::string path = dir.Write("rec.kss", c.file);
  {
    std::string error;
    auto recorder = CaptureRecorder::Open(path, error, [] { return At(k2019); });
    ASSERT_NE(recorder, nullptr) << error;
    recorder->Record(TaggedBeacon(2));
    recorder->Record(BytesOf(std::string_view("\0tail", 5)));
    recorder->Close();
    EXPECT_EQ(recorder->TakeProgress().durable, 2u);
  }
  const Bytes whole(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.wholeLength));
  EXPECT_EQ(ReadAll(path), testdata::Concat({whole, KissFrame(TimeFrame("2019-06-08 13:20:00")),
                                             KissFrame(TaggedBeacon(2)),
                                             KissFrame(BytesOf(std::string_view("\0tail", 5)))}));

  std::vector<std::filesystem::path> cuts;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().filename() != "rec.kss") cuts.push_back(entry.path());
  }
  if (c.wholeLength == c.file.size()) {
    EXPECT_TRUE(cuts.empty());
    return;
  }
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].string(), path + ".cut-20190608T132000Z");
  EXPECT_EQ(ReadAll(cuts[0].string()),
            Bytes(c.file.begin() + static_cast<std::ptrdiff_t>(c.wholeLength), c.file.end()));
  struct stat info {};
  ASSERT_EQ(::stat(cuts[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

Bytes PlainBeaconCutBeforeItsEnd() {
  Bytes tail = KissFrame(PlainBeacon());
  tail.pop_back();
  return tail;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecorderCutTail,
    testing::Values(WithTail("Clean", {}),
                    WithTail("ABeaconCutJustBeforeItsClosingFend", PlainBeaconCutBeforeItsEnd()),
                    WithTail("AnOpeningFend", {0xC0}),
                    WithTail("InsideAnEscape", {0xC0, 0x00, 0xDB}),
                    WithTail("JunkAfterTheLastFrame", {0x11, 0x22}),
                    WithTail("JunkClosedByAFend", {0x11, 0x22, 0xC0}),
                    CutCase{"OnlyJunk", {0x11, 0x22, 0x33}, 0},
                    CutCase{"OnlyJunkAndFends", {0x11, 0xC0, 0x22, 0xC0}, 0},
                    CutCase{"AFrameCutAtTheStart", {0xC0, 0x01, 0x02}, 0}, CutCase{"Empty", {}, 0},
                    CutCase{"EmptyFrames", {0xC0, 0xC0, 0xC0, 0xC0}, 4}),
    testdata::CaseName<CutCase>);

TEST_F(RecorderOpen, ACleanFileGetsNoExtraFend) {
  const Bytes earlier = KissFrame(BytesOf(std::string_view("\0x", 2)));
  const std::string path = dir.Write("clean.kss", earlier);
  Open(path, At(k2019))->Record(BytesOf(std::string_view("\0y", 2)));
  EXPECT_EQ(ReadAll(path),
            testdata::Concat({earlier, KissFrame(BytesOf(std::string_view("\0y", 2)))}));
}

TEST_F(RecorderOpen, CreatesTheFileAtTheFirstFrameForTheOwnerAlone) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    const mode_t old = ::umask(mask);
    const std::string path = dir.PathOf("new" + std::to_string(mask) + ".kss");
    auto recorder = Open(path, At(k2019));
    EXPECT_FALSE(std::filesystem::exists(path)) << "before any frame";
    recorder->Record(TaggedBeacon(1));
    recorder->Close();
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "umask " << mask;
  }
}

TEST_F(RecorderOpen, ARecordingThatReceivesNothingLeavesNoFile) {
  const std::string path = dir.PathOf("idle.kss");
  Open(path, At(k2019))->Close();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Waits for the writer to settle `count` frames in all; returns the progress then.
CaptureRecorder::Progress WaitForSettled(CaptureRecorder& recorder, std::uint64_t count) {
  CaptureRecorder::Progress total;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    CaptureRecorder::Progress now = recorder.TakeProgress();
    total.durable = now.durable;
    total.failed = now.failed;
    total.lastError = now.lastError;
    total.runs.insert(total.runs.end(), now.runs.begin(), now.runs.end());
    if (total.durable + total.failed >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return total;
}

TEST_F(RecorderOpen, AFileThatCannotBeOpenedAtTheFirstFrameFailsItAndTheNextFrameTriesAgain) {
  const std::filesystem::path folder = dir.Path() / "pass";
  std::filesystem::create_directory(folder);
  const std::string path = (folder / "rec.kss").string();
  auto recorder = Open(path, At(k2019));
  std::filesystem::remove(folder);  // gone between the start and the first frame

  recorder->Record(TaggedBeacon(1));
  const CaptureRecorder::Progress first = WaitForSettled(*recorder, 1);
  EXPECT_EQ(first.failed, 1u);
  EXPECT_EQ(first.lastError, "No such file or directory");

  std::filesystem::create_directory(folder);
  recorder->Record(TaggedBeacon(2));
  recorder->Close();
  const CaptureRecorder::Progress second = recorder->TakeProgress();
  EXPECT_EQ(second.durable, 1u);
  EXPECT_EQ(second.failed, 1u);
  ASSERT_EQ(second.runs.size(), 1u);
  EXPECT_EQ(second.runs[0].through, 2u);
  EXPECT_TRUE(second.runs[0].durable);
  // The beacon that made it is stamped, though the one that did not had the time frame.
  EXPECT_EQ(ReadAll(path), testdata::Concat({KissFrame(TimeFrame("2019-06-08 13:20:00")),
                                             KissFrame(TaggedBeacon(2))}));
}

TEST_F(RecorderOpen, RefusesWhatIsNotARegularFile) {
  const std::string fifo = dir.PathOf("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = dir.Write("file", Bytes{});
  for (const std::string& path :
       {dir.Path().string(), fifo, dir.PathOf("missing/x.kss"), file + "/x.kss", std::string()}) {
    std::string error;
    EXPECT_EQ(CaptureRecorder::Open(path, error), nullptr) << path;
    EXPECT_NE(error, "") << path;
  }
}

// Recordings made from 2020 on load with their times: the reader takes a date such as
// "2026-12-13" at offset 1 as a time frame.
TEST_F(RecorderOpen, ARecordingFrom2026LoadsWithItsTimes) {
  const std::string path = dir.PathOf("2026.kss");
  auto recorder = Open(path, At(k2026, 400));
  ASSERT_EQ(recorder->Record(TaggedBeacon(1)).rxTime, "2026-12-13 01:42:00");
  recorder->Close();
  EXPECT_EQ(Load(path).beaconTimes, std::vector<std::string>{"2026-12-13 01:42:00"});
}

// The writer thread: frames in arrival order, a sync per group of frames, never a wait for
// the disk on the caller's thread, and what a full or stalled disk did not take, counted.
Bytes Numbered(std::uint32_t n) {
  return BeaconFrameBuilder()
      .SetI32(1, static_cast<std::int32_t>(n))
      .SetByte(9, 0xC0)
      .SetText(139, "KV1ABC")
      .Frame();
}

int SyncFile(int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; }

// The file a recorder must leave of beacons [from, to), all in one second.
Bytes BeaconsOnFile(std::uint32_t from, std::uint32_t to) {
  Bytes out = KissFrame(TimeFrame("2019-06-08 13:20:00"));
  for (std::uint32_t n = from; n < to; ++n) {
    const Bytes frame = KissFrame(Numbered(n));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(RecorderWriter, ABurstIsWrittenInOrderWithFarFewerSyncsThanFrames) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("burst.kss");
  std::atomic<int> syncs{0};
  CaptureRecorder::Options options;
  options.clock = [] { return At(k2019); };
  options.sync = [&syncs](int fd) {
    ++syncs;
    return SyncFile(fd);
  };
  std::string error;
  auto recorder = CaptureRecorder::Open(path, error, options);
  ASSERT_NE(recorder, nullptr) << error;
  constexpr std::uint32_t kFrames = 20000;
  for (std::uint32_t n = 0; n < kFrames; ++n) recorder->Record(Numbered(n));
  recorder->Close();

  const CaptureRecorder::Progress progress = recorder->TakeProgress();
  EXPECT_EQ(progress.durable, kFrames);
  EXPECT_EQ(progress.failed, 0u);
  EXPECT_GE(syncs.load(), 1);
  EXPECT_LT(syncs.load(), static_cast<int>(kFrames / 100)) << "a sync per frame or so";
  // Compared whole but not printed whole: three megabytes.
  EXPECT_TRUE(ReadAll(path) == BeaconsOnFile(0, kFrames)) << "not every frame, in order";
}

// A sync that waits until the test lets it go.
struct StalledDisk {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int entered = 0;

  std::function<int(int)> Sync() {
    return [this](int fd) {
      std::unique_lock lock(mutex);
      ++entered;
      changed.notify_all();
      changed.wait(lock, [this] { return released; });
      return SyncFile(fd);
    };
  }
  bool WaitEntered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return entered > 0; });
  }
  void Release() {
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(RecorderWriter, RecordReturnsWhileTheDiskIsStalled) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("stalled.kss");
  StalledDisk disk;
  CaptureRecorder::Options options;
  options.clock = [] { return At(k2019); };
  options.sync = disk.Sync();
  std::string error;
  auto recorder = CaptureRecorder::Open(path, error, options);
  ASSERT_NE(recorder, nullptr) << error;

  recorder->Record(Numbered(0));
  ASSERT_TRUE(disk.WaitEntered());
  // Run on a thread of its own, so that a Record that waited for the disk fails the test
  // instead of hanging it.
  auto caller = std::async(std::launch::async, [&] {
    for (std::uint32_t n = 1; n < 1000; ++n) recorder->Record(Numbered(n));
  });
  const bool returned = caller.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_EQ(recorder->TakeProgress().durable, 0u);
  disk.Release();
  caller.wait();
  EXPECT_TRUE(returned) << "Record waited for the disk";
  recorder->Close();
  EXPECT_EQ(recorder->TakeProgress().durable, 1000u);
  EXPECT_EQ(ReadAll(path), BeaconsOnFile(0, 1000));
}

TEST(RecorderWriter, FramesBeyondWhatMayWaitForAStalledDiskAreCountedNotKept) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("stalled.kss");
  StalledDisk disk;
  CaptureRecorder::Options options;
  options.clock = [] { return At(k2019); };
  options.sync = disk.Sync();
  options.maxPendingBytes = 10 * kBeaconLength;
  std::string error;
  auto recorder = CaptureRecorder::Open(path, error, options);
  ASSERT_NE(recorder, nullptr) << error;

  recorder->Record(Numbered(0));
  ASSERT_TRUE(disk.WaitEntered());
  for (std::uint32_t n = 1; n <= 30; ++n) recorder->Record(Numbered(n));
  disk.Release();
  WaitForSettled(*recorder, 31);
  recorder->Record(Numbered(31));  // once the disk is back, frames are kept again
  recorder->Close();

  const CaptureRecorder::Progress progress = recorder->TakeProgress();
  EXPECT_EQ(progress.durable, 1u + 10u + 1u);
  EXPECT_EQ(progress.failed, 20u);
  EXPECT_NE(progress.lastError.find("faster than the disk"), std::string::npos)
      << progress.lastError;
  // The frames not kept never touched the file: the last keeps the second it had.
  EXPECT_EQ(ReadAll(path), testdata::Concat({BeaconsOnFile(0, 11), KissFrame(Numbered(31))}));
}

TEST(RecorderWriter, AFullDiskCostsTheFramesThatDoNotFitAndRecordingGoesOnOnceThereIsRoom) {
  testdata::TempDir dir;
  const testdata::SmallDisk disk(dir.Path() / "disk");
  std::optional<testdata::SmallDisk::Full> onePageLeft;
  onePageLeft.emplace(disk, 4096);
  const std::string path = disk.PathOf("rec.kss");
  std::string error;
  auto recorder = CaptureRecorder::Open(path, error, [] { return At(k2019); });
  ASSERT_NE(recorder, nullptr) << error;
  constexpr std::uint32_t kFrames = 100;
  for (std::uint32_t n = 0; n < kFrames; ++n) recorder->Record(Numbered(n));
  const CaptureRecorder::Progress full = WaitForSettled(*recorder, kFrames);
  ASSERT_EQ(full.durable + full.failed, kFrames);
  EXPECT_GT(full.durable, 0u);
  EXPECT_GT(full.failed, 0u);
  EXPECT_EQ(full.lastError, disk.FullReason());
  const auto kept = static_cast<std::uint32_t>(full.durable);
  // Only whole frames, the ones counted as recorded, and nothing of the one cut.
  EXPECT_EQ(ReadAll(path), BeaconsOnFile(0, kept));

  onePageLeft.reset();
  for (std::uint32_t n = kFrames; n < kFrames + 5; ++n) recorder->Record(Numbered(n));
  recorder->Close();
  const CaptureRecorder::Progress after = recorder->TakeProgress();
  EXPECT_EQ(after.durable, kept + 5u);
  EXPECT_EQ(after.failed, kFrames - kept);
  // After a failed write the file's time is not known any more: the next beacon is stamped.
  EXPECT_EQ(ReadAll(path),
            testdata::Concat({BeaconsOnFile(0, kept), BeaconsOnFile(kFrames, kFrames + 5)}));
  EXPECT_EQ(Load(path).beaconTimes.size(), kept + 5u);
}

}  // namespace
}  // namespace kelvor::recording
