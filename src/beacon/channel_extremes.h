// Every channel's lowest and highest value per run of kGroupRows stored beacons, so the
// extremes of millions of positions are read from a few thousand entries, not from millions
// of frames: what a chart of the whole history draws per pixel column.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "beacon/beacon_layout.h"
#include "beacon/beacon_store.h"

namespace kelvor::beacon {

class ChannelExtremes {
 public:
  // About 2 MB of index per million beacons; a range decodes at most 2 x 249 positions
  // from the frames.
  static constexpr int kGroupRows = 250;

  // The lowest and highest value of a range; empty (low > high) when the range is.
  using Range = BeaconStore::Extremes;

  // Brings the index to the store's positions 1..BeaconCount(): only the new positions when
  // nothing but appends happened since the last update (live reception), all of them after
  // a new batch or for another store. Throws std::bad_alloc with the index left empty.
  void Update(const BeaconStore& store);

  // Positions 1..IndexedRows() are indexed, as they stood at the last Update.
  int IndexedRows() const { return rows_; }

  // Channel's lowest and highest value over positions first..last of store, as At() decodes
  // them (0 for slot 64, for a channel outside 0..66 and for a position never written):
  // whole groups from the index, the rest decoded from the frames. Positions outside
  // 1..Capacity() are left out. The index serves only the store last given to Update, which
  // must not have changed positions 1..IndexedRows() since (appends beyond them are fine).
  Range Extremes(const BeaconStore& store, int channel, int first, int last) const;

  // How many times the index was built from the first position, and extended, for tests
  // and measurements.
  int Builds() const { return builds_; }
  int Extensions() const { return extensions_; }

  std::size_t MemoryBytes() const;

 private:
  // Raw integers, per field of the layout, per group: a channel's groups lie side by side.
  std::array<std::vector<std::int32_t>, kBeaconLayout.size()> low_;
  std::array<std::vector<std::int32_t>, kBeaconLayout.size()> high_;
  const BeaconStore* store_ = nullptr;
  std::uint64_t generation_ = 0;
  int rows_ = 0;
  int builds_ = 0;
  int extensions_ = 0;
};

}  // namespace kelvor::beacon
