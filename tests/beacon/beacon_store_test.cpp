// The compact beacon store: positions across batches and blocks, reception-time texts kept
// byte for byte whichever way they are held, column reads, and the memory per beacon.
#include "beacon/beacon_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "data/beacon_frames.h"
#include "data/case_name.h"

namespace kelvor::beacon {
namespace {

using testdata::PrintTo;

using testdata::AppendBeacon;
using testdata::Beacon;

// "t" and the number, appended: GCC 12 warns falsely (-Wrestrict) on "t" + text at -O3.
std::string TextNumber(int i) {
  std::string text = "t";
  text += std::to_string(i);
  return text;
}

// Appends count beacons whose channel 10 holds first, first + 1, ...
void AppendBatch(BeaconStore& store, int count, int first, const std::string& rxTime = "t") {
  for (int i = 0; i < count; ++i) {
    // Appended, not "B" + text: GCC 12 warns falsely (-Wrestrict) on that at -O3.
    std::string text = "B";
    text += std::to_string(first + i);
    AppendBeacon(store, Beacon().Channel(10, first + i).Text(text), rxTime);
  }
}

TEST(BeaconStore, StartsWithAThousandNeverWrittenPositions) {
  BeaconStore store;
  EXPECT_EQ(store.BeaconCount(), 0);
  EXPECT_EQ(store.Capacity(), 1000);
  for (int position : {1, 1000}) {
    const auto record = store.At(position);
    ASSERT_TRUE(record.has_value());
    for (double value : record->Values) EXPECT_EQ(value, 0);
    EXPECT_EQ(record->BeaconText, "") << "not six NULs: nothing was ever written";
    EXPECT_EQ(record->RxTime, "");
    EXPECT_EQ(store.FrameAt(position), nullptr);
    EXPECT_EQ(store.BeaconTextAt(position), "");
  }
}

TEST(BeaconStore, SmallerBatchLeavesTheRestOfTheEarlierOne) {
  BeaconStore store;
  AppendBatch(store, 5, 100, "first batch");
  store.Reset();
  AppendBatch(store, 3, 200, "second batch");
  EXPECT_EQ(store.BeaconCount(), 3);
  const double expected[] = {200, 201, 202, 103, 104, 0};
  const char* times[] = {"second batch", "second batch", "second batch",
                         "first batch",  "first batch",  ""};
  for (int position = 1; position <= 6; ++position) {
    EXPECT_EQ(store.At(position)->Values[10], expected[position - 1]) << position;
    EXPECT_EQ(store.ValueAt(position, 10), expected[position - 1]) << position;
    EXPECT_EQ(store.RxTimeAt(position), times[position - 1]) << position;
  }
  EXPECT_EQ(store.At(4)->BeaconText, std::string("B103\0\0", 6));
}

TEST(BeaconStore, EmptyBatchKeepsTheRecords) {
  BeaconStore store;
  AppendBatch(store, 4, 1);
  store.Reset();
  EXPECT_EQ(store.BeaconCount(), 0);
  EXPECT_EQ(store.At(1)->Values[10], 1);
  EXPECT_EQ(store.At(1)->BeaconText, std::string("B1\0\0\0\0", 6));
}

TEST(BeaconStore, GrowsByBlocksWithoutMovingFramesAndNeverShrinks) {
  BeaconStore store;
  AppendBatch(store, 999, 1);
  const std::uint8_t* first = store.FrameAt(1);
  AppendBatch(store, 1, 1000);
  EXPECT_EQ(store.BeaconCount(), 1000);
  EXPECT_EQ(store.Capacity(), 1000);
  EXPECT_EQ(store.At(1000)->Values[10], 1000);

  AppendBatch(store, 1501, 1001);
  EXPECT_EQ(store.BeaconCount(), 2501);
  EXPECT_EQ(store.Capacity(), 3000);
  EXPECT_EQ(store.FrameAt(1), first) << "frames do not move when the store grows";
  for (int position : {1, 999, 1000, 1001, 2000, 2001, 2501}) {
    EXPECT_EQ(store.At(position)->Values[10], position) << position;
  }
  EXPECT_EQ(store.At(2502)->BeaconText, "") << "a new block's positions are never written";

  store.Reset();
  AppendBatch(store, 2, 5000);
  EXPECT_EQ(store.Capacity(), 3000) << "the store never shrinks";
  EXPECT_EQ(store.At(2501)->Values[10], 2501);
  EXPECT_EQ(store.At(3)->Values[10], 3);
}

// Past the first 2 MiB slab the next slabs are made ready ahead, on a thread of their own:
// what lands in them reads back, and their positions not yet written read as never written.
TEST(BeaconStore, SlabsMadeReadyAheadHoldEveryBeacon) {
  constexpr int kBeacons = 60500;  // five slabs and a bit
  BeaconStore store;
  AppendBatch(store, kBeacons, 1);
  const std::uint8_t* first = store.FrameAt(1);
  for (int position = 1; position <= kBeacons; ++position) {
    ASSERT_EQ(store.ValueAt(position, 10), position) << position;
  }
  EXPECT_EQ(store.FrameAt(1), first);
  EXPECT_EQ(store.Capacity(), 61000);
  EXPECT_EQ(store.FrameAt(kBeacons + 1), nullptr);
  EXPECT_EQ(store.At(store.Capacity())->BeaconText, "");
}

TEST(BeaconStore, PositionsOutsideTheStoreGiveNothing) {
  BeaconStore store;
  AppendBatch(store, 2, 7);
  for (int position : {0, -1, 1001}) {
    EXPECT_FALSE(store.At(position).has_value()) << position;
    EXPECT_EQ(store.FrameAt(position), nullptr) << position;
    EXPECT_EQ(store.ValueAt(position, 10), 0) << position;
    EXPECT_EQ(store.RxTimeAt(position), "") << position;
    BeaconValues values;
    values.fill(9);
    store.ValuesAt(position, values);
    EXPECT_EQ(values, BeaconValues{}) << position;
  }
  EXPECT_TRUE(store.At(1000).has_value());
}

TEST(BeaconStore, ColumnReadsEveryPositionAsAtDoes) {
  BeaconStore store;
  AppendBatch(store, 1500, 1);
  store.Reset();
  AppendBatch(store, 3, 40000);
  std::vector<double> column{123};
  store.DecodeColumn(10, 1500, column);
  ASSERT_EQ(column.size(), 1500u);
  for (int position : {1, 3, 4, 1000, 1001, 1500}) {
    EXPECT_EQ(column[static_cast<std::size_t>(position - 1)], store.At(position)->Values[10]);
  }
  store.DecodeColumn(10, 2001, column);
  EXPECT_EQ(column.size(), 2000u) << "only positions the store has";
  EXPECT_EQ(column[1999], 0) << "never written";
  store.DecodeColumn(64, 3, column);
  EXPECT_EQ(column, (std::vector<double>{0, 0, 0}));
  store.DecodeColumn(67, 3, column);
  EXPECT_EQ(column, (std::vector<double>{0, 0, 0}));
}

// Every channel's column against At(), bit for bit, over random frames (sign bytes and
// all-ones bytes often): an earlier batch's positions above the count and never-written
// positions included, across block edges.
class ColumnOfEveryChannel : public testing::TestWithParam<int> {
 protected:
  static constexpr int kEarlierBatch = 2600;
  static constexpr int kBatch = 1700;
  static constexpr int kRows = 3000;  // the capacity; 2601..3000 never written

  static void SetUpTestSuite() {
    store_ = new BeaconStore;
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto nextByte = [&state] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      constexpr std::uint8_t kEdges[] = {0x00, 0x7F, 0x80, 0xFF};
      return (state & 7) == 0 ? kEdges[(state >> 3) & 3] : static_cast<std::uint8_t>(state >> 32);
    };
    for (const int count : {kEarlierBatch, kBatch}) {
      store_->Reset();
      for (int i = 0; i < count; ++i) {
        std::array<std::uint8_t, kBeaconFrameLength> frame{};
        for (auto& byte : frame) byte = nextByte();
        store_->Append(BeaconFrame(frame), "t");
      }
    }
  }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }
  static BeaconStore* store_;
};
BeaconStore* ColumnOfEveryChannel::store_ = nullptr;

TEST_P(ColumnOfEveryChannel, ReadsEveryPositionBitForBitAsAtDoes) {
  const int channel = GetParam();
  std::vector<double> column(10, -1.0);  // a vector used before: the column replaces all of it
  store_->DecodeColumn(channel, kRows, column);
  ASSERT_EQ(column.size(), static_cast<std::size_t>(kRows));
  int differing = 0;
  for (int position = 1; position <= kRows; ++position) {
    const double expected = store_->At(position)->Values[static_cast<std::size_t>(channel)];
    const double got = column[static_cast<std::size_t>(position - 1)];
    if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(expected) &&
        ++differing <= 3) {
      ADD_FAILURE() << "position " << position << ": " << got << " instead of " << expected;
    }
  }
  EXPECT_EQ(differing, 0);
  // Shorter again into the same vector: nothing of the longer column is left behind.
  store_->DecodeColumn(channel, 5, column);
  ASSERT_EQ(column.size(), 5u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(column[4]),
            std::bit_cast<std::uint64_t>(store_->At(5)->Values[static_cast<std::size_t>(channel)]));
}

// The extremes of ranges within a block, across block edges, over the earlier batch and the
// never-written positions (which read 0), and past the capacity.
TEST_P(ColumnOfEveryChannel, RangeHoldsTheExtremesAtDecodes) {
  const int channel = GetParam();
  struct Case {
    int first;
    int last;
  };
  for (const Case& c : {Case{1, 1}, Case{1, 999}, Case{990, 1010}, Case{1, kBatch},
                        Case{1500, 2700}, Case{2601, 2800}, Case{2990, 4000}, Case{-3, 5}}) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int p = std::max(c.first, 1); p <= std::min(c.last, kRows); ++p) {
      const double v = store_->At(p)->Values[static_cast<std::size_t>(channel)];
      low = std::min(low, v);
      high = std::max(high, v);
    }
    const BeaconStore::Extremes got = store_->ChannelRange(channel, c.first, c.last);
    EXPECT_EQ(got.low, low) << c.first << ".." << c.last;
    EXPECT_EQ(got.high, high) << c.first << ".." << c.last;
  }
  EXPECT_TRUE(store_->ChannelRange(channel, 7, 6).Empty());
  EXPECT_TRUE(store_->ChannelRange(channel, kRows + 1, kRows + 9).Empty());
}

INSTANTIATE_TEST_SUITE_P(AllChannels, ColumnOfEveryChannel, testing::Range(0, kChannelCount));

TEST(BeaconStore, GenerationChangesWithEveryAppendAndReset) {
  BeaconStore store;
  const std::uint64_t start = store.Generation();
  AppendBatch(store, 1, 1);
  const std::uint64_t appended = store.Generation();
  EXPECT_NE(appended, start);
  store.Reset();
  EXPECT_NE(store.Generation(), appended);
}

struct TimeCase {
  const char* name;
  std::string text;
  bool canonical;  // held in the reference itself, no interned copy
};

class ReceptionTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(ReceptionTimes, ReadBackByteForByte) {
  const TimeCase& c = GetParam();
  RxTimeTexts texts;
  const std::uint32_t reference = texts.Reference(c.text);
  EXPECT_EQ(texts.Text(reference), c.text);
  EXPECT_EQ(texts.InternedCount(), c.canonical ? 0u : 1u);
  EXPECT_EQ(RxTimeTexts::CanonicalSeconds(c.text) >= 0, c.canonical);

  // Through the store, between other times, so no cached last text answers for it; the
  // time before it shares the date of most cases, so those are read by the day's seconds.
  BeaconStore store;
  AppendBeacon(store, Beacon(), "2026-12-13 01:42:06");
  AppendBeacon(store, Beacon(), c.text);
  AppendBeacon(store, Beacon(), "other");
  AppendBeacon(store, Beacon(), c.text);
  EXPECT_EQ(store.RxTimeAt(2), c.text);
  EXPECT_EQ(store.At(4)->RxTime, c.text);
  EXPECT_EQ(store.RxTimeAt(1), "2026-12-13 01:42:06");
}

INSTANTIATE_TEST_SUITE_P(
    BeaconStore, ReceptionTimes,
    testing::Values(TimeCase{"Canonical", "2026-12-13 01:42:07", true},
                    TimeCase{"FirstSecond", "2000-01-01 00:00:00", true},
                    TimeCase{"LastYear", "2067-12-31 23:59:59", true},
                    TimeCase{"LeapDay", "2024-02-29 12:00:00", true},
                    TimeCase{"NoLeapDay", "2026-02-29 12:00:00", false},
                    TimeCase{"February30", "2026-02-30 10:00:00", false},
                    TimeCase{"Century2100NotLeap", "2100-02-29 00:00:00", false},
                    TimeCase{"April31", "2026-04-31 00:00:00", false},
                    TimeCase{"Month13", "2026-13-01 00:00:00", false},
                    TimeCase{"Month0", "2026-00-01 00:00:00", false},
                    TimeCase{"Day0", "2026-01-00 00:00:00", false},
                    TimeCase{"Hour24", "2026-12-13 24:00:00", false},
                    TimeCase{"Minute60", "2026-12-13 23:60:00", false},
                    TimeCase{"LeapSecond", "2016-12-31 23:59:60", false},
                    TimeCase{"BeforeTheRange", "1999-12-31 23:59:59", false},
                    TimeCase{"PastTheRange", "2068-02-01 00:00:00", false},
                    TimeCase{"TrailingByte", "2026-12-13 01:42:07x", false},
                    TimeCase{"TrailingZone", "2026-12-13 01:42:07 UTC", false},
                    TimeCase{"IsoT", "2026-12-13T01:42:07", false},
                    TimeCase{"SignInDigits", "2026-12-13 01:4+:07", false},
                    TimeCase{"DotForColon", "2026-12-13 01.42:07", false},
                    TimeCase{"LastSecondOfTheDay", "2026-12-13 23:59:59", true},
                    TimeCase{"ShortSecond", "2026-12-13 01:42:7", false},
                    TimeCase{"NulInside", std::string("2026-12-13\0001:42:07", 19), false},
                    TimeCase{"TrailingNul", std::string("2026-12-13 01:42:07\0", 20), false},
                    TimeCase{"OnlyNuls", std::string(19, '\0'), false},
                    TimeCase{"Empty", "", false},
                    TimeCase{"HighBytes", "2017-05-01 10:21:00 \xe9\xff", false},
                    TimeCase{"VeryLong", std::string(70000, '7') + "201", false}),
    testdata::CaseName<TimeCase>);

TEST(ReceptionTimes, EachDistinctTextIsHeldOnce) {
  RxTimeTexts texts;
  std::vector<std::uint32_t> references;
  for (int round = 0; round < 3; ++round) {
    for (const char* text : {"pass A", "pass B", "", "pass A"}) {
      references.push_back(texts.Reference(text));
    }
  }
  EXPECT_EQ(texts.InternedCount(), 3u);
  EXPECT_EQ(references[0], references[3]);
  EXPECT_EQ(references[0], references[8]);
  EXPECT_NE(references[0], references[1]);
  EXPECT_EQ(texts.Text(references[2]), "");
  EXPECT_EQ(texts.Text(RxTimeTexts::kNoText), "");
}

TEST(ReceptionTimes, ManyDistinctTextsStayFindable) {
  RxTimeTexts texts;
  std::vector<std::uint32_t> references;
  for (int i = 0; i < 5000; ++i) references.push_back(texts.Reference(TextNumber(i)));
  for (int i = 0; i < 5000; i += 7) {
    EXPECT_EQ(texts.Reference(TextNumber(i)), references[static_cast<std::size_t>(i)]);
    EXPECT_EQ(texts.Text(references[static_cast<std::size_t>(i)]), TextNumber(i));
  }
  EXPECT_EQ(texts.InternedCount(), 5000u);
  // Read again in the order first met, as a batch loaded a second time is.
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(texts.Reference(TextNumber(i)), references[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(texts.Reference("t4999x"), 5000u) << "a new text after the last one is new";
  EXPECT_EQ(texts.InternedCount(), 5001u);
}

// A real recording has a time frame before every beacon, so every beacon has its own time.
// Memory comes in 2 MiB slabs, so the count is for a mission's store, where the last slab's
// unused part no longer matters (a store of 100,000 beacons holds 168 bytes per beacon).
TEST(BeaconStore, HoldsABeaconIn160BytesWhenEveryTimeDiffers) {
  constexpr int kBeacons = 1000000;
  BeaconStore store;
  char time[19];
  for (int i = 0; i < kBeacons; ++i) {
    RxTimeTexts::FormatCanonical(800000000 + 7 * i, time);
    AppendBeacon(store, Beacon(), std::string_view(time, 19));
  }
  EXPECT_EQ(store.RxTimeAt(kBeacons), std::string(time, 19));
  const double perBeacon = static_cast<double>(store.MemoryBytes()) / kBeacons;
  EXPECT_LE(perBeacon, 160.0);
  EXPECT_GE(perBeacon, 145.0) << "the frames themselves are counted";
}

}  // namespace
}  // namespace kelvor::beacon
