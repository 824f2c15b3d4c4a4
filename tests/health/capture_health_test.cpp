// A batch's health as the batch load counts it: hand-made captures with junk, a cut frame,
// repeated beacons, gaps and no time at all, one capture at a time and across a batch.
#include "health/capture_health.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/batch_load.h"
#include "app/program_state.h"
#include "beacon/beacon_store.h"
#include "beacon/reception_time.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "headless/memory_window.h"

namespace kelvor::health {
namespace {

using testdata::Bytes;
using testdata::Concat;
using testdata::KissFile;
using testdata::TimeFrame;

// Distinct tags give beacons whose bytes differ, so Beacon(1) and Beacon(2) never count as repeats
// of each other, while two calls with one tag give equal bytes, which every duplicate count here
// relies on.
Bytes Beacon(std::uint8_t tag) {
  return testdata::BeaconFrameBuilder().SetByte(1, tag).SetByte(2, 0xC0).Frame();
}

// Dereferences the parse result unchecked, so it takes only texts that parse; it gives expected
// times in the milliseconds CaptureHealth reports.
std::int64_t Ms(const char* text) { return beacon::ParseReceptionTime(text)->ms; }

// The counts a case looks at; the rest of CaptureHealth is left out of the comparison.
struct Counts {
  // The field order is that of CountsOf's initializer and of the cases' brace lists: frames,
  // beacons, time frames, peer timestamps, bytes outside frames, cut frames, cut length,
  // duplicates, beacons before the first time, passes, longest gap, then first time, last time and
  // other frames.
  std::uint64_t frames, beacons, timeFrames, peerTimestamps, outside, cutFrames;
  std::size_t cutLength;
  std::uint64_t duplicates, beforeFirstTime, passes;
  std::int64_t longestGapMs;
  std::optional<std::int64_t> first, last;
  // Other frames by length: in the cases a 3-byte cut frame and a 16-byte frame of zeros each land
  // here once, while beacons, time frames and the peer timestamp do not.
  std::map<std::size_t, std::uint64_t> others;
};

// Copies by position, so a field added to Counts must go in at the same place here or every later
// field shifts.
Counts CountsOf(const CaptureHealth& h) {
  return {h.frames,
          h.beacons,
          h.timeFrames,
          h.peerTimestampFrames,
          h.bytesOutsideFrames,
          h.cutFrames,
          h.cutFrameLength,
          h.duplicateBeacons,
          h.beaconsBeforeFirstTime,
          h.passes,
          h.longestGapMs,
          h.firstTimeMs,
          h.lastTimeMs,
          h.otherFrames};
}

// Compares one field at a time so a failure names the field, and tags each with the case name
// since callers check many cases in one loop.
void ExpectCounts(const CaptureHealth& got, const Counts& want, const std::string& name) {
  const Counts g = CountsOf(got);
  EXPECT_EQ(g.frames, want.frames) << name;
  EXPECT_EQ(g.beacons, want.beacons) << name;
  EXPECT_EQ(g.timeFrames, want.timeFrames) << name;
  EXPECT_EQ(g.peerTimestamps, want.peerTimestamps) << name;
  EXPECT_EQ(g.outside, want.outside) << name;
  EXPECT_EQ(g.cutFrames, want.cutFrames) << name;
  EXPECT_EQ(g.cutLength, want.cutLength) << name;
  EXPECT_EQ(g.duplicates, want.duplicates) << name;
  EXPECT_EQ(g.beforeFirstTime, want.beforeFirstTime) << name;
  EXPECT_EQ(g.passes, want.passes) << name;
  EXPECT_EQ(g.longestGapMs, want.longestGapMs) << name;
  EXPECT_EQ(g.first, want.first) << name;
  EXPECT_EQ(g.last, want.last) << name;
  EXPECT_EQ(g.others, want.others) << name;
}

class HealthTest : public testing::Test {
 protected:
  // Reads the files as one batch, as "Open Kissfile" with them chosen would.
  const BatchHealth& Load(const std::vector<std::pair<std::string, Bytes>>& files) {
    // Cleared first because a test may Load more than once, and the answer must not keep fields
    // from an earlier call.
    host.answer = {};
    // Several files are given as the directory, then a NUL and a name for each file, as in dir,
    // NUL, a.kss, NUL, b.kss; a single file replaces all that with its full path.
    host.answer.fileName = dir.Path().string();
    for (const auto& [name, bytes] : files) {
      dir.Write(name, bytes);
      host.answer.fileName += '\0' + name;
    }
    if (files.size() == 1) host.answer.fileName = dir.PathOf(files[0].first);
    app::LoadBatch(state, window, view, host, messages);
    return state.health.Result();
  }

  testdata::TempDir dir;
  app::ProgramState state;
  headless::MemoryWindow window;
  testdata::RecordingRefreshHost view;
  testdata::ScriptedBatchHost host;
  testdata::RecordingMessages messages;
};

TEST_F(HealthTest, CountsWhatTheReaderMetInOneCapture) {
  const Bytes a = Beacon(1);
  const Bytes b = Beacon(2);
  const struct {
    const char* name;
    Bytes bytes;
    // Read in Counts order. In the gap case the times are 07:00, 07:15 and 08:00: 15 minutes stays
    // in one pass, 45 is over 20 and starts a second, so passes is 2 and the longest gap 45
    // minutes. In the next case the gaps are 30.25 s and 9.75 s, and the 07:61 frame counts as a
    // time frame but sets no time, so the last time is 07:00:40.
    Counts want;
  } cases[] = {
      {"junk between frames is outside any frame, with the FEND that ends it",
       Concat({KissFile({a}), testdata::BytesOf("xyz\xC0"), KissFile({b})}),
       {2, 2, 0, 0, 4, 0, 0, 0, 2, 0, 0, {}, {}, {}}},
      {"a frame cut by the file's end counts, with its length",
       Concat({KissFile({a}), Bytes{0xC0, 0x00, 'a', 0xDB, 0xDC}}),
       {2, 1, 0, 0, 0, 1, 3, 0, 1, 0, 0, {}, {}, {{3, 1}}}},
      {"the same bytes again are duplicates, each repeat once",
       KissFile({a, b, a, a, b}),
       {5, 5, 0, 0, 0, 0, 0, 3, 5, 0, 0, {}, {}, {}}},
      {"a gap over 20 minutes starts a second pass; 15 minutes does not",
       KissFile({TimeFrame("2026-12-13 07:00:00"), a, TimeFrame("2026-12-13 07:15:00"), b,
                 TimeFrame("2026-12-13 08:00:00"), a}),
       {6,
        3,
        3,
        0,
        0,
        0,
        0,
        1,
        0,
        2,
        45 * 60 * 1000,
        Ms("2026-12-13 07:00:00"),
        Ms("2026-12-13 08:00:00"),
        {}}},
      {"times of one day read alike with a T, a fraction or a time of day that is none",
       KissFile({TimeFrame("2026-12-13 07:00:00"), a, TimeFrame("2026-12-13 07:00:30.25"), b,
                 TimeFrame("2026-12-13T07:00:40Z"), TimeFrame("2026-12-13 07:61:00"), a}),
       {7,
        3,
        4,
        0,
        0,
        0,
        0,
        1,
        0,
        1,
        30250,
        Ms("2026-12-13 07:00:00"),
        Ms("2026-12-13 07:00:40"),
        {}}},
      {"without any time frame every beacon is before the first time",
       KissFile({a, Bytes(16, 0x00), b}),
       {3, 2, 0, 0, 0, 0, 0, 0, 2, 0, 0, {}, {}, {{16, 1}}}},
      {"a beacon holding \"201\" is a beacon and a time frame, with no readable time",
       KissFile({testdata::BeaconFrameBuilder()
                     .SetByte(40, '2')
                     .SetByte(41, '0')
                     .SetByte(42, '1')
                     .Frame()}),
       {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}, {}}},
      {"a peer timestamp is told apart even when it sets no time",
       KissFile({Bytes{0x09, 0, 0, 1, 0x8F, 0, 0, 0, 0}, a, testdata::BytesOf("x201")}),
       {3, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, {}, {}, {}}},
  };
  // Each case is loaded alone as one capture, so the batch total must match that capture's counts
  // exactly.
  for (const auto& c : cases) {
    const BatchHealth& health = Load({{"one.kss", c.bytes}});
    ASSERT_EQ(health.captures.size(), 1u) << c.name;
    ExpectCounts(health.captures[0], c.want, c.name);
    EXPECT_EQ(health.captures[0].bytes, c.bytes.size()) << c.name;
    ExpectCounts(health.total, c.want, std::string(c.name) + " (batch)");
  }
}

// After a full reading of its day, a time is read from its time of day alone: every
// character of it changed in turn must read as the full reading reads it, or not at all.
TEST_F(HealthTest, ATimeOfADayAlreadyReadReadsAsAFullReading) {
  // The day frame comes first so the changed frame is read with its day already known; changes run
  // from index 10, the separator after the date, to the end.
  const std::string day = "2026-12-13 07:00:00";
  const std::string base = "2026-12-13 17:38:49.257";
  for (std::size_t at = 10; at < base.size(); ++at) {
    // The length 12 is given so the 0xFF byte stays one of the twelve replacement characters.
    for (const char c : std::string("0159/:.;a T\xFF", 12)) {
      std::string text = base;
      text[at] = c;
      const std::optional<beacon::ReceptionTime> full = beacon::ParseReceptionTime(text);
      const CaptureHealth& got =
          Load({{"one.kss", KissFile({TimeFrame(day), TimeFrame(text)})}}).captures.at(0);
      // When the full reading fails, the changed frame must set no time, leaving the last time at
      // the day frame's.
      EXPECT_EQ(got.lastTimeMs, full ? full->ms : Ms(day.c_str())) << text;
    }
  }
}

TEST_F(HealthTest, TheBatchSeesAcrossItsCaptures) {
  const Bytes a = Beacon(1);
  // a.kss holds beacon a, 07:00 and beacon 2; b.kss holds a again and 07:10; c.kss holds 09:00 and
  // beacon 3.
  const BatchHealth& health =
      Load({{"a.kss", KissFile({a, TimeFrame("2026-12-13 07:00:00"), Beacon(2)})},
            {"b.kss", KissFile({a, TimeFrame("2026-12-13 07:10:00")})},
            {"c.kss", KissFile({TimeFrame("2026-12-13 09:00:00"), Beacon(3)})}});
  ASSERT_EQ(health.captures.size(), 3u);
  // Each capture alone: no repeat, one beacon before its own first time (a and b).
  for (const CaptureHealth& capture : health.captures) EXPECT_EQ(capture.duplicateBeacons, 0u);
  // b.kss starts with a before its own first time, 07:10.
  EXPECT_EQ(health.captures[1].beaconsBeforeFirstTime, 1u);
  // The batch: b's beacon repeats a's; only a's first beacon came before any time; the
  // times run on from capture to capture, 10 minutes joining a and b, 110 splitting c off.
  EXPECT_EQ(health.total.captures, 3);
  EXPECT_EQ(health.total.beacons, 4u);
  EXPECT_EQ(health.total.duplicateBeacons, 1u);
  EXPECT_EQ(health.total.beaconsBeforeFirstTime, 1u);
  EXPECT_EQ(health.total.passes, 2u);
  // The gaps are 10 minutes, 07:00 to 07:10, and 110 minutes, 07:10 to 09:00; only the second is
  // over 20, giving 2 passes.
  EXPECT_EQ(health.total.longestGapMs, 110 * 60 * 1000);
  EXPECT_EQ(health.total.firstTimeMs, Ms("2026-12-13 07:00:00"));
  EXPECT_EQ(health.total.lastTimeMs, Ms("2026-12-13 09:00:00"));
}

TEST_F(HealthTest, ANewBatchStartsAfresh) {
  const Bytes a = Beacon(1);
  Load({{"a.kss", KissFile({a, a})}});
  // A second load on the same fixture: the single a here would be a repeat if a.kss were still
  // counted.
  const BatchHealth& health = Load({{"b.kss", KissFile({a})}});
  ASSERT_EQ(health.captures.size(), 1u);
  EXPECT_EQ(health.total.duplicateBeacons, 0u) << "the earlier batch's beacons are forgotten";
  EXPECT_EQ(health.total.beacons, 1u);
}

// Repeats are told by their bytes: a hash that makes every beacon collide, and the health
// asked for after every capture rather than once at the end, give the same counts.
TEST(HealthDuplicates, CountByBytesWhateverTheHashAndWhenAsked) {
  // In the third case the captures count 1, 1, 0 and 0; the batch finds 4: the second 1 of the
  // first capture, the 1 and the second 2 of the second, and the 1 of the last.
  const struct {
    const char* name;
    std::vector<std::vector<std::uint8_t>> captures;  // each beacon by its tag
    std::vector<std::uint64_t> perCapture;
    std::uint64_t batch;
  } cases[] = {
      {"repeats within one capture", {{1, 2, 1, 1, 3, 2}}, {3}, 3},
      {"a repeat of an earlier capture counts for the batch alone", {{1, 2}, {2, 3}}, {0, 0}, 1},
      {"repeats within and across captures", {{1, 1}, {1, 2, 2}, {}, {3, 1}}, {1, 1, 0, 0}, 4},
      {"no beacon at all", {{}, {}}, {0, 0}, 0},
  };
  // Gives one value for every beacon, so any two beacons share a hash; the counts still match only
  // where repeats are decided by their bytes.
  const BeaconHash collide = [](const std::uint8_t*) -> std::uint64_t { return 42; };
  for (const auto& c : cases) {
    // Each case runs with the colliding hash and with HashBeaconBytes; hash == collide only picks
    // the name.
    for (const BeaconHash hash : {collide, BeaconHash{HashBeaconBytes}}) {
      // Calling Result between captures must leave the later counts as they would be without it.
      for (const bool askEachTime : {false, true}) {
        const std::string name = std::string(c.name) + (hash == collide ? ", colliding" : "") +
                                 (askEachTime ? ", asked after each capture" : "");
        beacon::BeaconStore store;
        HealthTally tally(hash);
        tally.StartBatch(store);
        capture::FileReadResult read;
        read.opened = true;
        for (const auto& tags : c.captures) {
          tally.StartCapture("capture");
          for (const std::uint8_t tag : tags) {
            const Bytes beacon = Beacon(tag);
            store.Append(beacon::BeaconFrame(beacon.data(), beacon.size()), "");
            tally.CountFrame(beacon, HealthTally::FrameKind::kOther, {});
          }
          tally.EndCapture(read);
          if (askEachTime) tally.Result();
        }
        const BatchHealth& health = tally.Result();
        ASSERT_EQ(health.captures.size(), c.perCapture.size()) << name;
        for (std::size_t i = 0; i < c.perCapture.size(); ++i) {
          EXPECT_EQ(health.captures[i].duplicateBeacons, c.perCapture[i]) << name << " #" << i;
        }
        EXPECT_EQ(health.total.duplicateBeacons, c.batch) << name;
      }
    }
  }
}

TEST_F(HealthTest, ACaptureThatCannotOpenIsListedWithWhy) {
  // The named file is never written, so the load cannot open it yet must still list a capture.
  host.answer = {0, dir.PathOf("missing.kss")};
  app::LoadBatch(state, window, view, host, messages);
  const BatchHealth& health = state.health.Result();
  ASSERT_EQ(health.captures.size(), 1u);
  EXPECT_NE(health.captures[0].error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace kelvor::health
