// Every field of the layout over all stored beacons in one pass: extremes with where they
// first lie, the sum, the last integer and how many beacons lay outside limits, all on the
// raw integer scale the frame holds.
#pragma once

#include <array>
#include <cstdint>

#include "beacon/beacon_layout.h"

namespace kelvor::beacon {

class BeaconStore;

// A field's limits as raw integers: a beacon is outside red when its integer is below
// redBelow or above redAbove, outside yellow likewise or when outside red. A bound may lie
// one beyond the encoding's range (every integer is then outside) or anywhere further.
struct RawBounds {
  std::int64_t redBelow, yellowBelow, yellowAbove, redAbove;
};
using FieldBounds = std::array<RawBounds, kBeaconLayout.size()>;

struct FieldTotals {
  std::int64_t low = 0, high = 0;
  int lowAt = 0, highAt = 0;  // the first position holding each
  std::int64_t sum = 0, last = 0;
  std::int64_t outsideYellow = 0, outsideRed = 0;  // red ones included
};

// Positions 1..BeaconCount(), each field in the layout's order; every figure 0 for an empty
// store, and the counts 0 without bounds.
std::array<FieldTotals, kBeaconLayout.size()> TotalFields(const BeaconStore& store,
                                                          const FieldBounds* bounds);

}  // namespace kelvor::beacon
