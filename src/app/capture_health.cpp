// The health counts, the batch's sums, and their text and JSON forms.
#include "app/capture_health.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "beacon/beacon_layout.h"
#include "beacon/beacon_store.h"
#include "beacon/reception_time.h"
#include "capture/frame_rules.h"

namespace kelvor {
namespace {

constexpr auto kBeaconBytes = static_cast<std::size_t>(kBeaconFrameLength);

std::uint64_t Load64(const std::uint8_t* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t Rotate(std::uint64_t x, int by) { return x << by | x >> (64 - by); }

// A beacon's 145 bytes in three independent lanes, so that the multiplications overlap;
// the end mix spreads every bit over the low ones the table indexes by.
std::uint64_t HashBeacon(const std::uint8_t* frame) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t a = 0x243F6A8885A308D3ull;
  std::uint64_t b = 0x13198A2E03707344ull;
  std::uint64_t c = 0xA4093822299F31D0ull;
  for (std::size_t i = 0; i + 24 <= kBeaconBytes - 1; i += 24) {
    a = Rotate((a ^ Load64(frame + i)) * kMul, 29);
    b = Rotate((b ^ Load64(frame + i + 8)) * kMul, 29);
    c = Rotate((c ^ Load64(frame + i + 16)) * kMul, 29);
  }
  std::uint64_t h = a ^ Rotate(b, 21) ^ Rotate(c, 42) ^ frame[kBeaconBytes - 1];
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

// Beacons seen in the batch, by their bytes: an open table of (hash tag, store position),
// the bytes themselves compared in the store. A lookup lands at a random place of a table
// far larger than the cache, so each beacon's place is fetched ahead while a few beacons
// before it are settled: the reader then waits on no single miss.
class HealthTally::Duplicates {
 public:
  // A table grown for an earlier batch keeps its size: a batch read again grows it no more.
  void Start(const BeaconStore& store) {
    store_ = &store;
    if (table_.empty()) table_ = Table(kInitialSlots);
    table_.Clear();
    used_ = 0;
    added_ = resolved_ = 0;
    batchCount_ = captureCount_ = 0;
  }
  void StartCapture(int firstPosition) { captureFirst_ = firstPosition; }

  // bytes: the beacon as it came; stored: the store's copy, which stays for the batch. The
  // hash reads the bytes as they came, since a load from a copy just written waits until
  // the copy lands.
  void Add(const std::uint8_t* bytes, const std::uint8_t* stored, int position) {
    const std::uint64_t hash = HashBeacon(bytes);
    __builtin_prefetch(&table_[hash & (table_.size() - 1)]);
    if (added_ - resolved_ == kDepth) Resolve(ring_[resolved_++ % kDepth]);
    ring_[added_++ % kDepth] = {hash, stored, position};
  }

  // Settles the beacons still waiting; returns the capture's count and starts a new one.
  std::uint64_t EndCapture() {
    while (resolved_ < added_) Resolve(ring_[resolved_++ % kDepth]);
    const std::uint64_t count = captureCount_;
    captureCount_ = 0;
    return count;
  }
  std::uint64_t BatchCount() const { return batchCount_; }

 private:
  static constexpr std::size_t kInitialSlots = std::size_t{1} << 16;
  static constexpr std::uint64_t kDepth = 16;
  struct Waiting {
    std::uint64_t hash;
    const std::uint8_t* frame;
    int position;
  };

  static std::uint64_t Entry(std::uint64_t hash, int position) {
    return (hash >> 32) << 32 | static_cast<std::uint32_t>(position);
  }
  static int PositionOf(std::uint64_t entry) { return static_cast<int>(entry & 0xFFFFFFFFu); }

  void Resolve(const Waiting& beacon) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = beacon.hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t entry = table_[at];
      if (entry == 0) {
        table_[at] = Entry(beacon.hash, beacon.position);
        if (++used_ * 2 > table_.size()) Grow();
        return;
      }
      if (entry >> 32 != beacon.hash >> 32) continue;
      const std::uint8_t* earlier = store_->FrameAt(PositionOf(entry));
      if (earlier == nullptr || std::memcmp(earlier, beacon.frame, kBeaconBytes) != 0) continue;
      ++batchCount_;
      if (PositionOf(entry) >= captureFirst_) ++captureCount_;
      // The latest copy stands for the bytes, so a later capture's copy is told apart.
      table_[at] = Entry(beacon.hash, beacon.position);
      return;
    }
  }

  void Grow() {
    Table old(table_.size() * 4);
    std::swap(old, table_);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = 0; i < old.size(); ++i) {
      const std::uint64_t entry = old[i];
      if (entry == 0) continue;
      const std::uint64_t hash = HashBeacon(store_->FrameAt(PositionOf(entry)));
      std::size_t at = hash & mask;
      while (table_[at] != 0) at = (at + 1) & mask;
      table_[at] = entry;
    }
  }

  // Slots in memory the kernel may back with huge pages: every lookup lands somewhere else
  // in tens of megabytes, and with small pages each would also miss the TLB.
  class Table {
   public:
    Table() = default;
    explicit Table(std::size_t slots) : size_(slots) {
      const std::size_t bytes = std::max(slots * sizeof(std::uint64_t), kHugePage);
      void* memory = std::aligned_alloc(kHugePage, bytes);
      if (memory == nullptr) throw std::bad_alloc();
      ::madvise(memory, bytes, MADV_HUGEPAGE);
      slots_.reset(static_cast<std::uint64_t*>(memory));
      Clear();
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    void Clear() { std::memset(slots_.get(), 0, size_ * sizeof(std::uint64_t)); }
    std::uint64_t& operator[](std::size_t i) { return slots_[i]; }

   private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    struct Free {
      void operator()(std::uint64_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint64_t[], Free> slots_;
    std::size_t size_ = 0;
  };

  const BeaconStore* store_ = nullptr;
  Table table_;
  std::size_t used_ = 0;
  Waiting ring_[kDepth] = {};
  std::uint64_t added_ = 0;
  std::uint64_t resolved_ = 0;
  int captureFirst_ = 1;
  std::uint64_t batchCount_ = 0;
  std::uint64_t captureCount_ = 0;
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

HealthTally::HealthTally() : duplicates_(std::make_unique<Duplicates>()) {}
HealthTally::~HealthTally() = default;

void HealthTally::StartBatch(const BeaconStore& store) {
  store_ = &store;
  batch_ = {};
  batch_.total.name = "batch";
  batch_.total.captures = 0;
  batchTimeSeen_ = false;
  duplicates_->Start(store);
}

void HealthTally::StartCapture(const std::string& name) {
  current_ = {};
  current_.name = name;
  previousTimeMs_.reset();
  timeSeen_ = false;
  lastFrameLength_ = 0;
  shortOthers_.fill(0);
  duplicates_->StartCapture(store_ != nullptr ? store_->BeaconCount() + 1 : 1);
}

void HealthTally::CountTime(std::string_view text) {
  timeSeen_ = true;
  const std::optional<ReceptionTime> time = ParseReceptionTime(text);
  if (!time) return;
  if (!current_.firstTimeMs) current_.firstTimeMs = time->ms;
  current_.lastTimeMs = time->ms;
  if (previousTimeMs_) {
    const std::int64_t gap = time->ms - *previousTimeMs_;
    current_.longestGapMs = std::max(current_.longestGapMs, gap);
    // A time far behind the one before starts a pass as well: the station's clock or the
    // order of its files jumped.
    if (gap > kPassGapMs || gap < -kPassGapMs) ++current_.passes;
  } else {
    current_.passes = 1;
  }
  previousTimeMs_ = time->ms;
}

void HealthTally::CountFrame(std::span<const std::uint8_t> frame, FrameKind kind,
                             std::string_view timeText, int position) {
  const std::size_t length = frame.size();
  const bool beacon = length == kBeaconBytes;
  ++current_.frames;
  lastFrameLength_ = length;
  switch (kind) {
    case FrameKind::kTime:
      ++current_.timeFrames;
      CountTime(timeText);
      break;
    case FrameKind::kPeerTimestampTime:
      ++current_.peerTimestampFrames;
      CountTime(timeText);
      break;
    case FrameKind::kPeerTimestamp:
      ++current_.peerTimestampFrames;
      break;
    case FrameKind::kOther:
      if (beacon) break;
      if (length < shortOthers_.size()) {
        ++shortOthers_[length];
      } else {
        ++current_.otherFrames[length];
      }
      break;
  }
  if (!beacon) return;
  ++current_.beacons;
  if (!timeSeen_) ++current_.beaconsBeforeFirstTime;
  if (position > 0 && store_ != nullptr) {
    if (const std::uint8_t* stored = store_->FrameAt(position)) {
      duplicates_->Add(frame.data(), stored, position);
    }
  }
}

void HealthTally::EndCapture(const FileReadResult& result) {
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
  current_.duplicateBeacons = duplicates_->EndCapture();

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
  total.duplicateBeacons = duplicates_->BatchCount();
  // Until a capture met a time, none of the batch's beacons had one of this batch.
  if (!batchTimeSeen_) total.beaconsBeforeFirstTime += current_.beaconsBeforeFirstTime;
  batchTimeSeen_ = batchTimeSeen_ || timeSeen_;
  // The batch's times run on from one capture into the next.
  if (current_.firstTimeMs) {
    if (total.lastTimeMs) {
      const std::int64_t gap = *current_.firstTimeMs - *total.lastTimeMs;
      total.longestGapMs = std::max(total.longestGapMs, gap);
      const bool joined = gap <= kPassGapMs && gap >= -kPassGapMs;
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

// ---- text and JSON ----

namespace {

constexpr std::size_t kShownLengths = 5;

std::string Number(std::uint64_t n) { return std::to_string(n); }

std::string TimeText(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  if (ms % 1000 < 0) --seconds;
  return UtcTimeText(seconds);
}

// "1:12:21", with whole days before it: "2 d 3:04:05".
std::string DurationText(std::int64_t ms) {
  const std::int64_t seconds = ms / 1000;
  char text[64];
  const std::int64_t days = seconds / 86400;
  const int length = std::snprintf(
      text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600 % 24),
      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  const std::string clock(text, static_cast<std::size_t>(length));
  return days > 0 ? std::to_string(days) + " d " + clock : clock;
}

std::string OtherLengthsText(const CaptureHealth& health) {
  const auto common = health.CommonOtherLengths(kShownLengths);
  if (common.empty()) return "none";
  std::string text;
  for (const auto& [length, count] : common) {
    if (!text.empty()) text += ", ";
    text += Number(count) + " of " + Number(length) + " bytes";
  }
  if (health.otherFrames.size() > common.size()) {
    text += " (" + Number(health.otherFrames.size() - common.size()) + " more lengths)";
  }
  return text;
}

void AppendBlock(std::string& out, const CaptureHealth& h, bool batch) {
  out += batch ? "batch of " + std::to_string(h.captures) +
                     (h.captures == 1 ? " capture" : " captures")
               : h.name;
  out += "\n";
  if (!h.error.empty()) out += "  error: " + h.error + "\n";
  out += "  bytes: " + Number(h.bytes) + "\n";
  out += "  frames: " + Number(h.frames) + " (beacons " + Number(h.beacons) + ", time frames " +
         Number(h.timeFrames) + ", peer timestamps " + Number(h.peerTimestampFrames) + ", other " +
         Number(h.OtherFrameCount()) + ")\n";
  out += "  other frames by length: " + OtherLengthsText(h) + "\n";
  out += "  bytes outside any frame: " + Number(h.bytesOutsideFrames) + "\n";
  if (batch) {
    out += "  frames cut off by the end of a file: " + Number(h.cutFrames) + "\n";
  } else {
    out += "  frame cut off by the end of the file: " +
           (h.cutFrames != 0 ? Number(h.cutFrameLength) + " bytes" : std::string("none")) + "\n";
  }
  out += "  duplicate beacons: " + Number(h.duplicateBeacons) + "\n";
  out += "  beacons before the first reception time: " + Number(h.beaconsBeforeFirstTime) + "\n";
  if (h.firstTimeMs) {
    out += "  reception times: " + TimeText(*h.firstTimeMs) + " to " + TimeText(*h.lastTimeMs) +
           " UTC\n";
    out += "  passes: " + Number(h.passes) + ", longest gap " + DurationText(h.longestGapMs) + "\n";
  } else {
    out += "  reception times: none\n";
  }
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonTime(const std::optional<std::int64_t>& ms) {
  if (!ms) return "null";
  return JsonString(IsoUtcText({*ms, *ms % 1000 != 0}));
}

std::string JsonObject(const CaptureHealth& h, bool batch, const std::string& indent) {
  const std::string in = indent + "  ";
  std::string out = "{\n";
  const auto field = [&](const std::string& name, const std::string& value, bool last = false) {
    out += in + JsonString(name) + ": " + value + (last ? "\n" : ",\n");
  };
  if (batch) {
    field("captures", std::to_string(h.captures));
  } else {
    field("path", JsonString(h.name));
  }
  field("error", h.error.empty() ? "null" : JsonString(h.error));
  field("bytes", Number(h.bytes));
  field("frames", Number(h.frames));
  field("beacons", Number(h.beacons));
  field("time_frames", Number(h.timeFrames));
  field("peer_timestamp_frames", Number(h.peerTimestampFrames));
  field("other_frames", Number(h.OtherFrameCount()));
  std::string lengths = "[";
  for (const auto& [length, count] : h.CommonOtherLengths(kShownLengths)) {
    if (lengths.size() > 1) lengths += ", ";
    lengths += "{\"length\": " + Number(length) + ", \"count\": " + Number(count) + "}";
  }
  field("other_frame_lengths", lengths + "]");
  field("bytes_outside_frames", Number(h.bytesOutsideFrames));
  if (batch) {
    field("cut_frames", Number(h.cutFrames));
  } else {
    field("cut_frame_length", h.cutFrames != 0 ? Number(h.cutFrameLength) : "null");
  }
  field("duplicate_beacons", Number(h.duplicateBeacons));
  field("beacons_before_first_time", Number(h.beaconsBeforeFirstTime));
  field("first_time_utc", JsonTime(h.firstTimeMs));
  field("last_time_utc", JsonTime(h.lastTimeMs));
  field("passes", Number(h.passes));
  field("longest_gap_seconds", std::to_string(h.longestGapMs / 1000), true);
  return out + indent + "}";
}

}  // namespace

std::string HealthText(const BatchHealth& health) {
  std::string out;
  for (const CaptureHealth& capture : health.captures) {
    AppendBlock(out, capture, false);
    out += "\n";
  }
  AppendBlock(out, health.total, true);
  return out;
}

std::string HealthJson(const BatchHealth& health) {
  std::string out = "{\n  \"captures\": [";
  for (std::size_t i = 0; i < health.captures.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    out += JsonObject(health.captures[i], false, "    ");
  }
  out += health.captures.empty() ? "],\n" : "\n  ],\n";
  out += "  \"batch\": " + JsonObject(health.total, true, "  ") + "\n}\n";
  return out;
}

}  // namespace kelvor
