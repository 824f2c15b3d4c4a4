// The beacon store: 1000 never-written records at start, more blocks as a batch needs them.
#include "beacon/beacon_store.h"

#include <limits>
#include <stdexcept>

namespace kelvor {

BeaconStore::BeaconStore() {
  blocks_.push_back(std::make_unique<Block>());
  capacity_ = kInitialSlots;
}

BeaconRecord& BeaconStore::Append() {
  if (count_ == std::numeric_limits<int>::max()) {
    throw std::length_error("beacon store: BeaconCount at its maximum");
  }
  if (count_ == capacity_) {
    // Make room before the count goes up, so a failed allocation leaves the count naming
    // only stored records.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2);
    blocks_.push_back(std::make_unique<Block>());
    capacity_ = capacity_ > std::numeric_limits<int>::max() - kInitialSlots
                    ? std::numeric_limits<int>::max()
                    : capacity_ + kInitialSlots;
  }
  ++count_;
  const int index = count_ - 1;
  BeaconRecord& record = (*blocks_[static_cast<std::size_t>(
      index / kInitialSlots)])[static_cast<std::size_t>(index % kInitialSlots)];
  // A batch of many beacons walks through far more records than the caches hold; asking
  // for the next record now hides most of the wait for memory when it is written.
  if (count_ < capacity_ && count_ % kInitialSlots != 0) {
    const auto* next = reinterpret_cast<const char*>(&record + 1);
    for (std::size_t line = 0; line < sizeof(BeaconRecord); line += 64) {
      __builtin_prefetch(next + line, 1);
    }
  }
  return record;
}

const BeaconRecord* BeaconStore::At(int position) const {
  if (position < 1 || position > capacity_) return nullptr;
  const int index = position - 1;
  return &(*blocks_[static_cast<std::size_t>(index / kInitialSlots)])[static_cast<std::size_t>(
      index % kInitialSlots)];
}

std::size_t BeaconStore::MemoryBytes() const {
  const std::size_t kInlineText = std::string().capacity();
  std::size_t bytes = blocks_.capacity() * sizeof(blocks_[0]) + blocks_.size() * sizeof(Block);
  for (const auto& block : blocks_) {
    for (const BeaconRecord& record : *block) {
      if (record.BeaconText.capacity() > kInlineText) bytes += record.BeaconText.capacity() + 1;
      if (record.RxTime.capacity() > kInlineText) bytes += record.RxTime.capacity() + 1;
    }
  }
  return bytes;
}

}  // namespace kelvor
