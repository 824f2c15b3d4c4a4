// Decoded beacons by 1-based position. The count is reset per batch; records are only
// ever overwritten, so positions above the count keep what an earlier batch left.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

inline constexpr int kChannelCount = 67;

struct BeaconRecord {
  std::array<double, kChannelCount> Values{};
  std::string BeaconText;  // the frame's last six bytes, NUL bytes kept
  std::string RxTime;      // the reception-time line current at decoding, as bytes
};

class BeaconStore {
 public:
  static constexpr int kInitialSlots = 1000;

  BeaconStore();

  int BeaconCount() const { return count_; }
  // Positions that hold a record (written or not): 1..Capacity().
  int Capacity() const { return capacity_; }

  // BeaconCount becomes 0; no record is touched.
  void Reset() { count_ = 0; }

  // Raises BeaconCount and returns the record at the new position for the decoder to
  // overwrite. Past the last slot the store grows (and never shrinks), so BeaconCount
  // always names a stored beacon of the current batch. Throws std::length_error when the
  // count cannot go higher, and std::bad_alloc when memory runs out; the count is then
  // left as it was.
  BeaconRecord& Append();

  // The record at position, whatever BeaconCount is; nullptr outside 1..Capacity().
  // Records never move: a pointer stays valid for the store's whole life.
  const BeaconRecord* At(int position) const;

  // Memory the records take, their texts included (for measurements).
  std::size_t MemoryBytes() const;

 private:
  // Records sit in blocks of kInitialSlots that are never moved, so growing costs no copy
  // of the records already held and no moment with two copies of the table in memory.
  using Block = std::array<BeaconRecord, kInitialSlots>;
  std::vector<std::unique_ptr<Block>> blocks_;
  int capacity_ = 0;
  int count_ = 0;
};

}  // namespace kelvor
