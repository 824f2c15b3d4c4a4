// The health counts and the batch's sums.
#include "health/capture_health.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "beacon/beacon_layout.h"
#include "beacon/beacon_store.h"
#include "beacon/reception_time.h"
#include "capture/frame_rules.h"

namespace kelvor::health {
namespace {

constexpr auto kBeaconBytes = static_cast<std::size_t>(beacon::kBeaconFrameLength);

}  // namespace

std::uint64_t HashBeaconBytes(const std::uint8_t* frame) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(frame), kBeaconBytes));
}

// Beacons of the batch, by their bytes, taken from the store when the counts are asked for.
// Each capture's beacons go by hash into 256 lists, each list then settles against the
// batch's table for it, and bytes are compared only where tags are equal, so the counts
// stay exact. A table that small stays in the cache: one table over the whole batch missed
// on nearly every beacon.
class HealthTally::Duplicates {
 public:
  explicit Duplicates(BeaconHash hash) : hash_(hash) {}

  void Start(const beacon::BeaconStore& store) {
    store_ = &store;
    batchCount_ = 0;
    Release();
  }
  // The tables can run to tens of megabytes: they are given back once the counts are out.
  void Release() {
    for (Part& part : parts_) part = Part();
  }
  void StartCapture(int firstPosition) { captureFirst_ = firstPosition; }

  void Add(const std::uint8_t* bytes, int position) {
    const std::uint64_t hash = hash_(bytes);
    parts_[hash >> 56].waiting.push_back(Entry(hash, position));
  }

  // Settles the capture's beacons; returns the capture's count.
  std::uint64_t EndCapture() {
    std::uint64_t count = 0;
    for (Part& part : parts_) {
      for (const std::uint64_t beacon : part.waiting) count += Settle(part, beacon);
      part.waiting.clear();
    }
    return count;
  }
  std::uint64_t BatchCount() const { return batchCount_; }

 private:
  static constexpr std::size_t kFirstSlots = 64;

  struct Part {
    std::vector<std::uint64_t> waiting;  // the current capture's, in reading order
    std::vector<std::uint64_t> slots;    // open addressing by tag; 0 is empty
    std::size_t used = 0;
  };

  static std::uint64_t Entry(std::uint64_t hash, int position) {
    return (hash >> 32) << 32 | static_cast<std::uint32_t>(position);
  }
  static std::uint32_t Tag(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); }
  static int PositionOf(std::uint64_t entry) { return static_cast<int>(entry & 0xFFFFFFFFu); }

  bool SameBytes(std::uint64_t a, std::uint64_t b) const {
    const std::uint8_t* x = store_->FrameAt(PositionOf(a));
    const std::uint8_t* y = store_->FrameAt(PositionOf(b));
    return x != nullptr && y != nullptr && std::memcmp(x, y, kBeaconBytes) == 0;
  }

  // 1 when the beacon repeats one of its own capture's; any repeat counts for the batch.
  std::uint64_t Settle(Part& part, std::uint64_t beacon) {
    if (part.slots.empty()) part.slots.assign(kFirstSlots, 0);
    const std::size_t mask = part.slots.size() - 1;
    for (std::size_t at = Tag(beacon) & mask;; at = (at + 1) & mask) {
      std::uint64_t& slot = part.slots[at];
      if (slot == 0) {
        slot = beacon;
        if (++part.used * 10 > part.slots.size() * 7) Grow(part);
        return 0;
      }
      if (Tag(slot) != Tag(beacon) || !SameBytes(slot, beacon)) continue;
      ++batchCount_;
      const bool sameCapture = PositionOf(slot) >= captureFirst_;
      // The latest copy stands for the bytes, so a later capture's copy is told apart.
      slot = beacon;
      return sameCapture ? 1 : 0;
    }
  }

  static void Grow(Part& part) {
    std::vector<std::uint64_t> old(part.slots.size() * 2, 0);
    old.swap(part.slots);
    const std::size_t mask = part.slots.size() - 1;
    for (const std::uint64_t entry : old) {
      if (entry == 0) continue;
      std::size_t at = Tag(entry) & mask;
      while (part.slots[at] != 0) at = (at + 1) & mask;
      part.slots[at] = entry;
    }
  }

  BeaconHash hash_;
  const beacon::BeaconStore* store_ = nullptr;
  std::array<Part, 256> parts_;
  int captureFirst_ = 1;
  std::uint64_t batchCount_ = 0;
};

std::uint64_t CaptureHealth::OtherFrameCount() const {
  std::uint64_t count = 0;
  for (const auto& [length, n] : otherFrames) count += n;
  return count;
}

std::vector<std::pair<std::size_t, std::uint64_t>> CaptureHealth::CommonOtherLengths(
    std::size_t most) const {
  std::vector<std::pair<std::size_t, std::uint64_t>> lengths(otherFrames.begin(),
                                                             otherFrames.end());
  std::stable_sort(lengths.begin(), lengths.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (lengths.size() > most) lengths.resize(most);
  return lengths;
}

HealthTally::HealthTally(BeaconHash hash) : duplicates_(std::make_unique<Duplicates>(hash)) {}
HealthTally::~HealthTally() = default;

void HealthTally::StartBatch(const beacon::BeaconStore& store) {
  store_ = &store;
  batch_ = {};
  batch_.total.name = "batch";
  batch_.total.captures = 0;
  batchTimeSeen_ = false;
  duplicates_->Start(store);
  storeBatch_ = store.Batch();
  firstPositions_.clear();
  lastPositions_.clear();
  settledCaptures_ = 0;
}

void HealthTally::StartCapture(const std::string& name) {
  current_ = {};
  current_.name = name;
  timeSeen_ = false;
  lastFrameLength_ = 0;
  shortOthers_.fill(0);
  firstPosition_ = store_ != nullptr ? store_->BeaconCount() + 1 : 1;
}

void HealthTally::CountTime(std::string_view text) {
  timeSeen_ = true;
  // A recording has a time before every beacon, nearly all of one day: the date's days are
  // kept from the last full reading and only the time of day is read again, which took the
  // full reading's place as most of the health's cost.
  std::int64_t ms = 0;
  constexpr std::size_t kDate = sizeof day_;
  // memcmp of a fixed length, tested for equality only, compiles to two loads.
  if (text.size() >= 19 && dayKnown_ && std::memcmp(text.data(), day_, kDate) == 0 &&
      (text[10] == ' ' || text[10] == 'T')) {
    const std::int64_t ofDay = beacon::TimeOfDayMs(text);
    if (ofDay < 0) return;
    ms = dayMs_ + ofDay;
  } else if (const std::optional<beacon::ReceptionTime> time = beacon::ParseReceptionTime(text)) {
    ms = time->ms;
    std::memcpy(day_, text.data(), kDate);
    dayMs_ = ms - beacon::TimeOfDayMs(text);
    dayKnown_ = true;
  } else {
    return;
  }
  if (current_.lastTimeMs) {
    const std::int64_t gap = ms - *current_.lastTimeMs;
    current_.longestGapMs = std::max(current_.longestGapMs, gap);
    // A time far behind the one before starts a pass as well: the station's clock or the
    // order of its files jumped.
    if (gap > platform::kPassGapMs || gap < -platform::kPassGapMs) ++current_.passes;
  } else {
    current_.firstTimeMs = ms;
    current_.passes = 1;
  }
  current_.lastTimeMs = ms;
}

void HealthTally::CountPeerOrOtherFrame(std::size_t length, FrameKind kind,
                                        std::string_view timeText) {
  switch (kind) {
    case FrameKind::kPeerTimestampTime:
      ++current_.peerTimestampFrames;
      CountTime(timeText);
      break;
    case FrameKind::kPeerTimestamp:
      ++current_.peerTimestampFrames;
      break;
    case FrameKind::kOther:
      if (length < shortOthers_.size()) {
        ++shortOthers_[length];
      } else {
        ++current_.otherFrames[length];
      }
      break;
    case FrameKind::kTime:  // counted inline
      break;
  }
}

void HealthTally::EndCapture(const capture::FileReadResult& result) {
  current_.bytes = result.bytes;
  current_.bytesOutsideFrames = result.bytesOutsideFrames;
  if (result.cutFrame) {
    current_.cutFrames = 1;
    current_.cutFrameLength = lastFrameLength_;
  }
  current_.error =
      result.opened || result.error.empty() ? result.error : "cannot open: " + result.error;
  for (std::size_t length = 0; length < shortOthers_.size(); ++length) {
    if (shortOthers_[length] != 0) current_.otherFrames[length] += shortOthers_[length];
  }
  firstPositions_.push_back(firstPosition_);
  lastPositions_.push_back(store_ != nullptr ? store_->BeaconCount() : 0);

  CaptureHealth& total = batch_.total;
  ++total.captures;
  total.bytes += current_.bytes;
  total.frames += current_.frames;
  total.beacons += current_.beacons;
  total.timeFrames += current_.timeFrames;
  total.peerTimestampFrames += current_.peerTimestampFrames;
  for (const auto& [length, n] : current_.otherFrames) total.otherFrames[length] += n;
  total.bytesOutsideFrames += current_.bytesOutsideFrames;
  if (current_.cutFrames != 0) {
    total.cutFrames += current_.cutFrames;
    total.cutFrameLength = current_.cutFrameLength;
  }
  // Until a capture met a time, none of the batch's beacons had one of this batch.
  if (!batchTimeSeen_) total.beaconsBeforeFirstTime += current_.beaconsBeforeFirstTime;
  batchTimeSeen_ = batchTimeSeen_ || timeSeen_;
  // The batch's times run on from one capture into the next.
  if (current_.firstTimeMs) {
    if (total.lastTimeMs) {
      const std::int64_t gap = *current_.firstTimeMs - *total.lastTimeMs;
      total.longestGapMs = std::max(total.longestGapMs, gap);
      const bool joined = gap <= platform::kPassGapMs && gap >= -platform::kPassGapMs;
      total.passes += current_.passes - (joined ? 1 : 0);
    } else {
      total.firstTimeMs = current_.firstTimeMs;
      total.passes = current_.passes;
    }
    total.lastTimeMs = current_.lastTimeMs;
  }
  total.longestGapMs = std::max(total.longestGapMs, current_.longestGapMs);
  if (total.error.empty() && !current_.error.empty())
    total.error = current_.name + ": " + current_.error;
  batch_.captures.push_back(std::move(current_));
  current_ = {};
}

const BatchHealth& HealthTally::Result() const {
  if (store_ == nullptr || settledCaptures_ == batch_.captures.size()) return batch_;
  // Counted from the store the reader filled, so they are still the reader's own; a store
  // emptied since holds other beacons, and the earlier batch's repeats stay uncounted.
  if (store_->Batch() != storeBatch_) return batch_;
  // The whole batch each time: the tables are given back in between, and asking while a
  // batch is still read is rare.
  duplicates_->Start(*store_);
  for (std::size_t i = 0; i < batch_.captures.size(); ++i) {
    duplicates_->StartCapture(firstPositions_[i]);
    for (int position = firstPositions_[i]; position <= lastPositions_[i]; ++position) {
      if (const std::uint8_t* frame = store_->FrameAt(position)) duplicates_->Add(frame, position);
    }
    batch_.captures[i].duplicateBeacons = duplicates_->EndCapture();
  }
  batch_.total.duplicateBeacons = duplicates_->BatchCount();
  duplicates_->Release();
  settledCaptures_ = batch_.captures.size();
  return batch_;
}

}  // namespace kelvor::health
