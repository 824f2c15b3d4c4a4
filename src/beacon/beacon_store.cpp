// The beacon store: 1000 never-written positions at start, another block whenever a batch
// runs past the last; decoding on demand through the layout table.
#include "beacon/beacon_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace kelvor::beacon {
namespace {

// The field's integer at `at`, before any division.
template <FieldEncoding kEncoding>
std::int32_t RawOf(const std::uint8_t* at) {
  if constexpr (kEncoding == FieldEncoding::U8) {
    return at[0];
  } else if constexpr (kEncoding == FieldEncoding::U16) {
    return static_cast<std::int32_t>(LittleEndian(at, 2));
  } else if constexpr (kEncoding == FieldEncoding::I16) {
    return static_cast<std::int16_t>(LittleEndian(at, 2));
  } else {
    return static_cast<std::int32_t>(LittleEndian(at, 4));
  }
}

}  // namespace

void BeaconStore::SlabFree::operator()(void* slab) const noexcept { std::free(slab); }

// Hands out the store's slabs. Fresh memory is zeroed by the kernel when first touched,
// which costs as much as a fast capture read; from the second slab on, a thread of its own
// therefore keeps the next slab allocated and touched while the store fills the one before.
// A store that never needs a second slab never starts the thread.
class BeaconStore::SlabSupply {
 public:
  SlabSupply() = default;
  SlabSupply(const SlabSupply&) = delete;
  SlabSupply& operator=(const SlabSupply&) = delete;
  ~SlabSupply() {
    if (thread_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    std::free(ready_);
  }

  // A slab of kSlabBytes, kSlabBytes-aligned; throws std::bad_alloc.
  void* Take() {
    if (!thread_.joinable()) {
      if (taken_++ > 0 && !noThread_) {
        try {
          thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
          noThread_ = true;  // every slab is then made here, as it is needed
        }
      }
      return NewSlab();
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_ != nullptr || failed_; });
    void* slab = ready_;
    ready_ = nullptr;
    failed_ = false;
    changed_.notify_all();
    lock.unlock();
    // The thread found no memory: asked here again, the failure becomes the caller's.
    return slab != nullptr ? slab : NewSlab();
  }

  // The slab made ready and not yet taken.
  std::size_t HeldBytes() {
    const std::lock_guard lock(mutex_);
    return ready_ != nullptr ? kSlabBytes : 0;
  }

 private:
  static void* Allocate() noexcept {
    void* slab = std::aligned_alloc(kSlabBytes, kSlabBytes);
    // A hint; without huge pages all still works.
    if (slab != nullptr) ::madvise(slab, kSlabBytes, MADV_HUGEPAGE);
    return slab;
  }
  static void* NewSlab() {
    void* slab = Allocate();
    if (slab == nullptr) throw std::bad_alloc();
    return slab;
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || (ready_ == nullptr && !failed_); });
      if (stop_) return;
      lock.unlock();
      void* slab = Allocate();
      if (slab != nullptr) {
        // One write per small page brings the whole slab in, zeroed, whatever page size
        // the kernel chose.
        for (std::size_t at = 0; at < kSlabBytes; at += 4096)
          static_cast<volatile char*>(slab)[at] = 0;
      }
      lock.lock();
      ready_ = slab;
      failed_ = slab == nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  void* ready_ = nullptr;
  bool failed_ = false;
  bool stop_ = false;
  bool noThread_ = false;
  int taken_ = 0;
  std::thread thread_;
};

BeaconStore::BeaconStore() : supply_(std::make_unique<SlabSupply>()) { AddBlock(); }

BeaconStore::~BeaconStore() = default;

void BeaconStore::AddBlock() {
  if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2 + 1);
  if (blocksLeftInSlab_ == 0) {
    if (slabs_.size() == slabs_.capacity()) slabs_.reserve(slabs_.size() * 2 + 1);
    slabs_.emplace_back(supply_->Take());
    blocksLeftInSlab_ = kBlocksPerSlab;
  }
  // The frames stay unset until written: a never-written position is known by its
  // reference alone.
  auto* place = static_cast<std::byte*>(slabs_.back().get()) +
                (kBlocksPerSlab - blocksLeftInSlab_) * sizeof(Block);
  Block* block = new (place) Block;
  --blocksLeftInSlab_;
  std::fill(std::begin(block->rxTimes), std::end(block->rxTimes), RxTimeTexts::kNoText);
  blocks_.push_back(block);
  capacity_ = capacity_ > std::numeric_limits<int>::max() - kInitialSlots
                  ? std::numeric_limits<int>::max()
                  : capacity_ + kInitialSlots;
}

const std::uint8_t* BeaconStore::Append(BeaconFrame frame, std::string_view rxTime) {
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
  return block.frames[slot];
}

const std::uint8_t* BeaconStore::AppendWithCarriedTime(BeaconFrame frame, std::string_view rxTime) {
  const std::uint8_t* stored = Append(frame, rxTime);
  // A batch's own time, once met, holds for every later beacon of it: the carried ones
  // are the batch's first positions.
  if (carriedTimes_ == count_ - 1) carriedTimes_ = count_;
  return stored;
}

std::optional<BeaconStore::Place> BeaconStore::PlaceOf(int position) const {
  if (position < 1 || position > capacity_) return std::nullopt;
  const auto index = static_cast<std::size_t>(position - 1);
  return Place{blocks_[index / kInitialSlots], index % kInitialSlots};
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

// One field of the block's first n frames into out[0..n), the encoding and whether to divide
// fixed at compile time: the table's switch and a division by 1 stay out of the loop that a
// column of millions of beacons runs through. The results are DecodeField's, bit for bit.
template <FieldEncoding kEncoding, bool kDivided>
void BeaconStore::DecodeFieldRun(const Block& block, std::size_t n, std::size_t offset,
                                 double divisor, double* out) {
  for (std::size_t i = 0; i < n; ++i) {
    // Never-written frames hold whatever the memory held: they are not read at all.
    if (block.rxTimes[i] == RxTimeTexts::kNoText) {
      out[i] = 0;
      continue;
    }
    const double raw = RawOf<kEncoding>(block.frames[i] + offset);
    out[i] = kDivided ? raw / divisor : raw;
  }
}

template <FieldEncoding kEncoding, bool kDivided>
void BeaconStore::DecodeBlocks(const BeaconField& field, std::size_t count, double* out) const {
  for (std::size_t first = 0; first < count; first += kInitialSlots) {
    DecodeFieldRun<kEncoding, kDivided>(*blocks_[first / kInitialSlots],
                                        std::min<std::size_t>(kInitialSlots, count - first),
                                        field.offset, field.divisor, out + first);
  }
}

// One thread on purpose: a long column is bound by memory, not by arithmetic, so a second
// core decoding half of it gains nothing (bench/README.md).
void BeaconStore::DecodeColumn(int channel, int count, std::vector<double>& values) const {
  count = std::clamp(count, 0, capacity_);
  // Every element is written below: a column decoded into the same vector again costs no
  // pass of zeros over tens of megabytes first.
  values.resize(static_cast<std::size_t>(count));
  const std::size_t field = channel < 0 || channel >= kChannelCount
                                ? kBeaconLayout.size()
                                : kFieldOfSlot[static_cast<std::size_t>(channel)];
  if (field >= kBeaconLayout.size()) {  // slot 64 and channels outside the table: zeros
    std::fill(values.begin(), values.end(), 0.0);
    return;
  }
  const BeaconField& layout = kBeaconLayout[field];
  const auto rows = static_cast<std::size_t>(count);
  double* out = values.data();
  const bool divided = layout.divisor != 1;
  switch (layout.encoding) {
    case FieldEncoding::U8:
      return divided ? DecodeBlocks<FieldEncoding::U8, true>(layout, rows, out)
                     : DecodeBlocks<FieldEncoding::U8, false>(layout, rows, out);
    case FieldEncoding::U16:
      return divided ? DecodeBlocks<FieldEncoding::U16, true>(layout, rows, out)
                     : DecodeBlocks<FieldEncoding::U16, false>(layout, rows, out);
    case FieldEncoding::I16:
      return divided ? DecodeBlocks<FieldEncoding::I16, true>(layout, rows, out)
                     : DecodeBlocks<FieldEncoding::I16, false>(layout, rows, out);
    case FieldEncoding::I32:
      return divided ? DecodeBlocks<FieldEncoding::I32, true>(layout, rows, out)
                     : DecodeBlocks<FieldEncoding::I32, false>(layout, rows, out);
  }
}

// The raw integers' extremes, divided once at the end: the division by a positive number
// keeps their order. A never-written position reads 0.
template <FieldEncoding kEncoding>
BeaconStore::Extremes BeaconStore::RangeBlocks(const BeaconField& field, std::size_t first,
                                               std::size_t end) const {
  std::int32_t low = std::numeric_limits<std::int32_t>::max();
  std::int32_t high = std::numeric_limits<std::int32_t>::min();
  bool unwritten = false;
  for (std::size_t index = first; index < end;) {
    const Block& block = *blocks_[index / kInitialSlots];
    const std::size_t from = index % kInitialSlots;
    const std::size_t to = std::min<std::size_t>(kInitialSlots, from + (end - index));
    for (std::size_t i = from; i < to; ++i) {
      if (block.rxTimes[i] == RxTimeTexts::kNoText) {
        unwritten = true;
        continue;
      }
      const std::int32_t v = RawOf<kEncoding>(block.frames[i] + field.offset);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    index += to - from;
  }
  Extremes extremes;
  if (low <= high) {
    extremes.low = static_cast<double>(low) / field.divisor;  // as DecodeField divides
    extremes.high = static_cast<double>(high) / field.divisor;
  }
  if (unwritten) {
    extremes.low = std::min(extremes.low, 0.0);
    extremes.high = std::max(extremes.high, 0.0);
  }
  return extremes;
}

BeaconStore::Extremes BeaconStore::ChannelRange(int channel, int first, int last) const {
  first = std::max(first, 1);
  last = std::min(last, capacity_);
  if (first > last) return {};
  const std::size_t field = channel < 0 || channel >= kChannelCount
                                ? kBeaconLayout.size()
                                : kFieldOfSlot[static_cast<std::size_t>(channel)];
  if (field >= kBeaconLayout.size()) return Extremes{0, 0};
  const BeaconField& layout = kBeaconLayout[field];
  const auto from = static_cast<std::size_t>(first - 1);
  const auto end = static_cast<std::size_t>(last);
  switch (layout.encoding) {
    case FieldEncoding::U8:
      return RangeBlocks<FieldEncoding::U8>(layout, from, end);
    case FieldEncoding::U16:
      return RangeBlocks<FieldEncoding::U16>(layout, from, end);
    case FieldEncoding::I16:
      return RangeBlocks<FieldEncoding::I16>(layout, from, end);
    case FieldEncoding::I32:
      return RangeBlocks<FieldEncoding::I32>(layout, from, end);
  }
  return {};
}

std::size_t BeaconStore::MemoryBytes() const {
  return sizeof(*this) + blocks_.capacity() * sizeof(blocks_[0]) + slabs_.size() * kSlabBytes +
         supply_->HeldBytes() + rxTimeTexts_.MemoryBytes();
}

}  // namespace kelvor::beacon
