// The extremes index: one pass over the frames for all channels at once (a channel at a
// time would read every frame 66 times), whole groups merged at query time.
#include "beacon/channel_extremes.h"

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "beacon/beacon_decoder.h"
#include "beacon/beacon_store.h"

namespace kelvor {
namespace {

constexpr std::size_t kFields = kBeaconLayout.size();

// The field's integer before the division.
template <std::size_t kField>
std::int32_t RawField(const std::uint8_t* frame) {
  constexpr BeaconField field = kBeaconLayout[kField];
  const std::uint8_t* at = frame + field.offset;
  if constexpr (field.encoding == FieldEncoding::U8) {
    return at[0];
  } else if constexpr (field.encoding == FieldEncoding::U16) {
    return static_cast<std::int32_t>(LittleEndian(at, 2));
  } else if constexpr (field.encoding == FieldEncoding::I16) {
    return static_cast<std::int16_t>(LittleEndian(at, 2));
  } else {
    return static_cast<std::int32_t>(LittleEndian(at, 4));
  }
}

// One field over a group's frames, then the next: the extremes stay in registers and the
// group's frames (36 KB) in the first-level cache, where a frame at a time would keep 132
// running extremes in memory. Unrolled over the fields at compile time.
template <std::size_t... kField>
void AddGroup(const std::uint8_t* const* frames, std::size_t count, std::int32_t* low,
              std::int32_t* high, std::index_sequence<kField...>) {
  const auto field = [&]<std::size_t kF>(std::integral_constant<std::size_t, kF>) {
    std::int32_t lo = std::numeric_limits<std::int32_t>::max();
    std::int32_t hi = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < count; ++i) {
      const std::int32_t v = RawField<kF>(frames[i]);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    low[kF] = lo;
    high[kF] = hi;
  };
  (field(std::integral_constant<std::size_t, kField>{}), ...);
}

// The raw integers keep their order through the division by a positive number, so the
// extremes of the integers, divided, are the extremes of the values.
double Scaled(std::int32_t raw, const BeaconField& field) {
  return static_cast<double>(raw) / field.divisor;  // as DecodeField divides
}

}  // namespace

void ChannelExtremes::Update(const BeaconStore& store) {
  const int count = store.BeaconCount();
  // Each Append adds one to the generation and to the count, a Reset one to the generation
  // only: the two grew alike exactly when nothing but appends happened.
  const bool appendsOnly =
      store_ == &store && count >= rows_ &&
      store.Generation() - generation_ == static_cast<std::uint64_t>(count - rows_);
  if (appendsOnly && count == rows_) return;
  const int from = appendsOnly ? rows_ : 0;
  // Marked empty first: a failed allocation must not leave old groups under the new key.
  store_ = nullptr;
  rows_ = 0;
  const auto groups = static_cast<std::size_t>((count + kGroupRows - 1) / kGroupRows);
  try {
    for (std::size_t f = 0; f < kFields; ++f) {
      low_[f].resize(groups);
      high_[f].resize(groups);
    }
  } catch (...) {
    for (std::size_t f = 0; f < kFields; ++f) {
      std::vector<std::int32_t>().swap(low_[f]);
      std::vector<std::int32_t>().swap(high_[f]);
    }
    throw;
  }
  // The last group of an earlier update may have been partial: it is gone through again.
  const auto indexGroups = [&](std::size_t firstGroup, std::size_t endGroup) {
    std::array<const std::uint8_t*, kGroupRows> frames;
    for (std::size_t g = firstGroup; g < endGroup; ++g) {
      const int first = static_cast<int>(g) * kGroupRows + 1;
      const int last = std::min(count, first + kGroupRows - 1);
      // Positions up to the count are all written.
      for (int position = first; position <= last; ++position) {
        frames[static_cast<std::size_t>(position - first)] = store.FrameAt(position);
      }
      std::array<std::int32_t, kFields> low, high;
      AddGroup(frames.data(), static_cast<std::size_t>(last - first + 1), low.data(), high.data(),
               std::make_index_sequence<kFields>());
      for (std::size_t f = 0; f < kFields; ++f) {
        low_[f][g] = low[f];
        high_[f][g] = high[f];
      }
    }
  };
  const auto firstGroup = static_cast<std::size_t>(from / kGroupRows);
  // Going through millions of frames is arithmetic more than memory: the second core takes
  // half of the groups when there is one (store_bench BM_ChannelExtremesBuild: 580 against
  // 790 ms for ten million beacons on a shared machine). The halves write different groups.
  std::size_t split = groups;
  std::thread helper;
  if (groups - firstGroup >= static_cast<std::size_t>(kGroupsPerThread) &&
      std::thread::hardware_concurrency() > 1) {
    split = firstGroup + (groups - firstGroup) / 2;
    try {
      helper = std::thread(indexGroups, split, groups);
    } catch (const std::system_error&) {
      split = groups;  // no thread to be had: all of it here
    }
  }
  indexGroups(firstGroup, split);
  if (helper.joinable()) helper.join();
  store_ = &store;
  generation_ = store.Generation();
  rows_ = count;
  ++(appendsOnly ? extensions_ : builds_);
}

ChannelExtremes::Range ChannelExtremes::Extremes(const BeaconStore& store, int channel, int first,
                                                 int last) const {
  Range range;
  first = std::max(first, 1);
  last = std::min(last, store.Capacity());
  if (first > last) return range;
  const auto add = [&range](double v) {
    range.low = std::min(range.low, v);
    range.high = std::max(range.high, v);
  };
  const std::size_t field = channel < 0 || channel >= kChannelCount
                                ? kFields
                                : kFieldOfSlot[static_cast<std::size_t>(channel)];
  if (field >= kFields) {  // every position reads 0
    add(0);
    return range;
  }
  const BeaconField& layout = kBeaconLayout[field];
  const auto decode = [&](int from, int to) {
    for (int position = from; position <= to; ++position) {
      const std::uint8_t* frame = store.FrameAt(position);
      add(frame == nullptr ? 0.0 : DecodeField(layout, frame));
    }
  };
  // Whole groups inside first..last and inside the index: groups [wholeFrom, wholeTo).
  // Another store than the one indexed is decoded throughout.
  const int indexedLast = std::min(last, &store == store_ ? rows_ : 0);
  const int wholeFrom = (first - 1 + kGroupRows - 1) / kGroupRows;
  const int wholeTo = indexedLast / kGroupRows;
  if (wholeFrom >= wholeTo) {
    decode(first, last);
    return range;
  }
  decode(first, wholeFrom * kGroupRows);
  const std::vector<std::int32_t>& lows = low_[field];
  const std::vector<std::int32_t>& highs = high_[field];
  add(Scaled(*std::min_element(lows.begin() + wholeFrom, lows.begin() + wholeTo), layout));
  add(Scaled(*std::max_element(highs.begin() + wholeFrom, highs.begin() + wholeTo), layout));
  decode(wholeTo * kGroupRows + 1, last);
  return range;
}

std::size_t ChannelExtremes::MemoryBytes() const {
  std::size_t bytes = sizeof(*this);
  for (std::size_t f = 0; f < kFields; ++f) {
    bytes += (low_[f].capacity() + high_[f].capacity()) * sizeof(std::int32_t);
  }
  return bytes;
}

}  // namespace kelvor
