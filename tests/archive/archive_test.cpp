// The archive on real SQLite files in a temp folder: the dedup rule, growing recordings,
// ranges written back as captures, files that are not ours left alone, and forwarding's
// tables beside the beacons.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/capture_add.h"
#include "archive/forward_tables.h"
#include "archive/range_capture.h"
#include "archive/sqlite_archive.h"
#include "capture/capture_file.h"
#include "capture/frame_rules.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/sqlite_exec.h"

namespace {

// SQLite's fsyncs, counted: libsqlite3 finds the program's fdatasync before the C
// library's.
std::atomic<int> sqliteSyncs{0};

}  // namespace

// Stands in for the C library's fdatasync across the whole process, so every SQLite connection
// here is counted. It forwards through the raw system call, because calling fdatasync by name from
// inside would resolve to this same function and recurse. The kernel's result passes straight
// back, so SQLite still sees real failures.
extern "C" int fdatasync(int fd) {
  ++sqliteSyncs;
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}

namespace kelvor::archive {
namespace {

using testdata::PrintTo;

using testdata::Bytes;
using testdata::TempDir;

using testdata::ReadFile;

// Every beacon in these tests comes from here; the cases rely on different tags giving different
// bytes, as OtherBytesAreAnotherBeacon shows with tags 1 and 2.
Bytes Beacon(std::uint8_t tag) { return testdata::TaggedBeacon(tag); }

constexpr std::int64_t kSixOClockMs = 1796104800000;  // 2026-12-01 06:00:00 UTC

// Seconds since the epoch, formatted by UtcTimeText: six o'clock's seconds plus minute times 60,
// so At(9) is 540 s later. The minute is widened to 64 bits before multiplying.
std::string At(int minute) {
  return capture::UtcTimeText(kSixOClockMs / 1000 + std::int64_t{minute} * 60);
}

// Counts straight from the file, past the archive's own code.
std::int64_t Count(const std::string& path, const std::string& sql) {
  // Opens the file on its own, so what is counted is what reached the file, not what an open
  // Archive object holds.
  const std::string value = testdata::QuerySql(path, sql);
  // A query with no row comes back as "(none)". It maps to -1, so the EXPECT fails with a number
  // instead of std::stoll throwing on the text.
  return value == "(none)" ? -1 : std::stoll(value);
}

// One call to Archive::Add: the tag picks the beacon's bytes, and the last four fields go into the
// reception in this order.
struct Received {
  std::uint8_t tag;
  std::string time;  // empty: untimed
  std::string station;
  std::string source;
  // The frame's place within its source. Untimed receptions are matched on it; timed ones are not,
  // as the index 7 in TheSameReceptionTwiceIsKnown shows.
  std::uint64_t index;
};

// One outcome is expected per reception, in order. The row counts are checked afterwards: beacons
// counts beacon rows, and extraReceptions counts reception rows, which hold only receptions beyond
// a beacon's first (three stations hearing one beacon give 1 and 2).
struct DedupCase {
  const char* name;
  std::vector<Received> receptions;
  std::vector<Outcome> outcomes;
  std::int64_t beacons;
  std::int64_t extraReceptions;
};

class Dedup : public testing::TestWithParam<DedupCase> {};

TEST_P(Dedup, KeepsEachBeaconOnceWithEveryReception) {
  TempDir dir;
  const std::string path = dir.PathOf("archive.sqlite");
  {
    // Opened in its own scope so the archive is destroyed, and its connection closed, before Count
    // reads the file from outside.
    const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
    std::vector<Outcome> outcomes;
    for (const Received& r : GetParam().receptions) {
      outcomes.push_back(archive->Add(Beacon(r.tag), {r.time, r.station, r.source, r.index}));
    }
    EXPECT_EQ(outcomes, GetParam().outcomes);
  }
  EXPECT_EQ(Count(path, "SELECT count(*) FROM beacon"), GetParam().beacons);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM reception"), GetParam().extraReceptions);
}

// Short names keep the case tables readable. kAgain is a further reception of a beacon already
// kept; kKnown is a reception already stored, so nothing is added.
const auto kNew = Outcome::kNewBeacon;
const auto kAgain = Outcome::kNewReception;
const auto kKnown = Outcome::kKnown;

// The window boundary lies between ten minutes (one beacon) and eleven (two). An untimed reception
// matches only when bytes, source and index are all equal: a new index or another source makes a
// new beacon, and so does a timed reception at the same place. A timed repeat from the same
// station, time and source is kKnown whatever its index.
INSTANTIATE_TEST_SUITE_P(Archive, Dedup,
                         testing::Values(DedupCase{"ThreeStationsFiveSecondsApart",
                                                   {{1, "2026-12-01 06:00:00", "DL1A", "a", 0},
                                                    {1, "2026-12-01 06:00:05", "OK2B", "b", 0},
                                                    {1, "2026-12-01 06:00:10", "G3C", "c", 0}},
                                                   {kNew, kAgain, kAgain},
                                                   1,
                                                   2},
                                         DedupCase{"ElevenMinutesApartAreTwoBeacons",
                                                   {{1, "2026-12-01 06:00:00", "DL1A", "a", 0},
                                                    {1, "2026-12-01 06:11:00", "DL1A", "a", 5}},
                                                   {kNew, kNew},
                                                   2,
                                                   0},
                                         DedupCase{"TenMinutesApartAreStillOne",
                                                   {{1, "2026-12-01 06:00:00", "DL1A", "a", 0},
                                                    {1, "2026-12-01 06:10:00", "OK2B", "b", 0}},
                                                   {kNew, kAgain},
                                                   1,
                                                   1},
                                         DedupCase{"TheSameReceptionTwiceIsKnown",
                                                   {{1, "2026-12-01 06:00:00", "DL1A", "a", 0},
                                                    {1, "2026-12-01 06:00:00", "DL1A", "a", 7},
                                                    {1, "2026-12-01 06:00:03", "OK2B", "b", 0},
                                                    {1, "2026-12-01 06:00:03", "OK2B", "b", 0}},
                                                   {kNew, kKnown, kAgain, kKnown},
                                                   1,
                                                   1},
                                         DedupCase{"UntimedMatchByBytesAndPlaceInTheSameSource",
                                                   {{1, "", "", "a", 3},
                                                    {1, "", "", "a", 3},
                                                    {1, "", "", "a", 4},
                                                    {1, "", "", "b", 3},
                                                    {1, "2026-12-01 06:00:00", "", "a", 3}},
                                                   {kNew, kKnown, kNew, kNew, kNew},
                                                   4,
                                                   0},
                                         DedupCase{"OtherBytesAreAnotherBeacon",
                                                   {{1, "2026-12-01 06:00:00", "DL1A", "a", 0},
                                                    {2, "2026-12-01 06:00:00", "DL1A", "a", 1}},
                                                   {kNew, kNew},
                                                   2,
                                                   0}),
                         [](const auto& test) { return std::string(test.param.name); });

// Reads a capture's frames back as the reader gives them.
struct Frames : capture::FrameSink {
  // Frames in the order the reader delivered them; time frames are included, not filtered out.
  std::vector<Bytes> frames;
  // Copies each frame into an owned vector, so the list keeps its bytes whatever the reader does
  // with its buffer afterwards.
  void OnFrame(std::span<const std::uint8_t> frame) override {
    frames.emplace_back(frame.begin(), frame.end());
  }
};

// A range over every time, untimed beacons included, optionally narrowed to one station.
Range All(std::optional<std::string> station = std::nullopt) {
  Range range;
  range.all = true;
  range.station = std::move(station);
  return range;
}

// Either end may be left open. As the tests below show, fromMs is inclusive and toMs exclusive,
// and a bounded range never includes untimed beacons.
Range Between(std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs) {
  Range range;
  range.fromMs = fromMs;
  range.toMs = toMs;
  return range;
}

// Gathers the capture WriteRangeCapture streams out in pieces into one string. The sink appends
// every piece and returns true each time. stations may be null when the station list is not
// wanted.
std::string RangeText(Archive& archive, const Range& range, RangeStations* stations = nullptr) {
  std::string bytes;
  WriteRangeCapture(
      archive, range,
      [&](std::string_view piece) {
        bytes.append(piece);
        return true;
      },
      stations);
  return bytes;
}

TEST(Archive, KeepsTheEarliestReceptionAsTheBeaconsTime) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  // Arrives first but is five seconds later than the next reception, which a different station
  // makes in a different time format (T separator, milliseconds, Z).
  archive->Add(Beacon(1), {"2026-12-01 06:00:05", "LATE", "a", 0});
  archive->Add(Beacon(1), {"2026-12-01T06:00:01.250Z", "EARLY", "b", 0});
  RangeStations stations;
  // All() yields a single beacon, because both receptions are one beacon under the dedup rule.
  const std::string capture = RangeText(*archive, All(), &stations);
  // The earliest reception's text exactly as it came, not the second it stands for.
  const Bytes expected =
      testdata::Concat({testdata::KissFrame(testdata::TimeFrame("2026-12-01T06:00:01.250Z")),
                        testdata::KissFrame(Beacon(1))});
  // The capture is exactly two KISS frames: the time frame holding the earliest reception's own
  // text, then the beacon.
  EXPECT_EQ(capture, std::string(expected.begin(), expected.end()));
  ASSERT_EQ(stations.ofBeacon.size(), 1u);
  // ofBeacon holds one index per beacon into names; here it picks the earliest reception's
  // station.
  EXPECT_EQ(stations.names[stations.ofBeacon[0]], "EARLY");
}

TEST(Archive, RangeExportLoadsBackToTheSameFramesInTimeOrder) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  // Arrival order differs from time order; two beacons share a second; one is untimed.
  archive->Add(Beacon(3), {"2026-12-01 06:00:09", "", "a", 0});
  archive->Add(Beacon(1), {"2026-12-01 06:00:01", "", "a", 1});
  archive->Add(Beacon(2), {"2026-12-01 06:00:01", "", "a", 2});
  archive->Add(Beacon(9), {"", "", "a", 3});
  archive->Add(Beacon(7), {"2026-12-02 00:00:00", "", "a", 4});

  // Each call writes the range capture over the same r.kss and reads it back through the ordinary
  // capture reader.
  const auto loaded = [&](const Range& range) {
    const std::string path = dir.Write("r.kss", testdata::BytesOf(RangeText(*archive, range)));
    Frames frames;
    capture::ReadFrames(path, frames);
    return frames.frames;
  };
  const Bytes t01 = testdata::TimeFrame("2026-12-01 06:00:01");
  const Bytes t09 = testdata::TimeFrame("2026-12-01 06:00:09");
  const Bytes t2 = testdata::TimeFrame("2026-12-02 00:00:00");
  // Sorted by time, not arrival. A time frame appears only when the time changes, so beacons 1 and
  // 2 share one. The untimed beacon 9 comes last with no time frame before it.
  EXPECT_EQ(loaded(All()), (std::vector<Bytes>{t01, Beacon(1), Beacon(2), t09, Beacon(3), t2,
                                               Beacon(7), Beacon(9)}));
  // 2026-12-01T06:00:01Z up to, not including, 2026-12-02.
  EXPECT_EQ(loaded(Between(1796104801000, 1796169600000)),
            (std::vector<Bytes>{t01, Beacon(1), Beacon(2), t09, Beacon(3)}));
  // Starting one second later drops both beacons at 06:00:01. An open end runs through beacon 7,
  // but it still does not reach the untimed one.
  EXPECT_EQ(loaded(Between(1796104802000, std::nullopt)),
            (std::vector<Bytes>{t09, Beacon(3), t2, Beacon(7)}));
}

TEST(Archive, StationNarrowsTheRangeToWhatItReceived) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  archive->Add(Beacon(1), {"2026-12-01 06:00:00", "DL1A", "a", 0});
  archive->Add(Beacon(1), {"2026-12-01 06:00:02", "OK2B", "b", 0});
  archive->Add(Beacon(2), {"2026-12-01 06:00:30", "DL1A", "a", 1});
  RangeStations ok2b, nobody;
  // OK2B heard only beacon 1, as its second reception, and that is enough for the station range to
  // hold it.
  RangeText(*archive, All("OK2B"), &ok2b);
  // A station the archive never saw gives an empty list, not an error.
  RangeText(*archive, All("N0NE"), &nobody);
  EXPECT_EQ(ok2b.ofBeacon.size(), 1u);
  EXPECT_TRUE(nobody.ofBeacon.empty());
}

class CaptureAdd : public testing::Test {
 protected:
  // count pairs of frames, a time frame for second k and then beacon k, so Stretch(0, 5) holds 10
  // frames and 5 beacons. Seconds below 10 are padded to two digits; k must stay below 60.
  Bytes Stretch(int first, int count) {
    Bytes bytes;
    for (int k = first; k < first + count; ++k) {
      const std::string time =
          "2026-12-01 06:00:" + std::string(k < 10 ? "0" : "") + std::to_string(k);
      const Bytes onFile =
          testdata::Concat({testdata::KissFrame(testdata::TimeFrame(time)),
                            testdata::KissFrame(Beacon(static_cast<std::uint8_t>(k)))});
      bytes.insert(bytes.end(), onFile.begin(), onFile.end());
    }
    return bytes;
  }
  TempDir dir;
  std::string path = dir.PathOf("a.sqlite");
};

TEST_F(CaptureAdd, AddsAGrownRecordingsNewFramesOnlyAndTheSameCaptureNeverTwice) {
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
  const std::string capture = dir.Write("pass.kss", Stretch(0, 5));
  // In these figures the three counts are frames read, beacons among them, and beacons new to the
  // archive: 10, 5 and 5 on the first add.
  EXPECT_EQ(AddCapture(*archive, capture), (CaptureCounts{10, 5, 5}));
  // The unchanged file a second time: the same 10 frames and 5 beacons are read, and none are new.
  EXPECT_EQ(AddCapture(*archive, capture), (CaptureCounts{10, 5, 0}));
  // The same file grown in place: the old bytes stay at its start, and three pairs follow.
  dir.Write("pass.kss", testdata::Concat({Stretch(0, 5), Stretch(5, 3)}));
  // The counts cover the whole grown file (16 frames, 8 beacons), but only the 3 appended beacons
  // are new.
  EXPECT_EQ(AddCapture(*archive, capture), (CaptureCounts{16, 8, 3}));
  EXPECT_EQ(Count(path, "SELECT count(*) FROM beacon"), 8);
  // Reading a recording again adds no receptions for beacons it already gave.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM reception"), 0);
}

TEST_F(CaptureAdd, ARewrittenCaptureIsDeduplicatedByTheRules) {
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
  const std::string capture = dir.Write("pass.kss", Stretch(0, 4));
  AddCapture(*archive, capture);
  // The start changed (a beacon more in front): everything is read again, and only the
  // beacon that was not there before is new.
  dir.Write("pass.kss", testdata::Concat({Stretch(20, 1), Stretch(0, 4)}));
  // 5 pairs, 10 frames. Because the old beacons are timed, the dedup rule still finds them, and
  // only beacon 20 is new.
  EXPECT_EQ(AddCapture(*archive, capture), (CaptureCounts{10, 5, 1}));
  EXPECT_EQ(Count(path, "SELECT count(*) FROM beacon"), 5);
}

TEST_F(CaptureAdd, UntimedBeaconsOfACaptureAreMatchedByTheirPlace) {
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
  // The same bytes twice in one capture, untimed: two beacons; the capture again: none new.
  const std::string capture = dir.Write(
      "untimed.kss", testdata::KissFile({Beacon(1), Beacon(1), testdata::BytesOf("\x01xyz")}));
  // Three frames, of which two are beacons, and both are new because their places differ.
  EXPECT_EQ(AddCapture(*archive, capture), (CaptureCounts{3, 2, 2}));
  dir.Write("untimed.kss",
            testdata::KissFile({Beacon(1), Beacon(1), testdata::BytesOf("\x01xyz"), Beacon(1)}));
  // The fourth frame, a third copy of beacon 1 at a new place, is the one new beacon; the first
  // three match by place.
  EXPECT_EQ(AddCapture(*archive, capture), (CaptureCounts{4, 3, 1}));
  // The frame that is no beacon was stored once, despite being read in both adds.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM frame"), 1);
}

// ---- beacons that read as a time, and places ----

// Beacons and the reception time each gets, as a batch reads the file: a frame that reads as
// a time sets it (a beacon holding "201" too), and a beacon takes the time held then.
std::vector<std::pair<Bytes, std::string>> AsABatchReadsIt(const std::string& path) {
  Frames frames;
  capture::ReadFrames(path, frames);
  std::vector<std::pair<Bytes, std::string>> beacons;
  std::string time;
  for (const Bytes& frame : frames.frames) {
    // A time frame's time text is every byte after the first. A time-reading beacon also sets it,
    // so that beacon is listed with its own bytes as its time.
    if (capture::IsTimeFrame(frame)) time.assign(frame.begin() + 1, frame.end());
    // Only frames of exactly 145 bytes are listed, the length Beacon's frames have. ReadsAsATime
    // changes bytes in place, so its frames have that length too.
    if (frame.size() == 145) beacons.emplace_back(frame, time);
  }
  return beacons;
}

// A beacon whose bytes hold "201", which makes it a time frame as well.
Bytes ReadsAsATime(std::uint8_t tag) {
  Bytes beacon = Beacon(tag);
  // The comma operator writes all three bytes in one statement, at offsets 60 to 62; the length is
  // unchanged.
  beacon[60] = '2', beacon[61] = '0', beacon[62] = '1';
  return beacon;
}

// Beacon k five seconds after the one before, each after a time frame of its own as a
// station's recordings hold them; every fourth from the second on reads as a time.
Bytes PassWithTimeReadingBeacons(int count) {
  Bytes bytes;
  for (int k = 0; k < count; ++k) {
    char time[32];
    // k times 5 seconds, split into minutes and seconds past six: k = 13 gives 65 s, "06:01:05".
    std::snprintf(time, sizeof time, "2026-12-01 06:%02d:%02d", k * 5 / 60, k * 5 % 60);
    const auto tag = static_cast<std::uint8_t>(k + 1);
    const Bytes onFile =
        testdata::Concat({testdata::KissFrame(testdata::TimeFrame(time)),
                          testdata::KissFrame(k % 4 == 1 ? ReadsAsATime(tag) : Beacon(tag))});
    bytes.insert(bytes.end(), onFile.begin(), onFile.end());
  }
  return bytes;
}

TEST(Archive, ABeaconThatReadsAsATimeComesBackInItsPlaceWithItsTimesOnceForAllStations) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  const Bytes pass = PassWithTimeReadingBeacons(20);
  const std::string capture = dir.Write("pass.kss", pass);
  // The same pass as another station recorded it.
  const std::string copy = dir.Write("copy.kss", pass);
  CaptureAddOptions first, second;
  first.station = "QZ1AA";
  second.station = "QZ2BB";
  AddCapture(*archive, capture, first);
  AddCapture(*archive, copy, second);
  // Forty beacon readings from two files give 20 beacons, because the copy's receptions dedup onto
  // the first's.
  EXPECT_EQ(archive->Count(All()), 20u);

  const auto loaded = [&](const Range& range) {
    return AsABatchReadsIt(dir.Write("r.kss", testdata::BytesOf(RangeText(*archive, range))));
  };
  const auto original = AsABatchReadsIt(capture);
  // Each beacon comes back with the time a batch would give it, including the five that read as
  // their own time.
  EXPECT_EQ(loaded(All()), original);
  // QZ2BB received all twenty, as later receptions, so its range is the whole pass too.
  EXPECT_EQ(loaded(All("QZ2BB")), original);
  // 06:00:05 up to 06:00:25: beacons 2 to 5, the first of them reading as a time.
  EXPECT_EQ(
      loaded(Between(kSixOClockMs + 5000, kSixOClockMs + 25000)),
      (std::vector<std::pair<Bytes, std::string>>(original.begin() + 1, original.begin() + 5)));
}

// Archives written before kept such a beacon untimed, with its own bytes as its time.
TEST(Archive, ABeaconStoredWithItsOwnBytesAsItsTimeIsWrittenOnceAndReadsBackSo) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  const Bytes beacon = ReadsAsATime(7);
  // The time text is the beacon's bytes without the first one, exactly what a batch read of it
  // would produce.
  archive->Add(beacon, {std::string(beacon.begin() + 1, beacon.end()), "", "old.kss", 3});
  const auto loaded =
      AsABatchReadsIt(dir.Write("r.kss", testdata::BytesOf(RangeText(*archive, All()))));
  // One beacon comes back, and its time is once again its own bytes.
  EXPECT_EQ(loaded, (std::vector<std::pair<Bytes, std::string>>{
                        {beacon, std::string(beacon.begin() + 1, beacon.end())}}));
}

TEST(Archive, AFrameAtATakenPlaceIsKeptBesideWhatWasThere) {
  TempDir dir;
  const std::string path = dir.PathOf("a.sqlite");
  const Bytes first = testdata::BytesOf(
      "\x01"
      "first");
  const Bytes second = testdata::BytesOf(
      "\x01"
      "second");
  {
    const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
    // Neither frame has a beacon's length; both name the same source and place 0.
    archive->Add(first, {At(0), "QZ1AA", "tnc host:8001", 0});
    archive->Add(second, {At(9), "QZ1AA", "tnc host:8001", 0});
    // An exact repeat of the first add must not make a third row.
    archive->Add(first, {At(0), "QZ1AA", "tnc host:8001", 0});  // this very frame again
  }
  // The second frame took place 0 of the same source, yet it did not replace the first.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM frame"), 2);
  // The CAST makes the text literal a blob, so it compares equal to the stored bytes.
  EXPECT_EQ(Count(path,
                  "SELECT count(*) FROM frame WHERE frame = CAST('\x01"
                  "first' AS BLOB)"),
            1);
}

// A station restarted daily receives under the same source each day; with a recording
// appended across the runs, its places are the recording's, so adding it finds them all.
TEST(ArchiveWriter, AReceptionOfASourceGoesOnAfterTheOnesBefore) {
  TempDir dir;
  const std::string path = dir.PathOf("a.sqlite");
  const std::string recording = dir.PathOf("live.kss");
  Bytes onFile;
  // Two runs, each with a fresh writer on the same source, as a station restarted in between would
  // have.
  for (std::uint8_t run = 1; run <= 2; ++run) {
    // Per run: a time frame, a beacon, and a frame that is no beacon, made different per run by
    // its last character.
    const std::vector<Bytes> frames{
        testdata::TimeFrame(At(run)), Beacon(run),
        testdata::BytesOf(std::string("\x01other ") + static_cast<char>('0' + run))};
    ArchiveWriter writer(path, std::chrono::milliseconds(20));
    // Both runs name the same recording, so their receptions share one source.
    writer.source = recording;
    for (const Bytes& frame : frames) {
      writer.AddReceived(frame, At(run), false);
      // Builds what the recording on disk would hold after both runs, the same frames as KISS
      // frames.
      onFile = testdata::Concat({onFile, testdata::KissFrame(frame)});
    }
    writer.Flush();
    // Error() gives the reason if any frame was lost.
    EXPECT_EQ(writer.Counts().lost, 0u) << writer.Error();
  }
  // One frame-table row per run: the second run's frame did not land on the first's place.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM frame"), 2);
  // Written only after both writers are gone, so the archive never reads the recording while it
  // grows.
  dir.Write("live.kss", onFile);
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
  // Six frames and two beacons, none new, so every place the writers gave matches the recording's.
  EXPECT_EQ(AddCapture(*archive, recording), (CaptureCounts{6, 2, 0}));
  EXPECT_EQ(Count(path, "SELECT count(*) FROM frame"), 2);
}

// ---- files that are not ours ----

std::string Make(const std::string& path, const std::string& sql) {
  // Return codes are not checked; the caller compares the bytes returned by ReadFile.
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // The raw bytes after the connection closes are the reference that the open attempt must leave
  // untouched.
  return ReadFile(path);
}

struct ForeignCase {
  const char* name;
  std::string sql;  // empty: a text file, not SQLite
  // A piece of text the error message must contain.
  const char* says;
  // The kind of refusal error.Refused() must report.
  Refusal refused;
};

class Foreign : public testing::TestWithParam<ForeignCase> {};

TEST_P(Foreign, IsRefusedAndLeftByteForByte) {
  TempDir dir;
  const std::string path = dir.PathOf("archive.sqlite");
  std::string before;
  if (GetParam().sql.empty()) {
    // A text file at the archive's path is the case where sql is empty.
    before = "time,value\n2026-12-01,4.2\n";
    dir.Write("archive.sqlite", testdata::BytesOf(before));
  } else {
    before = Make(path, GetParam().sql);
  }
  try {
    // Opening must throw; getting back an archive fails the case.
    OpenSqliteArchive(path);
    FAIL() << "opened";
  } catch (const ArchiveError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().says), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("left unchanged"), std::string::npos);
    EXPECT_EQ(error.Refused(), GetParam().refused);
    // The message must also contain FileIs(), whatever that text is for the case.
    EXPECT_NE(std::string(error.what()).find(error.FileIs()), std::string::npos);
  }
  // Not one byte changed, not even SQLite's header.
  EXPECT_EQ(ReadFile(path), before);
  // No -wal beside the file, so opening left the file's journal mode alone.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

// NewerArchive has our application_id but a user_version one past kSchemaVersion, so it is refused
// as newer rather than as foreign.
INSTANTIATE_TEST_SUITE_P(
    Archive, Foreign,
    testing::Values(ForeignCase{"NotSqlite", "", "not an SQLite database", Refusal::kNotOurs},
                    ForeignCase{"TablesWithoutOurMark",
                                "CREATE TABLE t(x); INSERT INTO t VALUES (1);",
                                "another application", Refusal::kNotOurs},
                    ForeignCase{"AnotherApplicationsMark",
                                "PRAGMA application_id=1234; CREATE TABLE t(x);",
                                "another application", Refusal::kNotOurs},
                    ForeignCase{"NewerArchive",
                                "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                    "; PRAGMA user_version=" + std::to_string(kSchemaVersion + 1) +
                                    "; CREATE TABLE beacon(x);",
                                "newer Kelvor1", Refusal::kNewer}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Archive, MarksANewFileAsOursInWalMode) {
  TempDir dir;
  // The folder "deeper" does not exist yet; opening creates it along with the file.
  const std::string path = dir.PathOf("deeper/archive.sqlite");
  OpenSqliteArchive(path);
  EXPECT_EQ(Count(path, "PRAGMA application_id"), kApplicationId);
  EXPECT_EQ(Count(path, "PRAGMA user_version"), kSchemaVersion);
  // QuerySql's own text is compared here, since journal_mode is not a number.
  EXPECT_EQ(testdata::QuerySql(path, "PRAGMA journal_mode"), "wal");
  // Opened again, it is ours and stays as it is.
  EXPECT_NO_THROW(OpenSqliteArchive(path));
}

// An archive of the first version, as the program before forwarding's tables wrote it.
void MakeFirstVersionArchive(const std::string& path) {
  // A current archive holding one beacon, with its connection closed at the end of this statement.
  OpenSqliteArchive(path)->Add(Beacon(1), {"2026-12-01 06:00:00", "", "a.kss", 0});
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // Drops the four later tables and sets user_version back to 1, leaving the beacon table as it
  // was.
  sqlite3_exec(db,
               "DROP TABLE forward_url; DROP TABLE forward_sent; DROP TABLE forward_queue; "
               "DROP TABLE import_mark; PRAGMA user_version=1",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

TEST(Archive, ImportMarkLandsWithItsTransactionAndSurvivesReopening) {
  TempDir dir;
  const std::string path = dir.PathOf("archive.sqlite");
  MakeFirstVersionArchive(path);
  {
    const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
    // A name with no mark gives nullopt, not zero.
    EXPECT_EQ(archive->ImportedUntil("satnogs 1"), std::nullopt);
    archive->Begin();
    archive->SetImportedUntil("satnogs 1", 1000);
    // Rolling back discards the mark set inside the transaction.
    archive->Rollback();
    EXPECT_EQ(archive->ImportedUntil("satnogs 1"), std::nullopt);
    archive->Begin();
    archive->SetImportedUntil("satnogs 1", 2000);
    archive->SetImportedUntil("satnogs 2", 5000);
    // Both marks commit together.
    archive->Commit();
    // Outside a transaction the mark is written by itself; it overwrites 2000 and must survive the
    // close.
    archive->SetImportedUntil("satnogs 1", 3000);
  }
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
  // The value comes from a fresh connection, so the mark reached the file.
  EXPECT_EQ(archive->ImportedUntil("satnogs 1"), 3000);
  EXPECT_EQ(archive->ImportedUntil("satnogs 2"), 5000);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM beacon"), 1);  // migrated, nothing lost
  // Opening for writing brought the version-one file up to kSchemaVersion without losing its
  // beacon.
  EXPECT_EQ(Count(path, "PRAGMA user_version"), kSchemaVersion);
}

// ---- passes, counts and stations ----

// Beacon k at minute minutes[k] past 06:00 on 2026-12-01, received by station[k].
struct Heard {
  // Each entry is one beacon; its minute past six becomes its time through At.
  int minute;
  const char* station;
};

struct PassCase {
  const char* name;
  std::vector<Heard> heard;
  // The station LastPass is asked for; when empty, it is asked for across all stations.
  std::optional<std::string> station;
  // The pass's bounds are given as minutes past six, inclusive at both ends.
  int firstMinute;  // the pass found: its first and last beacon
  int lastMinute;
  std::uint64_t beacons;
};

class Passes : public testing::TestWithParam<PassCase> {};

TEST_P(Passes, TheLastPassEndsAtTheFirstGapOfMoreThanTwentyMinutes) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  std::uint8_t tag = 0;
  for (const Heard& h : GetParam().heard) {
    ++tag;
    // The tag doubles as the index, giving each beacon its own place in the one source.
    archive->Add(Beacon(tag), {At(h.minute), h.station, "cap.kss", tag});
  }
  const std::optional<Range> pass = archive->LastPass(GetParam().station);
  ASSERT_TRUE(pass.has_value());
  // The pass starts exactly at its first beacon's millisecond.
  EXPECT_EQ(pass->fromMs, kSixOClockMs + std::int64_t{GetParam().firstMinute} * 60000);
  // One millisecond past the last beacon, so the exclusive end still includes it.
  EXPECT_EQ(pass->toMs, kSixOClockMs + std::int64_t{GetParam().lastMinute} * 60000 + 1);
  // The station asked for is carried into the range, so Count and range captures are narrowed the
  // same way.
  EXPECT_EQ(pass->station, GetParam().station);
  // Counting the returned range gives the pass's beacons, no more.
  EXPECT_EQ(archive->Count(*pass), GetParam().beacons);
}

// Gaps of 19 minutes chain into one pass, while 21 ends it. Order of adding does not matter. A
// 30-minute gap leaves a lone final beacon, ending 1 ms after it. For QZ1AA, beacons at 0, 10 and
// 40 leave a 30-minute gap before 40, and QZ2BB's 25 and 55 are ignored.
INSTANTIATE_TEST_SUITE_P(
    Archive, Passes,
    testing::Values(
        PassCase{"NineteenMinutesApartIsOnePass", {{0, ""}, {19, ""}, {38, ""}}, {}, 0, 38, 3},
        PassCase{"TwentyOneMinutesApartSplits", {{0, ""}, {21, ""}, {40, ""}}, {}, 21, 40, 2},
        PassCase{"AddedOutOfOrder", {{40, ""}, {0, ""}, {21, ""}}, {}, 21, 40, 2},
        PassCase{"OneBeaconAlone", {{0, ""}, {30, ""}}, {}, 30, 30, 1},
        // Another station's later beacons neither end nor bridge the station's pass.
        PassCase{"OfOneStation",
                 {{0, "QZ1AA"}, {10, "QZ1AA"}, {25, "QZ2BB"}, {40, "QZ1AA"}, {55, "QZ2BB"}},
                 std::string("QZ1AA"),
                 40,
                 40,
                 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Archive, HasNoLastPassWithoutATimedBeaconOrForAStrangeStation) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  // An empty archive has no pass.
  EXPECT_FALSE(archive->LastPass().has_value());
  archive->Add(Beacon(1), {"", "", "cap.kss", 0});
  // An untimed beacon alone cannot make a pass.
  EXPECT_FALSE(archive->LastPass().has_value());
  archive->Add(Beacon(2), {At(0), "QZ1AA", "cap.kss", 1});
  EXPECT_TRUE(archive->LastPass().has_value());
  // A station with no receptions gets nullopt, not a pass over other stations.
  EXPECT_FALSE(archive->LastPass(std::string("QZ9ZZ")).has_value());
}

TEST(Archive, CountsWhatTheRangeGivesAndNamesItsStations) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  archive->Add(Beacon(1), {At(0), "QZ2BB", "cap.kss", 0});
  archive->Add(Beacon(2), {At(5), "", "cap.kss", 1});
  archive->Add(Beacon(3), {At(10), "QZ1AA", "live.kss", 0});
  archive->Add(Beacon(4), {"", "", "cap.kss", 3});
  // Beacon 1 again, later, by QZ1AA: a reception of QZ1AA's as well.
  archive->Add(Beacon(1), {At(1), "QZ1AA", "live.kss", 1});
  // A frame that is no beacon, the only one from QZ3CC.
  archive->Add(testdata::BytesOf("\x01xyz"), {At(2), "QZ3CC", "cap.kss", 2});

  const auto minute = [](int m) { return kSixOClockMs + std::int64_t{m} * 60000; };
  // Each brace lists all, from, to and station, in that order: the whole archive, bounded, open at
  // either end, station-narrowed, and an unknown station.
  const std::vector<Range> ranges = {
      {true, {}, {}, {}},
      {false, minute(0), minute(10), {}},
      {false, minute(5), {}, {}},
      {false, {}, minute(5), {}},
      {true, {}, {}, std::string("QZ1AA")},
      {false, minute(1), {}, std::string("QZ1AA")},
      {true, {}, {}, std::string("QZ9ZZ")},
  };
  // Count must agree with what ForEach hands out for every kind of range.
  for (const Range& range : ranges) {
    std::uint64_t given = 0;
    archive->ForEach(range, [&](const RangeBeacon&) { ++given; });
    EXPECT_EQ(archive->Count(range), given)
        << range.all << " " << range.fromMs.value_or(-1) << " " << range.toMs.value_or(-1) << " "
        << range.station.value_or("-");
  }
  // Four beacons: the frame from QZ3CC is not one, and the repeat of beacon 1 is a reception.
  EXPECT_EQ(archive->Count({true, {}, {}, {}}), 4u);
  // QZ1AA's two are beacon 3 and, through its later reception, beacon 1.
  EXPECT_EQ(archive->Count({true, {}, {}, std::string("QZ1AA")}), 2u);
  // The station of a frame that is no beacon is known too; the unnamed one is not listed.
  EXPECT_EQ(archive->Stations(), (std::vector<std::string>{"QZ1AA", "QZ2BB", "QZ3CC"}));
}

TEST(Archive, NamesARangesCaptureByItsEnds) {
  const auto minute = [](int m) { return kSixOClockMs + std::int64_t{m} * 60000; };
  // A range over everything is named mission.
  EXPECT_EQ(RangeCaptureName({true, {}, {}, {}}), "archive-mission.kss");
  // The ends appear as compact UTC times to the second; the 500 ms past minute 61 is dropped.
  EXPECT_EQ(RangeCaptureName({false, minute(0), minute(61) + 500, {}}),
            "archive-20261201T060000Z-20261201T070100Z.kss");
  // An open end is written as "end".
  EXPECT_EQ(RangeCaptureName({false, minute(0), {}, {}}), "archive-20261201T060000Z-end.kss");
}

TEST(Archive, AStationMatchesWhateverTheCaseOfItsLetters) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  archive->Add(Beacon(1), {At(0), "DL0TST", "cap.kss", 0});
  // The same letters in lower case count as the same station.
  archive->Add(Beacon(2), {At(1), "dl0tst", "live.kss", 0});
  archive->Add(Beacon(3), {At(2), "QZ1AA", "live.kss", 1});
  // Mixed case again, as a later reception of beacon 3 first heard by QZ1AA.
  archive->Add(Beacon(3), {At(3), "Dl0Tst", "live.kss", 2});  // a later reception
  for (const std::string name : {"DL0TST", "dl0tst"}) {
    std::uint64_t given = 0;
    archive->ForEach(All(name), [&](const RangeBeacon&) { ++given; });
    // All three beacons belong to the station whichever case is asked for.
    EXPECT_EQ(given, 3u) << name;
    EXPECT_EQ(archive->Count(All(name)), 3u) << name;
    ASSERT_TRUE(archive->LastPass(name).has_value()) << name;
    // The pass starts at minute 0; the beacons 0, 1 and 3 minutes in are all within twenty minutes
    // of each other.
    EXPECT_EQ(archive->LastPass(name)->fromMs, kSixOClockMs) << name;
  }
}

struct EmptyRangeCase {
  const char* name;
  Range range;
  // The exact reason text expected; an empty text means no reason is given.
  const char* says;  // empty: the range has beacons
};

class EmptyRange : public testing::TestWithParam<EmptyRangeCase> {};

TEST_P(EmptyRange, SaysWhyItGivesNoBeacon) {
  TempDir dir;
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(dir.PathOf("a.sqlite"));
  // The only beacon, at exactly ten past six.
  archive->Add(Beacon(1), {At(10), "QZ1AA", "cap.kss", 0});
  // EmptyRangeReason returns the reason text, or an empty one when the range holds a beacon.
  EXPECT_EQ(EmptyRangeReason(*archive, GetParam().range), GetParam().says);
}

// Six o'clock plus 600000 ms, which is ten minutes.
const std::int64_t kTenPast = kSixOClockMs + 600000;

// A start one ms after the end is reversed; equal bounds are empty. Six to ten past leaves out the
// beacon exactly at the exclusive end, while a one-millisecond range starting on it holds it. An
// unknown station gets its own reason, and the lower-case name still matches.
INSTANTIATE_TEST_SUITE_P(
    Archive, EmptyRange,
    testing::Values(
        EmptyRangeCase{"Reversed", Between(kTenPast + 1, kTenPast),
                       "the range is empty: it ends before it starts"},
        EmptyRangeCase{"EqualBounds", Between(kTenPast, kTenPast),
                       "the range is empty: it ends where it starts"},
        EmptyRangeCase{"UnknownStation", All("QZ9ZZ"),
                       "no beacon in the range: the archive has none from station QZ9ZZ"},
        EmptyRangeCase{"NothingThen", Between(kSixOClockMs, kTenPast), "no beacon in the range"},
        EmptyRangeCase{"WithABeacon", Between(kTenPast, kTenPast + 1), ""},
        EmptyRangeCase{"TheStationInAnyCase", All("qz1aa"), ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Archive, NamesAStationsRangeAfterItsStation) {
  const auto minute = [](int m) { return kSixOClockMs + std::int64_t{m} * 60000; };
  // The station is added to the name after the range's ends.
  EXPECT_EQ(RangeCaptureName({true, {}, {}, std::string("DL0TST")}), "archive-mission-DL0TST.kss");
  // The slash in the station's name becomes an underscore in the file name.
  EXPECT_EQ(RangeCaptureName({false, minute(0), {}, std::string("DL0TST/P")}),
            "archive-20261201T060000Z-end-DL0TST_P.kss");
  // Range captures go in a "ranges" folder beside the archive file.
  EXPECT_EQ(RangeCaptureFolder("/data/kelvor1/archive.sqlite"), "/data/kelvor1/ranges");
}

TEST(Archive, KeepsOnlyTheNewestRangeCapturesAndNothingElseGoes) {
  TempDir dir;
  const auto now = std::filesystem::file_time_type::clock::now();
  // Five names in range-capture form, given the times now, one hour ago and so on through four
  // hours.
  const std::vector<std::string> names{"archive-mission.kss", "archive-mission-QZ1AA.kss",
                                       "archive-start-end.kss", "archive-a-b.kss",
                                       "archive-c-d.kss"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::filesystem::last_write_time(dir.Write(names[i], Beacon(1)),
                                     now - std::chrono::hours(static_cast<int>(i)));
  }
  // Shares the prefix but not the .kss ending, so it must be left.
  dir.Write("archive-mission.csv", Beacon(1));  // a report written beside a range
  // A .kss file without the archive prefix, also left.
  dir.Write("pass17.kss", Beacon(1));
  // Keeps the three newest range captures, 0 to 2, and deletes the two oldest.
  const std::vector<std::string> removed = RemoveOldRangeCaptures(dir.Path().string(), 3);
  EXPECT_EQ(removed.size(), 2u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only indexes 0 to 2 remain; the other files are checked below.
    EXPECT_EQ(std::filesystem::exists(dir.PathOf(names[i])), i < 3) << names[i];
  }
  EXPECT_TRUE(std::filesystem::exists(dir.PathOf("archive-mission.csv")));
  EXPECT_TRUE(std::filesystem::exists(dir.PathOf("pass17.kss")));
}

// ---- reading alone ----

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(Archive, AReadOpensOnlyAnArchiveThatIsThereAndLeavesItAsItWas) {
  TempDir dir;
  const std::string path = dir.PathOf("a.sqlite");
  // The temporary archive is destroyed at the end of this statement, which closes it and removes
  // its -wal.
  OpenSqliteArchive(path)->Add(Beacon(1), {At(0), "QZ1AA", "cap.kss", 0});
  ASSERT_FALSE(Exists(path + "-wal"));
  // Bytes before reading; reading must not change them.
  const std::string before = ReadFile(path);
  {
    const std::unique_ptr<Archive> reader = ReadSqliteArchive(path);
    EXPECT_EQ(reader->Count(All()), 1u);
    // A lower-case station gives a capture as long as the whole range, since QZ1AA is the
    // archive's only station.
    EXPECT_EQ(RangeText(*reader, All("qz1aa")).size(), RangeText(*reader, All()).size());
    EXPECT_TRUE(reader->LastPass().has_value());
    EXPECT_EQ(reader->Stations(), std::vector<std::string>{"QZ1AA"});
    // Adding through the reader throws ArchiveError.
    EXPECT_THROW(reader->Add(Beacon(2), {At(1), "", "cap.kss", 1}), ArchiveError);
    // So does starting a transaction.
    EXPECT_THROW(reader->Begin(), ArchiveError);
  }
  EXPECT_EQ(ReadFile(path), before);
  // Reading left no -wal or -shm behind.
  EXPECT_FALSE(Exists(path + "-wal"));
  EXPECT_FALSE(Exists(path + "-shm"));

  // The folder "typo" does not exist either.
  const std::string missing = dir.PathOf("typo/archive.sqlite");
  try {
    ReadSqliteArchive(missing);
    FAIL() << "opened";
  } catch (const ArchiveError& error) {
    // The exact message is checked, naming the path as it was given.
    EXPECT_EQ(std::string(error.what()), "no archive at " + missing);
  }
  // A read creates no folder for a missing archive.
  EXPECT_FALSE(Exists(dir.PathOf("typo")));
}

// A backup, another user's archive: neither the file nor its folder may be written. (Run as
// root, the permissions hold nobody back; the test then shows only that nothing is left.)
TEST(Archive, AnArchiveThatMayOnlyBeReadReads) {
  TempDir dir;
  const std::string folder = dir.PathOf("backup");
  const std::string path = folder + "/a.sqlite";
  OpenSqliteArchive(path)->Add(Beacon(1), {At(0), "QZ1AA", "cap.kss", 0});
  // The file is owner-read only.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  // The folder can be listed and entered, but nothing can be created in it, so SQLite cannot make
  // a -wal or -shm there.
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::uint64_t count = 0;
  // A throw is caught here, so the permission is restored below whatever happens.
  EXPECT_NO_THROW(count = ReadSqliteArchive(path)->Count(All()));
  EXPECT_EQ(count, 1u);
  EXPECT_FALSE(Exists(path + "-wal"));
  EXPECT_FALSE(Exists(path + "-shm"));
  // Gives the folder back its write permission; without it, the files inside could not be removed
  // when the folder is cleaned up.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

TEST(Archive, AReadSeesWhatAWriterHoldingTheArchiveCommitted) {
  TempDir dir;
  const std::string path = dir.PathOf("a.sqlite");
  // Stays open across both reads.
  const std::unique_ptr<Archive> writer = OpenSqliteArchive(path);
  writer->Add(Beacon(1), {At(0), "", "cap.kss", 0});
  // A fresh reader sees the first beacon while the writer still holds the file, so Add's write was
  // committed on return.
  EXPECT_EQ(ReadSqliteArchive(path)->Count(All()), 1u);
  writer->Add(Beacon(2), {At(1), "", "cap.kss", 1});
  // The second add is visible as well, to a new reader.
  EXPECT_EQ(ReadSqliteArchive(path)->Count(All()), 2u);
}

TEST(Archive, IsKnownAsTheArchiveThroughALinkAndBySQLitesFilesBesideIt) {
  TempDir dir;
  const std::string path = dir.PathOf("a.sqlite");
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
  // Adding a beacon makes the -wal file, and keeping the archive open keeps it there.
  archive->Add(Beacon(1), {At(0), "", "cap.kss", 0});  // the -wal is there while it is open
  // A link with another ending must still be recognised by what it points to.
  std::filesystem::create_symlink(path, dir.PathOf("link.kss"));
  EXPECT_TRUE(IsArchiveFile(dir.PathOf("link.kss"), path));
  // A path spelled differently, through "./", is the same file.
  EXPECT_TRUE(IsArchiveFile(dir.PathOf("./a.sqlite"), path));
  // SQLite's files beside the archive count as the archive.
  EXPECT_TRUE(IsArchiveFile(path + "-wal", path));
  // An ordinary capture file is not the archive.
  EXPECT_FALSE(IsArchiveFile(dir.Write("pass.kss", Beacon(1)), path));
  // Nor is a path where nothing exists.
  EXPECT_FALSE(IsArchiveFile(dir.PathOf("none.kss"), path));
}

TEST(Archive, ANewArchiveAndTheFilesBesideItAreTheUsersAlone) {
  TempDir dir;
  // 022 would give new files 0644; the old mask is saved so it can be restored.
  const mode_t umask = ::umask(022);
  const std::string path = dir.PathOf("a.sqlite");
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
  archive->Add(Beacon(1), {At(0), "", "cap.kss", 0});
  ::umask(umask);
  // The archive, its -wal and its -shm all exist while it is open.
  for (const std::string& name : {path, path + "-wal", path + "-shm"}) {
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0) << name;
    // Only the owner may read or write, whatever the mask allowed.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

// The archive's dedup reads the hours around a beacon once and keeps them; forwarding
// commits to its own tables in the same file, on another connection, after every frame.
TEST(Archive, ForwardingsCommitsInTheSameFileKeepTheDedupWindowAndOthersAddsDoNot) {
  TempDir dir;
  const std::string path = dir.PathOf("a.sqlite");
  const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
  // A second connection to the same file, committing on its own.
  const std::unique_ptr<ForwardTables> tables = OpenForwardTables(path);
  // Interleaves a forwarding commit before every add, ten times.
  for (std::uint8_t tag = 1; tag <= 10; ++tag) {
    tables->Enqueue({tag, "http://a/", "k" + std::to_string(tag), "body"});
    archive->Add(Beacon(tag), {At(tag), "QZ1AA", "live.kss", tag});
  }
  // Forwarding's commits did not make the archive read its dedup window again: one read for the
  // ten adds.
  EXPECT_EQ(DedupWindowReads(*archive), 1u);
  // Another program's add is seen: its beacon is found, not added a second time.
  OpenSqliteArchive(path)->Add(Beacon(50), {At(20), "QZ2BB", "other.kss", 0});
  // A minute later QZ1AA hears the same bytes: a reception, because the other connection's add was
  // seen despite the kept window.
  EXPECT_EQ(archive->Add(Beacon(50), {At(21), "QZ1AA", "live.kss", 11}), kAgain);
  // Ten beacons from the loop plus beacon 50, once.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM beacon"), 11);
}

// ---- frames received live ----

TEST(ArchiveWriter, CommitsQueuedFramesAndCountsTheNewBeacons) {
  TempDir dir;
  const std::string path = dir.PathOf("a.sqlite");
  {
    // The writer's destructor runs at the end of this scope; the count afterwards shows frames
    // queued after Flush are committed then.
    ArchiveWriter writer(path, std::chrono::milliseconds(20));
    for (std::uint8_t tag = 1; tag <= 5; ++tag) {
      writer.Add(Beacon(tag), {At(tag), "QZ1AA", "live.kss", tag});
    }
    // Not a beacon; it goes to the frame table.
    writer.Add(testdata::BytesOf("\x01xyz"), {At(5), "QZ1AA", "live.kss", 6});
    // An exact repeat of the first add: counted as archived but not as new.
    writer.Add(Beacon(1), {At(1), "QZ1AA", "live.kss", 1});  // the same reception again
    // Waits until everything queued so far is committed, so the counts below are final.
    writer.Flush();
    const ArchiveWriterCounts counts = writer.Counts();
    // Every add is counted as archived: 5 beacons, the frame and the repeat.
    EXPECT_EQ(counts.archived, 7u);
    EXPECT_EQ(counts.newBeacons, 5u);
    EXPECT_EQ(counts.lost, 0u);
    EXPECT_EQ(writer.Error(), "");
    // Queued after the last flush: committed when the writer ends.
    writer.Add(Beacon(9), {At(9), "QZ1AA", "live.kss", 8});
  }
  // Five beacons plus the one added last.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM beacon"), 6);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM frame"), 1);
  // The station appears once, however many receptions name it.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM station WHERE name = 'QZ1AA'"), 1);
}

TEST(ArchiveWriter, LosesFramesWithAReasonAndLeavesAForeignFileAlone) {
  TempDir dir;
  const std::string before = "time,value\n2026-12-01,4.2\n";
  // A text file at the archive's path.
  const std::string path = dir.Write("archive.sqlite", testdata::BytesOf(before));
  ArchiveWriter writer(path, std::chrono::milliseconds(20));
  writer.Add(Beacon(1), {At(1), "", "live.kss", 0});
  writer.Add(Beacon(2), {At(2), "", "live.kss", 1});
  writer.Flush();
  // Both frames are lost, none archived.
  EXPECT_EQ(writer.Counts().lost, 2u);
  EXPECT_EQ(writer.Counts().archived, 0u);
  // Error() says why; the file is not rewritten.
  EXPECT_NE(writer.Error().find("not a Kelvor1 archive"), std::string::npos) << writer.Error();
  EXPECT_EQ(ReadFile(path), before);
}

// Another program holds the archive longer than SQLite's busy timeout (5 s).
TEST(ArchiveWriter, FramesWaitWhileAnotherProgramHoldsTheArchiveAndGoInOnceItLetsGo) {
  TempDir dir;
  const std::string path = dir.PathOf("a.sqlite");
  OpenSqliteArchive(path);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // An exclusive lock keeps every other connection from writing until COMMIT.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  std::atomic<int> told{0};
  ArchiveWriter writer(path, std::chrono::milliseconds(20));
  // Called each time the error state changes, once on entering and once on leaving.
  writer.SetOnError([&] { ++told; });
  for (std::uint8_t tag = 1; tag <= 3; ++tag) writer.Add(Beacon(tag), {At(tag), "", "l.kss", tag});
  // Thirty seconds, well past the five-second busy timeout, before giving up the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (writer.Error().find("held by another program") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The exact message: the path, how many frames wait, and the most that are kept.
  EXPECT_EQ(writer.Error(), "the archive " + path +
                                " is held by another program; 3 frames wait to be archived (at "
                                "most 200,000 are kept)");
  // Waiting frames are not lost.
  EXPECT_EQ(writer.Counts().lost, 0u);
  // Told once, however long the wait.
  EXPECT_EQ(told.load(), 1);
  // Added while the archive is held: it joins the waiting frames.
  writer.Add(Beacon(4), {At(4), "", "l.kss", 4});

  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  // After the holder lets go, Flush sees all four frames committed.
  writer.Flush();
  const ArchiveWriterCounts counts = writer.Counts();
  EXPECT_EQ(counts.archived, 4u);
  EXPECT_EQ(counts.lost, 0u);
  // Nothing is left waiting, and the error is cleared.
  EXPECT_EQ(counts.waiting, 0u);
  EXPECT_EQ(writer.Error(), "");
  // The second call marks the end of the error.
  EXPECT_EQ(told.load(), 2);  // and again once it was over
  EXPECT_EQ(Count(path, "SELECT count(*) FROM beacon"), 4);
}

// A beacon holding "201" sets the live batch's time to its own bytes; the archive keeps the
// time before it, for it and for the frames after it until the next time frame.
TEST(ArchiveWriter, ABeaconThatReadsAsATimeKeepsTheTimeBeforeIt) {
  TempDir dir;
  const std::string path = dir.PathOf("a.sqlite");
  const Bytes timed = ReadsAsATime(2);
  // What a live batch would take as the time once it saw the beacon: the beacon's bytes after the
  // first.
  const std::string itsBytes(timed.begin() + 1, timed.end());
  {
    ArchiveWriter writer(path, std::chrono::milliseconds(20));
    writer.source = "tnc host:8001";
    // Each call pairs a frame with the batch's time as it stood then.
    writer.AddReceived(testdata::TimeFrame(At(1)), At(1), false);
    writer.AddReceived(Beacon(1), At(1), false);
    // The time-reading beacon arrives with its own bytes as its time.
    writer.AddReceived(timed, itsBytes, false);
    // The beacon after it arrives with that same false time.
    writer.AddReceived(Beacon(3), itsBytes, false);
    // A real time frame replaces it.
    writer.AddReceived(testdata::TimeFrame(At(5)), At(5), false);
    writer.AddReceived(Beacon(4), At(5), false);
  }
  const std::unique_ptr<Archive> archive = ReadSqliteArchive(path);
  std::vector<std::string> times;
  archive->ForEach(All(), [&](const RangeBeacon& beacon) { times.push_back(beacon.timeText); });
  // Beacons 2 and 3 keep the time from before, At(1); only beacon 4 gets At(5).
  EXPECT_EQ(times, (std::vector<std::string>{At(1), At(1), At(1), At(5)}));
}

// ---- forwarding's tables ----

std::vector<std::string> SentUrls(ForwardTables& tables) {
  // One string per row, as "url forwards backwards", so whole lists compare in a single EXPECT.
  std::vector<std::string> urls;
  tables.ForEachSent([&](const SentRow& row) {
    urls.push_back(row.url + " " + std::to_string(row.forwards) + " " +
                   std::to_string(row.backwards));
  });
  return urls;
}

struct AcceptFaultCase {
  const char* name;
  // SQL creating a trigger named fault that aborts one of the two writes Accept makes.
  const char* trigger;  // makes one of the two writes fail
};

class AcceptFault : public testing::TestWithParam<AcceptFaultCase> {};

// Remembering the acceptance and leaving the queue are one transaction: whichever half
// fails, neither is kept.
TEST_P(AcceptFault, LeavesBothTheSentMemoryAndTheQueueAsBefore) {
  TempDir dir;
  const std::string path = dir.PathOf("archive.sqlite");
  auto tables = OpenForwardTables(path);
  // Request 7 waits in the queue.
  tables->Enqueue({7, "http://a/", "T1\tAA", "body"});
  // Installed through its own connection; forwarding's connection sees it at its next statement.
  testdata::ExecuteSql(path, GetParam().trigger);
  // The aborted statement surfaces as ArchiveError.
  EXPECT_THROW(tables->Accept({"http://a/", 1, 2}, 7), ArchiveError);
  // Nothing is remembered as sent.
  EXPECT_TRUE(SentUrls(*tables).empty());
  ASSERT_EQ(tables->Queue().size(), 1u);
  // And request 7 still waits.
  EXPECT_EQ(tables->Queue()[0].id, 7u);
  // Without the fault the same call does both.
  testdata::ExecuteSql(path, "DROP TRIGGER fault");
  // The same acceptance now both remembers the send and removes request 7.
  tables->Accept({"http://a/", 1, 2}, 7);
  EXPECT_EQ(SentUrls(*tables), std::vector<std::string>{"http://a/ 1 2"});
  EXPECT_TRUE(tables->Queue().empty());
}

// RAISE(ABORT) fails the statement that fired the trigger: the queue delete in one case, the sent
// insert in the other.
INSTANTIATE_TEST_SUITE_P(
    Forward, AcceptFault,
    testing::Values(AcceptFaultCase{"TheDequeueFails",
                                    "CREATE TRIGGER fault BEFORE DELETE ON forward_queue "
                                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
                    AcceptFaultCase{"TheRememberingFails",
                                    "CREATE TRIGGER fault BEFORE INSERT ON forward_sent "
                                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END"}),
    [](const auto& test) { return std::string(test.param.name); });

// A frame's requests for all its URLs go in together: a queue never holds it for some.
TEST(ForwardTables, AFramesRowsAreQueuedTogetherOrNotAtAll) {
  TempDir dir;
  const std::string path = dir.PathOf("archive.sqlite");
  auto tables = OpenForwardTables(path);
  const std::vector<QueuedRow> rows{{1, "http://a/", "T1\tAA", "body"},
                                    {2, "http://b/", "T1\tAA", "body"}};
  // Only the second URL's row fails; the first would go in by itself.
  testdata::ExecuteSql(
      path,
      "CREATE TRIGGER fault BEFORE INSERT ON forward_queue WHEN NEW.url = 'http://b/' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_THROW(tables->Enqueue(rows), ArchiveError);
  // The first row did not stay behind either.
  EXPECT_TRUE(tables->Queue().empty());
  testdata::ExecuteSql(path, "DROP TRIGGER fault");
  tables->Enqueue(rows);
  // Without the fault, both rows are queued.
  EXPECT_EQ(tables->Queue().size(), 2u);
}

TEST(ForwardTables, AnImportIsWholeOrNothingAndTwiceIsOnce) {
  TempDir dir;
  const std::string path = dir.PathOf("archive.sqlite");
  auto tables = OpenForwardTables(path);
  // Request 3 already waits before the import.
  tables->Enqueue({3, "http://a/", "k0", "b0"});
  const std::vector<SentRow> sent{{"http://a/", 1, 2}, {"http://b/", 1, 2}, {"http://a/", 3, 4}};
  const std::vector<QueuedRow> queue{{40, "http://a/", "k1", "b1"}, {9, "http://b/", "k2", "b2"}};
  // Fails on the last queue row, after every other row of the import has been written.
  testdata::ExecuteSql(path,
                       "CREATE TRIGGER fault BEFORE INSERT ON forward_queue WHEN NEW.key = 'k2' "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  // The import throws, and none of its rows are kept.
  EXPECT_THROW(tables->Import(sent, queue), ArchiveError);
  EXPECT_TRUE(SentUrls(*tables).empty());
  // Only the request that was there before.
  EXPECT_EQ(tables->Queue().size(), 1u);
  testdata::ExecuteSql(path, "DROP TRIGGER fault");
  tables->Import(sent, queue);
  // A second identical import adds nothing more.
  tables->Import(sent, queue);
  EXPECT_EQ(SentUrls(*tables).size(), 3u);
  const std::vector<QueuedRow> rows = tables->Queue();
  ASSERT_EQ(rows.size(), 3u);
  // After the queue that was there, in the order they were given.
  EXPECT_EQ(rows[1].key, "k1");
  EXPECT_EQ(rows[2].key, "k2");
  // The given ids 40 and 9 are not kept: k2, given 9, ends up with an id above k1's, and both come
  // after the existing 3.
  EXPECT_GT(rows[1].id, 3u);
  EXPECT_GT(rows[2].id, rows[1].id);
}

TEST(ForwardTables, AVersionOneArchiveIsMigratedWithItsBeaconsKept) {
  TempDir dir;
  const std::string path = dir.PathOf("archive.sqlite");
  MakeFirstVersionArchive(path);
  // Reading alone sees an empty queue and changes nothing.
  ASSERT_NE(ReadForwardTables(path), nullptr);
  EXPECT_TRUE(ReadForwardTables(path)->Queue().empty());
  // Reading did not migrate it.
  EXPECT_EQ(Count(path, "PRAGMA user_version"), 1);
  // A missing file gives nullptr instead of an error, and nothing is created.
  EXPECT_EQ(ReadForwardTables(dir.PathOf("none.sqlite")), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.PathOf("none.sqlite")));

  auto tables = OpenForwardTables(path);
  tables->Enqueue({1, "http://a/", "k", "b"});
  // Opened for writing, the file is at kSchemaVersion by this point.
  EXPECT_EQ(Count(path, "PRAGMA user_version"), kSchemaVersion);
  // Migration kept the version-one beacon.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM beacon"), 1);
  EXPECT_EQ(tables->Queue().size(), 1u);
  // A reader refuses to write.
  EXPECT_THROW(ReadForwardTables(path)->Enqueue({2, "http://a/", "k2", "b"}), ArchiveError);
}

TEST(ForwardTables, AForeignFileIsRefusedAndLeftAsItWas) {
  TempDir dir;
  const std::string before = "time,value\n2026-12-01,4.2\n";
  dir.Write("archive.sqlite", testdata::BytesOf(before));
  const std::string path = dir.PathOf("archive.sqlite");
  // Both opening for writing and opening for reading throw.
  EXPECT_THROW(OpenForwardTables(path), ArchiveError);
  EXPECT_THROW(ReadForwardTables(path), ArchiveError);
  EXPECT_EQ(ReadFile(path), before);
}

// ---- what waits for the disk ----

// The fdatasync calls SQLite made while step ran.
template <typename Step>
int SyncsDuring(const Step& step) {
  // A process-wide count, so SQLite's syncs on any connection during step are included.
  const int before = sqliteSyncs.load();
  step();
  // The calls made between the two reads.
  return sqliteSyncs.load() - before;
}

struct SyncCase {
  const char* name;
  // Runs the step on tables holding request 7; the syncs of the part that matters.
  int (*syncs)(ForwardTables& tables, const std::string& path);
  bool synced;  // that part's commit reached the disk before it returned
};

class Durability : public testing::TestWithParam<SyncCase> {};

// A power loss may take the last transactions of a connection at NORMAL; only the import,
// whose files are renamed next, pays for an fsync, and it leaves no FULL behind.
TEST_P(Durability, OnlyTheImportWaitsForTheDisk) {
  TempDir dir;
  const std::string path = dir.PathOf("archive.sqlite");
  auto tables = OpenForwardTables(path);
  // Request 7 waits, so Accept and Dequeue have something to act on.
  tables->Enqueue({7, "http://a/", "T1\tAA", "body"});
  // Only whether any sync happened is compared, not how many.
  EXPECT_EQ(GetParam().syncs(*tables, path) > 0, GetParam().synced);
}

INSTANTIATE_TEST_SUITE_P(
    Forward, Durability,
    testing::Values(SyncCase{"AnAcceptance",
                             [](ForwardTables& tables, const std::string&) {
                               // Remembering the send and dequeueing 7 commit without waiting for
                               // the disk.
                               return SyncsDuring([&] { tables.Accept({"http://a/", 1, 2}, 7); });
                             },
                             false},
                    SyncCase{"AnImport",
                             [](ForwardTables& tables, const std::string&) {
                               return SyncsDuring([&] {
                                 // An import of one sent row is the only case expected to sync.
                                 tables.Import({{"http://b/", 1, 2}}, {});
                               });
                             },
                             true},
                    SyncCase{"QueueingAndRefusals",
                             [](ForwardTables& tables, const std::string&) {
                               // A new request and a refusal, that is, dropping 7, make no sync.
                               return SyncsDuring([&] {
                                 tables.Enqueue({8, "http://a/", "T2\tAA", "body"});
                                 tables.Dequeue(7);
                               });
                             },
                             false},
                    SyncCase{"QueueingAfterAnImport",
                             [](ForwardTables& tables, const std::string&) {
                               // The import runs first and is not counted; the enqueue after it
                               // must not sync, so no FULL is left in force.
                               tables.Import({{"http://b/", 1, 2}}, {});
                               return SyncsDuring([&] {
                                 tables.Enqueue({8, "http://a/", "T2\tAA", "body"});
                               });
                             },
                             false},
                    SyncCase{"TheArchivesAddsBesideAnImport",
                             [](ForwardTables& tables, const std::string& path) {
                               // Opened before the import on its own connection; its add must not
                               // be slowed by the import's sync.
                               const std::unique_ptr<Archive> archive = OpenSqliteArchive(path);
                               tables.Import({{"http://b/", 1, 2}}, {});
                               return SyncsDuring([&] {
                                 archive->Add(Beacon(1), {At(1), "QZ1AA", "live.kss", 0});
                               });
                             },
                             false}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelvor::archive
