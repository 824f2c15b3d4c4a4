// The extremes index: one pass over the frames for all channels at once (a channel at a
// time would read every frame 66 times), whole groups merged at query time.
#include "beacon/channel_extremes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>

#include "beacon/beacon_store.h"
#include "beacon/frame_windows.h"

namespace kelvor::beacon {
namespace {

using frame_windows::kFields;
using frame_windows::kPlan;
using frame_windows::Lanes;
using frame_windows::Window;

// A frame costs a dozen vector minima and maxima instead of 132 comparisons, twice as fast
// as a field at a time (store_bench BM_ChannelExtremesBuild).
template <std::size_t kWindow>
struct WindowExtremes {
  static constexpr Window kPlace = kPlan.windows[kWindow];
  using Lane = typename Lanes<kPlace.encoding>::Lane;
  using Vector = typename Lanes<kPlace.encoding>::Vector;
  Vector low = Vector{} + std::numeric_limits<Lane>::max();
  Vector high = Vector{} + std::numeric_limits<Lane>::min();

  void Add(const std::uint8_t* frame) {
    Vector lanes;
    std::memcpy(&lanes, frame + kPlace.offset, sizeof lanes);
    low = lanes < low ? lanes : low;
    high = lanes > high ? lanes : high;
  }
};

// Each field's extremes from its lane of its window.
template <typename Windows, std::size_t... kField>
void KeepFields(const Windows& windows, std::int32_t* low, std::int32_t* high,
                std::index_sequence<kField...>) {
  ((low[kField] = std::get<kPlan.windowOf[kField]>(windows).low[kPlan.laneOf[kField]],
    high[kField] = std::get<kPlan.windowOf[kField]>(windows).high[kPlan.laneOf[kField]]),
   ...);
}

template <std::size_t... kWindow>
void AddGroup(const std::uint8_t* const* frames, std::size_t count, std::int32_t* low,
              std::int32_t* high, std::index_sequence<kWindow...>) {
  std::tuple<WindowExtremes<kWindow>...> windows;
  for (std::size_t i = 0; i < count; ++i) (std::get<kWindow>(windows).Add(frames[i]), ...);
  KeepFields(windows, low, high, std::make_index_sequence<kFields>());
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
  // One thread: with the frame read in vector windows the pass is mostly memory, and a
  // second core gains too little for a thread of its own (bench/README.md).
  std::array<const std::uint8_t*, kGroupRows> frames;
  for (auto g = static_cast<std::size_t>(from / kGroupRows); g < groups; ++g) {
    const int first = static_cast<int>(g) * kGroupRows + 1;
    const int last = std::min(count, first + kGroupRows - 1);
    // Positions up to the count are all written.
    for (int position = first; position <= last; ++position) {
      frames[static_cast<std::size_t>(position - first)] = store.FrameAt(position);
    }
    std::array<std::int32_t, kFields> low, high;
    AddGroup(frames.data(), static_cast<std::size_t>(last - first + 1), low.data(), high.data(),
             std::make_index_sequence<kPlan.count>());
    for (std::size_t f = 0; f < kFields; ++f) {
      low_[f][g] = low[f];
      high_[f][g] = high[f];
    }
  }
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
    const Range decoded = store.ChannelRange(channel, from, to);
    if (decoded.Empty()) return;
    add(decoded.low);
    add(decoded.high);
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

}  // namespace kelvor::beacon
