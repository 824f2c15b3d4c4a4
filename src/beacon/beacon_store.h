// Decoded beacons by 1-based position. The count is reset per batch; records are only
// ever overwritten, so positions above the count keep what an earlier batch left.
#pragma once

#include <array>
#include <cstddef>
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
  int Capacity() const { return static_cast<int>(records_.size()); }

  // BeaconCount becomes 0; no record is touched.
  void Reset() { count_ = 0; }

  // Raises BeaconCount and returns the record at the new position for the decoder to
  // overwrite. Past the last slot the store grows (and never shrinks), so BeaconCount
  // always names a stored beacon of the current batch.
  BeaconRecord& Append();

  // The record at position, whatever BeaconCount is; nullptr outside 1..Capacity().
  const BeaconRecord* At(int position) const;

 private:
  std::vector<BeaconRecord> records_;
  int count_ = 0;
};

}  // namespace kelvor
