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
std::int64_t TimeOfDayMs(std::string_view text) {
  // A character below '0' wraps round to a large value, so one test tells digits apart.
  const auto digit = [&](std::size_t i) { return static_cast<unsigned>(text[i] - '0'); };
  for (const std::size_t i : {11, 12, 14, 15, 17, 18}) {
    if (digit(i) > 9) return -1;
  }
  if (text[13] != ':' || text[16] != ':') return -1;
  const unsigned hour = digit(11) * 10 + digit(12);
  const unsigned minute = digit(14) * 10 + digit(15);
  const unsigned second = digit(17) * 10 + digit(18);
  if (hour > 23 || minute > 59 || second > 59) return -1;
  std::int64_t ms = ((hour * 60 + minute) * 60 + second) * std::int64_t{1000};
  if (text.size() > 20 && text[19] == '.' && digit(20) <= 9) {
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

// Beacons seen in the batch, by their bytes. The pass only appends a hash tag and the store
// position of each beacon; the end of a capture sorts them by tag and compares the bytes in
// the store only where tags are equal, so the counts stay exact. A table looked up beacon by
// beacon missed the cache on nearly every beacon and cost the reader more than half again.
class HealthTally::Duplicates {
 public:
  explicit Duplicates(BeaconHash hash) : hash_(hash) {}

  void Start(const BeaconStore& store) {
    store_ = &store;
    batchCount_ = 0;
    // What an earlier batch grew is given back: a batch's lists can run to tens of megabytes.
    std::vector<std::uint64_t>().swap(entries_);
    std::vector<std::uint64_t>().swap(scratch_);
    std::vector<std::uint64_t>().swap(batch_);
  }

  void Add(const std::uint8_t* bytes, int position) {
    entries_.push_back(Entry(hash_(bytes), position));
  }

  // Counts the capture's repeats, adds its distinct beacons to the batch's and returns the
  // capture's count.
  std::uint64_t EndCapture() {
    SortByTag(entries_);
    const std::uint64_t captureCount = KeepDistinct(entries_);
    batchCount_ += captureCount + MergeIntoBatch(entries_);
    entries_.clear();
    return captureCount;
  }
  std::uint64_t BatchCount() const { return batchCount_; }

 private:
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
  bool SameAsAny(std::uint64_t entry, const std::uint64_t* from, const std::uint64_t* to) const {
    for (; from != to; ++from) {
      if (SameBytes(*from, entry)) return true;
    }
    return false;
  }

  // By the tag alone, least significant digit first: a few passes over the list beat a
  // comparison sort several times over.
  void SortByTag(std::vector<std::uint64_t>& entries) {
    const std::size_t n = entries.size();
    if (n < 256) {
      std::sort(entries.begin(), entries.end(),
                [](std::uint64_t a, std::uint64_t b) { return Tag(a) < Tag(b); });
      return;
    }
    scratch_.resize(n);
    // Eight-bit digits: with more buckets than the first-level TLB and cache hold lines
    // for, every scattered store missed, and four passes beat three.
    constexpr int kDigitBits = 8;
    constexpr int kPasses = 4;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    // All the digits' counts in one read of the list.
    std::array<std::array<std::size_t, kBuckets>, kPasses> starts{};
    for (const std::uint64_t entry : entries) {
      for (int pass = 0; pass < kPasses; ++pass) {
        ++starts[pass][(entry >> (32 + pass * kDigitBits)) & (kBuckets - 1)];
      }
    }
    std::uint64_t* from = entries.data();
    std::uint64_t* to = scratch_.data();
    for (int pass = 0; pass < kPasses; ++pass) {
      std::array<std::size_t, kBuckets>& start = starts[pass];
      std::size_t sum = 0;
      for (std::size_t& s : start) sum += std::exchange(s, sum);
      const int shift = 32 + pass * kDigitBits;
      for (std::size_t i = 0; i < n; ++i) {
        to[start[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
      }
      std::swap(from, to);
    }
    if (from != entries.data()) entries.swap(scratch_);
  }

  // Leaves one entry per distinct beacon, still in tag order; returns how many went.
  std::uint64_t KeepDistinct(std::vector<std::uint64_t>& entries) const {
    std::uint64_t repeats = 0;
    std::size_t kept = 0;
    const std::size_t n = entries.size();
    std::uint64_t* e = entries.data();
    for (std::size_t i = 0; i < n;) {
      std::size_t end = i + 1;
      while (end < n && Tag(e[end]) == Tag(e[i])) ++end;
      const std::size_t runKept = kept;
      for (std::size_t k = i; k < end; ++k) {
        if (k > i && SameAsAny(e[k], e + runKept, e + kept)) {
          ++repeats;
        } else {
          e[kept++] = e[k];
        }
      }
      i = end;
    }
    entries.resize(kept);
    return repeats;
  }

  // Merges a capture's distinct beacons into the batch's; returns how many the batch had.
  std::uint64_t MergeIntoBatch(std::vector<std::uint64_t>& capture) {
    if (batch_.empty()) {
      batch_.swap(capture);
      return 0;
    }
    std::uint64_t repeats = 0;
    scratch_.clear();
    scratch_.reserve(batch_.size() + capture.size());
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < batch_.size() && j < capture.size()) {
      const std::uint32_t a = Tag(batch_[i]);
      const std::uint32_t b = Tag(capture[j]);
      if (a < b) {
        scratch_.push_back(batch_[i++]);
      } else if (b < a) {
        scratch_.push_back(capture[j++]);
      } else {
        std::size_t runEnd = i;
        while (runEnd < batch_.size() && Tag(batch_[runEnd]) == a) ++runEnd;
        scratch_.insert(scratch_.end(), batch_.begin() + static_cast<std::ptrdiff_t>(i),
                        batch_.begin() + static_cast<std::ptrdiff_t>(runEnd));
        for (; j < capture.size() && Tag(capture[j]) == a; ++j) {
          if (SameAsAny(capture[j], batch_.data() + i, batch_.data() + runEnd)) {
            ++repeats;
          } else {
            scratch_.push_back(capture[j]);
          }
        }
        i = runEnd;
      }
    }
    scratch_.insert(scratch_.end(), batch_.begin() + static_cast<std::ptrdiff_t>(i), batch_.end());
    scratch_.insert(scratch_.end(), capture.begin() + static_cast<std::ptrdiff_t>(j),
                    capture.end());
    batch_.swap(scratch_);
    return repeats;
  }

  BeaconHash hash_;
  const BeaconStore* store_ = nullptr;
  std::vector<std::uint64_t> entries_;  // the current capture's beacons
  std::vector<std::uint64_t> scratch_;
  std::vector<std::uint64_t> batch_;  // one per distinct beacon of the batch's earlier captures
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
}

void HealthTally::StartCapture(const std::string& name) {
  current_ = {};
  current_.name = name;
  previousTimeMs_.reset();
  timeSeen_ = false;
  lastFrameLength_ = 0;
  shortOthers_.fill(0);
}

void HealthTally::CountTime(std::string_view text) {
  timeSeen_ = true;
  // A recording has a time before every beacon, nearly all of one day: the date's days are
  // kept from the last full reading and only the time of day is read again, which took the
  // full reading's place as most of the health's cost.
  std::int64_t ms = 0;
  constexpr std::size_t kDate = sizeof day_;
  if (text.size() >= 19 && dayKnown_ &&
      text.compare(0, kDate, std::string_view(day_, kDate)) == 0 &&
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
  if (!current_.firstTimeMs) current_.firstTimeMs = ms;
  current_.lastTimeMs = ms;
  if (previousTimeMs_) {
    const std::int64_t gap = ms - *previousTimeMs_;
    current_.longestGapMs = std::max(current_.longestGapMs, gap);
    // A time far behind the one before starts a pass as well: the station's clock or the
    // order of its files jumped.
    if (gap > kPassGapMs || gap < -kPassGapMs) ++current_.passes;
  } else {
    current_.passes = 1;
  }
  previousTimeMs_ = ms;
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
  if (position > 0 && store_ != nullptr) duplicates_->Add(frame.data(), position);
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
