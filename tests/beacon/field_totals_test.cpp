// The one-pass totals against a plain loop over the fields as the decoder reads them: stores that
// end inside, on and just past a group of frames, bytes all ones (the largest sums and counts a
// group holds), equal frames (extremes first at position 1), and bounds inside, on and beyond each
// encoding's range.
#include "beacon/field_totals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "beacon/beacon_decoder.h"
#include "beacon/beacon_store.h"
#include "random_frames.h"

namespace kelvor::beacon {
namespace {

// This is the reference. It reads each field's raw value with RawField, position by position up to
// BeaconCount, in the same way the decoder does. An empty store leaves the zero-initialised totals
// untouched.
std::array<FieldTotals, kBeaconLayout.size()> PlainTotals(const BeaconStore& store,
                                                          const FieldBounds* bounds) {
  std::array<FieldTotals, kBeaconLayout.size()> totals{};
  for (std::size_t f = 0; f < kBeaconLayout.size(); ++f) {
    FieldTotals& t = totals[f];
    for (int p = 1; p <= store.BeaconCount(); ++p) {
      const std::int64_t raw = RawField(kBeaconLayout[f], store.FrameAt(p));
      // The comparison is strict, so a tie keeps the earlier position; for example, 300 equal zero
      // frames give lowAt = highAt = 1. The p == 1 test seeds both extremes from the first beacon.
      if (p == 1 || raw < t.low) t.low = raw, t.lowAt = p;
      if (p == 1 || raw > t.high) t.high = raw, t.highAt = p;
      t.sum += raw;
      t.last = raw;
      if (bounds != nullptr) {
        const RawBounds& b = (*bounds)[f];
        // Outside red means below redBelow or above redAbove. The yellow count includes every red
        // value as well, so outsideYellow is never less than outsideRed. Each bool adds 0 or 1.
        const bool red = raw < b.redBelow || raw > b.redAbove;
        t.outsideRed += red;
        t.outsideYellow += red || raw < b.yellowBelow || raw > b.yellowAbove;
      }
    }
  }
  return totals;
}

// Each bound at random: the encoding's edges, one beyond them, far beyond, or a value
// inside.
FieldBounds RandomBounds(std::mt19937& random) {
  FieldBounds bounds;
  for (std::size_t f = 0; f < kBeaconLayout.size(); ++f) {
    const int width = EncodedWidth(kBeaconLayout[f].encoding);
    const bool isSigned = kBeaconLayout[f].encoding == FieldEncoding::I16 ||
                          kBeaconLayout[f].encoding == FieldEncoding::I32;
    // For a 2-byte field, span is 65536: the signed range is -32768..32767 and the unsigned range
    // is 0..65535. A 4-byte span of 2^32 still fits in int64.
    const std::int64_t span = std::int64_t{1} << (8 * width);
    const std::int64_t lowest = isSigned ? -span / 2 : 0, highest = lowest + span - 1;
    const auto pick = [&] {
      // Cases 0 to 4 give the edges, one past each edge, or an int64 limit. The default, which is
      // three cases in eight, gives a value inside the range.
      switch (random() % 8) {
        case 0:
          return lowest;
        case 1:
          return highest;
        case 2:
          return lowest - 1;
        case 3:
          return highest + 1;
        case 4:
          return random() % 2 ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
        default:
          return lowest + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(span));
      }
    };
    // The four picks in a braced list run left to right, so seed 5 yields the same bounds on every
    // run.
    bounds[f] = {pick(), pick(), pick(), pick()};
  }
  return bounds;
}

// The counts 249, 250 and 251 end just before, on and just past one group, going by the case
// names.
TEST(FieldTotals, AgreeWithAPlainLoopOverTheDecodedFields) {
  const auto filled = [](std::uint8_t byte) {
    std::array<std::uint8_t, kBeaconFrameLength> frame;
    frame.fill(byte);
    return frame;
  };
  const struct {
    std::string name;
    int random;  // random frames first
    int ones;    // then frames of all ones
    int zeros;   // then frames of zeros
  } cases[] = {
      {"one beacon", 1, 0, 0},        {"a group less one", 249, 0, 0},
      {"a whole group", 250, 0, 0},   {"a group and one", 251, 0, 0},
      {"several groups", 1234, 0, 0}, {"all ones over groups", 0, 777, 0},
      {"equal frames", 0, 0, 300},    {"extremes first met late", 0, 600, 5},
  };
  // The seed is fixed so that a failure reproduces. One generator serves all cases, so each case
  // draws different bounds.
  std::mt19937 random(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BeaconStore store;
    RandomFrames().Append(store, c.random);
    for (int i = 0; i < c.ones; ++i) store.Append(BeaconFrame(filled(0xFF)), "t");
    for (int i = 0; i < c.zeros; ++i) store.Append(BeaconFrame(filled(0x00)), "t");
    const FieldBounds bounds = RandomBounds(random);
    // Each store is totalled twice. With no bounds, the reference leaves both outside counts at 0.
    for (const FieldBounds* given : {static_cast<const FieldBounds*>(nullptr), &bounds}) {
      const auto got = TotalFields(store, given);
      const auto expected = PlainTotals(store, given);
      for (std::size_t f = 0; f < kBeaconLayout.size(); ++f) {
        SCOPED_TRACE("field at offset " + std::to_string(kBeaconLayout[f].offset) +
                     (given ? ", bounds" : ", no bounds"));
        EXPECT_EQ(got[f].low, expected[f].low);
        EXPECT_EQ(got[f].lowAt, expected[f].lowAt);
        EXPECT_EQ(got[f].high, expected[f].high);
        EXPECT_EQ(got[f].highAt, expected[f].highAt);
        EXPECT_EQ(got[f].sum, expected[f].sum);
        EXPECT_EQ(got[f].last, expected[f].last);
        EXPECT_EQ(got[f].outsideYellow, expected[f].outsideYellow);
        EXPECT_EQ(got[f].outsideRed, expected[f].outsideRed);
      }
    }
  }
}

TEST(FieldTotals, AnEmptyStoreGivesZeros) {
  const BeaconStore store;
  FieldBounds everyBeaconOutside;
  // These limits are meant to put every beacon outside, yet an empty store must still count no
  // beacons outside and report zero extremes at position 0.
  everyBeaconOutside.fill(
      {std::numeric_limits<std::int64_t>::max(), 0, 0, std::numeric_limits<std::int64_t>::min()});
  for (const FieldTotals& t : TotalFields(store, &everyBeaconOutside)) {
    EXPECT_EQ(t.low, 0);
    EXPECT_EQ(t.high, 0);
    EXPECT_EQ(t.lowAt, 0);
    EXPECT_EQ(t.sum, 0);
    EXPECT_EQ(t.outsideRed, 0);
  }
}

}  // namespace
}  // namespace kelvor::beacon
