// Beacons by 1-based position, kept as their 145 frame bytes and a reference to their
// reception time; values are decoded when asked for. The count is reset per batch;
// positions are only ever overwritten, so those above the count keep an earlier batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "beacon/beacon_decoder.h"
#include "beacon/rx_time_texts.h"

namespace kelvor::beacon {

class BeaconStore {
 public:
  static constexpr int kInitialSlots = 1000;

  BeaconStore();
  ~BeaconStore();
  BeaconStore(const BeaconStore&) = delete;
  BeaconStore& operator=(const BeaconStore&) = delete;

  int BeaconCount() const { return count_; }
  // Positions that can be read (written or not): 1..Capacity().
  int Capacity() const { return capacity_; }

  // BeaconCount becomes 0; no position is touched.
  void Reset() {
    count_ = 0;
    carriedTimes_ = 0;
    ++generation_;
    ++batch_;
  }
  // Changes with every Reset: the frames FrameAt gave keep their bytes until the first
  // Append after it, which may write over them.
  std::uint64_t Batch() const { return batch_; }

  // Stores frame with its reception-time text at position BeaconCount() + 1. Past the last
  // slot the store grows (and never shrinks). Throws std::length_error when the count
  // cannot go higher and std::bad_alloc when memory runs out; the count is then left as
  // it was. Gives the stored frame (as FrameAt would).
  const std::uint8_t* Append(BeaconFrame frame, std::string_view rxTime);
  // The same for a beacon that came before the batch's first time: rxTime is the one an
  // earlier batch left, which the beacon shows but which is not its own.
  const std::uint8_t* AppendWithCarriedTime(BeaconFrame frame, std::string_view rxTime);
  // Positions 1..CarriedTimes() of this batch were appended with a carried time.
  int CarriedTimes() const { return carriedTimes_; }

  // The beacon at position decoded, whatever BeaconCount is; nothing outside
  // 1..Capacity(). A position never written reads as values 0 and empty texts.
  std::optional<BeaconRecord> At(int position) const;

  // The parts of At() alone, for readers that want one of them for many positions; a
  // position outside 1..Capacity() or never written gives zeros and empty texts.
  void ValuesAt(int position, BeaconValues& values) const;
  double ValueAt(int position, int channel) const;
  void AppendRxTimeAt(int position, std::string& out) const;
  std::string RxTimeAt(int position) const;
  std::string BeaconTextAt(int position) const;

  // Channel's value at positions 1..count into values[0..count-1], decoded as At() would.
  void DecodeColumn(int channel, int count, std::vector<double>& values) const;

  // Channel's lowest and highest value over positions first..last, as At() decodes them (0
  // for a position never written, for slot 64 and for a channel outside 0..66); positions
  // outside 1..Capacity() are left out, and with none left the extremes are empty.
  struct Extremes {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool Empty() const { return low > high; }
  };
  Extremes ChannelRange(int channel, int first, int last) const;

  // The stored frame bytes; nullptr outside 1..Capacity() or when never written. Frames
  // never move: a pointer stays valid for the store's whole life.
  const std::uint8_t* FrameAt(int position) const;

  // Changes with every Append and Reset, so a reader can tell whether what it derived
  // from the store (a chart column) is still current.
  std::uint64_t Generation() const { return generation_; }

  // Everything the store holds: blocks, the time texts and their index.
  std::size_t MemoryBytes() const;

 private:
  // Frames sit in blocks of kInitialSlots that are never moved, so growing costs no copy
  // and no moment with two copies of the table in memory.
  struct Block {
    std::uint8_t frames[kInitialSlots][kBeaconFrameLength];
    std::uint32_t rxTimes[kInitialSlots];
  };
  static constexpr std::size_t kSlabBytes = std::size_t{2} << 20;
  static constexpr std::size_t kBlocksPerSlab = kSlabBytes / sizeof(Block);
  struct Place {
    const Block* block;
    std::size_t index;
  };
  std::optional<Place> PlaceOf(int position) const;
  template <FieldEncoding kEncoding, bool kDivided>
  static void DecodeFieldRun(const Block& block, std::size_t n, std::size_t offset, double divisor,
                             double* out);
  template <FieldEncoding kEncoding, bool kDivided>
  void DecodeBlocks(const BeaconField& field, std::size_t count, double* out) const;
  template <FieldEncoding kEncoding>
  Extremes RangeBlocks(const BeaconField& field, std::size_t first, std::size_t end) const;
  void AddBlock();

  // Blocks are carved from 2 MiB slabs that the kernel may back with huge pages: a batch of
  // millions of beacons then costs hundreds of page faults, not hundreds of thousands.
  struct SlabFree {
    void operator()(void* slab) const noexcept;
  };
  class SlabSupply;
  std::unique_ptr<SlabSupply> supply_;
  std::vector<std::unique_ptr<void, SlabFree>> slabs_;
  std::size_t blocksLeftInSlab_ = 0;
  std::vector<Block*> blocks_;
  RxTimeTexts rxTimeTexts_;
  int capacity_ = 0;
  int count_ = 0;
  int carriedTimes_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t batch_ = 0;
};

}  // namespace kelvor::beacon
