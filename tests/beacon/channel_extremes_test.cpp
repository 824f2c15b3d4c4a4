// The extremes index against the values At() decodes: every channel over ranges that start
// and end inside, on and across group edges, beyond the count and beyond the capacity; and
// the index kept current through appends, new batches and another store.
#include "beacon/channel_extremes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "beacon/beacon_store.h"
#include "random_frames.h"

namespace kelvor::beacon {
namespace {

constexpr int G = ChannelExtremes::kGroupRows;

ChannelExtremes::Range Expected(const BeaconStore& store, int channel, int first, int last) {
  ChannelExtremes::Range range;
  for (int p = std::max(first, 1); p <= std::min(last, store.Capacity()); ++p) {
    const double v = store.At(p)->Values[static_cast<std::size_t>(channel)];
    range.low = std::min(range.low, v);
    range.high = std::max(range.high, v);
  }
  return range;
}

void ExpectSame(const ChannelExtremes::Range& got, const ChannelExtremes::Range& expected) {
  EXPECT_EQ(got.low, expected.low);
  EXPECT_EQ(got.high, expected.high);
}

// An earlier batch of 2,900 and the current one of 2,130 (so 2,131..2,900 keep the earlier
// batch and 2,901..3,000 were never written).
class ExtremesOfEveryChannel : public testing::TestWithParam<int> {
 protected:
  static constexpr int kCount = 2130;
  static void SetUpTestSuite() {
    store_ = new BeaconStore;
    RandomFrames frames;
    frames.Append(*store_, 2900);
    store_->Reset();
    frames.Append(*store_, kCount);
    extremes_ = new ChannelExtremes;
    extremes_->Update(*store_);
  }
  static void TearDownTestSuite() {
    delete extremes_;
    delete store_;
  }
  static BeaconStore* store_;
  static ChannelExtremes* extremes_;
};
BeaconStore* ExtremesOfEveryChannel::store_ = nullptr;
ChannelExtremes* ExtremesOfEveryChannel::extremes_ = nullptr;

TEST_P(ExtremesOfEveryChannel, AreThoseOfTheValuesAtDecodes) {
  const int channel = GetParam();
  struct Case {
    int first;
    int last;
  };
  for (const Case& c : {Case{1, 1}, Case{1, G}, Case{1, G + 1}, Case{G, G + 1}, Case{G + 1, 2 * G},
                        Case{G - 1, 5 * G + 2}, Case{17, 1900}, Case{1, kCount},
                        Case{3, kCount - 1}, Case{kCount - 5, kCount + 40}, Case{100, 2950},
                        Case{2890, 3000}, Case{-5, 3}, Case{2990, 5000}}) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    ExpectSame(extremes_->Extremes(*store_, channel, c.first, c.last),
               Expected(*store_, channel, c.first, c.last));
  }
  EXPECT_TRUE(extremes_->Extremes(*store_, channel, 9, 8).Empty());
  EXPECT_TRUE(extremes_->Extremes(*store_, channel, 3001, 4000).Empty()) << "beyond capacity";
}

INSTANTIATE_TEST_SUITE_P(AllChannels, ExtremesOfEveryChannel, testing::Range(0, kChannelCount));

TEST(ChannelExtremes, ChannelsOutsideTheTableReadZero) {
  BeaconStore store;
  RandomFrames().Append(store, 700);
  ChannelExtremes extremes;
  extremes.Update(store);
  for (int channel : {-1, kUnplacedSlot, kChannelCount}) {
    const ChannelExtremes::Range range = extremes.Extremes(store, channel, 1, 700);
    EXPECT_EQ(range.low, 0);
    EXPECT_EQ(range.high, 0);
  }
}

// Live reception appends beacon after beacon: only the new positions are gone through, the
// partial last group included, and the extremes stay those of the store.
TEST(ChannelExtremes, KeepsUpWithAppendsAndRebuildsForANewBatch) {
  BeaconStore store;
  RandomFrames frames;
  ChannelExtremes extremes;
  extremes.Update(store);
  EXPECT_EQ(extremes.IndexedRows(), 0);
  frames.Append(store, G + 10);
  extremes.Update(store);
  EXPECT_EQ(extremes.IndexedRows(), G + 10);
  const int builds = extremes.Builds();
  const int extensions = extremes.Extensions();
  for (int step : {1, 5, G, 3 * G + 7}) {
    frames.Append(store, step);
    extremes.Update(store);
    EXPECT_EQ(extremes.IndexedRows(), store.BeaconCount());
    for (int channel : {3, 46, 55, 66}) {
      ExpectSame(extremes.Extremes(store, channel, 2, store.BeaconCount()),
                 Expected(store, channel, 2, store.BeaconCount()));
    }
  }
  EXPECT_EQ(extremes.Builds(), builds) << "appends only extend the index";
  EXPECT_EQ(extremes.Extensions(), extensions + 4);
  extremes.Update(store);
  EXPECT_EQ(extremes.Extensions(), extensions + 4) << "nothing new, nothing done";

  // A new batch as long as the old one: the count alone would not tell.
  const int count = store.BeaconCount();
  store.Reset();
  frames.Append(store, count);
  extremes.Update(store);
  EXPECT_EQ(extremes.Builds(), builds + 1);
  ExpectSame(extremes.Extremes(store, 4, 1, count), Expected(store, 4, 1, count));

  // Another store is indexed from its first position.
  BeaconStore other;
  frames.Append(other, 3);
  extremes.Update(other);
  EXPECT_EQ(extremes.Builds(), builds + 2);
  EXPECT_EQ(extremes.IndexedRows(), 3);
  ExpectSame(extremes.Extremes(other, 4, 1, 3), Expected(other, 4, 1, 3));
}

TEST(ChannelExtremes, TakesAboutTwoMegabytesPerMillionBeacons) {
  BeaconStore store;
  RandomFrames().Append(store, 100000);
  ChannelExtremes extremes;
  extremes.Update(store);
  EXPECT_LT(extremes.MemoryBytes(), 2200000u / 10);
}

}  // namespace
}  // namespace kelvor::beacon
