// The health counts, the batch's sums, and their text and JSON forms.
#include "app/capture_health.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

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

// "HH:MM:SS" with its optional fraction from the twelfth character on, read as
// ParseReceptionTime reads it; -1 when it does not read. text has at least 19 characters.
// The eight characters are tested and read as one word: a recording has a time frame before
// every beacon, and this is most of what the health costs it.
std::int64_t TimeOfDayMs(std::string_view text) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + 11, sizeof word);        // byte i is character 11 + i
  constexpr std::uint64_t kDigits = 0xFFFF00FFFF00FFFFull;  // H H : M M : S S
  constexpr std::uint64_t kZeros = 0x3030303030303030ull & kDigits;
  constexpr std::uint64_t kColons = 0x00003A00003A0000ull;
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  // A digit is 0x30..0x39: its high half is 3 before and after adding 6. A byte that could
  // carry into the next already fails the first test.
  const bool form = (word & kDigits & kHigh) == kZeros &&
                    ((word + 0x0606060606060606ull) & kDigits & kHigh) == kZeros &&
                    (word & ~kDigits) == kColons;
  if (!form) return -1;
  const std::uint64_t d = word - 0x3030303030303030ull;
  const auto at = [d](int i) { return static_cast<unsigned>(d >> (8 * i) & 0xFF); };
  const unsigned hour = at(0) * 10 + at(1);
  const unsigned minute = at(3) * 10 + at(4);
  const unsigned second = at(6) * 10 + at(7);
  if (hour > 23 || minute > 59 || second > 59) return -1;
  std::int64_t ms = ((hour * 60 + minute) * 60 + second) * std::int64_t{1000};
  if (text.size() > 20 && text[19] == '.') {
    // A character below '0' wraps round to a large value, so one test tells digits apart.
    const auto digit = [&](std::size_t i) { return static_cast<unsigned>(text[i] - '0'); };
    unsigned scale = 100;
    for (std::size_t i = 20; i < text.size() && i < 23 && digit(i) <= 9; ++i, scale /= 10) {
      ms += digit(i) * scale;
    }
  }
  return ms;
}

}  // namespace

__extension__ using Wide = unsigned __int128;

// Each 16 bytes of a beacon folded by one wide multiplication, all of them independent so
// that they overlap; the block's own key keeps blocks that trade places apart.
std::uint64_t HashBeaconBytes(const std::uint8_t* frame) {
  constexpr std::uint64_t kKey = 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t kStep = 0xA0761D6478BD642Full;
  std::uint64_t h = 0xE7037ED1A0B428DBull ^ frame[kBeaconBytes - 1];
  std::uint64_t key = kKey;
  for (std::size_t i = 0; i + 16 <= kBeaconBytes; i += 16, key += kStep) {
    const Wide product =
        static_cast<Wide>(Load64(frame + i) ^ key) * (Load64(frame + i + 8) ^ ~key);
    h ^= static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// Beacons of the batch, by their bytes, taken from the store when the counts are asked for.
// Each capture's beacons go by hash into 256 lists, each list then settles against the
// batch's table for it, and bytes are compared only where tags are equal, so the counts
// stay exact. A table that small stays in the cache: one table over the whole batch missed
// on nearly every beacon.
class HealthTally::Duplicates {
 public:
  explicit Duplicates(BeaconHash hash) : hash_(hash) {}

  void Start(const BeaconStore& store) {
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
  const BeaconStore* store_ = nullptr;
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

void HealthTally::StartBatch(const BeaconStore& store) {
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
    const std::int64_t ofDay = TimeOfDayMs(text);
    if (ofDay < 0) return;
    ms = dayMs_ + ofDay;
  } else if (const std::optional<ReceptionTime> time = ParseReceptionTime(text)) {
    ms = time->ms;
    std::memcpy(day_, text.data(), kDate);
    dayMs_ = ms - TimeOfDayMs(text);
    dayKnown_ = true;
  } else {
    return;
  }
  if (current_.lastTimeMs) {
    const std::int64_t gap = ms - *current_.lastTimeMs;
    current_.longestGapMs = std::max(current_.longestGapMs, gap);
    // A time far behind the one before starts a pass as well: the station's clock or the
    // order of its files jumped.
    if (gap > kPassGapMs || gap < -kPassGapMs) ++current_.passes;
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
