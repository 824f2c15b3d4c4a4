// The beacon store: 1000 never-written positions at start, another block whenever a batch
// runs past the last; decoding on demand through the layout table.
#include "beacon/beacon_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kelvor {

BeaconStore::BeaconStore() { AddBlock(); }

void BeaconStore::AddBlock() {
  if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2 + 1);
  // The frames stay unset until written: a never-written position is known by its
  // reference alone, and untouched pages cost no memory until a batch reaches them.
  std::unique_ptr<Block> block(new Block);
  std::fill(std::begin(block->rxTimes), std::end(block->rxTimes), RxTimeTexts::kNoText);
  blocks_.push_back(std::move(block));
  capacity_ = capacity_ > std::numeric_limits<int>::max() - kInitialSlots
                  ? std::numeric_limits<int>::max()
                  : capacity_ + kInitialSlots;
}

void BeaconStore::Append(BeaconFrame frame, std::string_view rxTime) {
  if (count_ == std::numeric_limits<int>::max()) {
    throw std::length_error("beacon store: BeaconCount at its maximum");
  }
  // Everything that can fail comes before the count goes up.
  if (count_ == capacity_) AddBlock();
  const std::uint32_t reference = rxTimeTexts_.Reference(rxTime);
  const auto index = static_cast<std::size_t>(count_);
  Block& block = *blocks_[index / kInitialSlots];
  const std::size_t slot = index % kInitialSlots;
  std::memcpy(block.frames[slot], frame.data(), kBeaconFrameLength);
  block.rxTimes[slot] = reference;
  ++count_;
  ++generation_;
}

std::optional<BeaconStore::Place> BeaconStore::PlaceOf(int position) const {
  if (position < 1 || position > capacity_) return std::nullopt;
  const auto index = static_cast<std::size_t>(position - 1);
  return Place{blocks_[index / kInitialSlots].get(), index % kInitialSlots};
}

const std::uint8_t* BeaconStore::FrameAt(int position) const {
  const auto place = PlaceOf(position);
  if (!place || place->block->rxTimes[place->index] == RxTimeTexts::kNoText) return nullptr;
  return place->block->frames[place->index];
}

std::optional<BeaconRecord> BeaconStore::At(int position) const {
  const auto place = PlaceOf(position);
  if (!place) return std::nullopt;
  BeaconRecord record;
  const std::uint32_t reference = place->block->rxTimes[place->index];
  if (reference == RxTimeTexts::kNoText) return record;
  const std::uint8_t* frame = place->block->frames[place->index];
  DecodeBeacon(BeaconFrame(frame, kBeaconFrameLength), record.Values);
  record.BeaconText.assign(reinterpret_cast<const char*>(frame) + kBeaconTextOffset,
                           kBeaconTextLength);
  rxTimeTexts_.AppendText(reference, record.RxTime);
  return record;
}

void BeaconStore::ValuesAt(int position, BeaconValues& values) const {
  if (const std::uint8_t* frame = FrameAt(position)) {
    DecodeBeacon(BeaconFrame(frame, kBeaconFrameLength), values);
  } else {
    values.fill(0);
  }
}

double BeaconStore::ValueAt(int position, int channel) const {
  const std::uint8_t* frame = FrameAt(position);
  return frame == nullptr ? 0 : DecodeChannel(BeaconFrame(frame, kBeaconFrameLength), channel);
}

void BeaconStore::AppendRxTimeAt(int position, std::string& out) const {
  if (const auto place = PlaceOf(position)) {
    rxTimeTexts_.AppendText(place->block->rxTimes[place->index], out);
  }
}

std::string BeaconStore::RxTimeAt(int position) const {
  std::string text;
  AppendRxTimeAt(position, text);
  return text;
}

std::string BeaconStore::BeaconTextAt(int position) const {
  const std::uint8_t* frame = FrameAt(position);
  if (frame == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(frame) + kBeaconTextOffset, kBeaconTextLength);
}

void BeaconStore::DecodeColumn(int channel, int count, std::vector<double>& values) const {
  count = std::clamp(count, 0, capacity_);
  values.assign(static_cast<std::size_t>(count), 0.0);
  if (channel < 0 || channel >= kChannelCount) return;
  const std::size_t field = kFieldOfSlot[static_cast<std::size_t>(channel)];
  if (field >= kBeaconLayout.size()) return;  // slot 64: zeros
  const BeaconField& layout = kBeaconLayout[field];
  double* out = values.data();
  for (std::size_t first = 0; first < static_cast<std::size_t>(count); first += kInitialSlots) {
    const Block& block = *blocks_[first / kInitialSlots];
    const std::size_t n =
        std::min<std::size_t>(kInitialSlots, static_cast<std::size_t>(count) - first);
    for (std::size_t i = 0; i < n; ++i) {
      if (block.rxTimes[i] != RxTimeTexts::kNoText)
        out[first + i] = DecodeField(layout, block.frames[i]);
    }
  }
}

std::size_t BeaconStore::MemoryBytes() const {
  return sizeof(*this) + blocks_.capacity() * sizeof(blocks_[0]) + blocks_.size() * sizeof(Block) +
         rxTimeTexts_.MemoryBytes();
}

}  // namespace kelvor
