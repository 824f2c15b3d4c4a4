// The totals a window of lanes at a time, over groups of frames small enough that a lane's
// count fits its own width and a lane's sum the next: a frame costs a few dozen vector
// operations, not 66 fields read through a switch on their encoding (store_bench
// BM_ChannelStatistics).
#include "beacon/field_totals.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "beacon/beacon_decoder.h"
#include "beacon/beacon_store.h"
#include "beacon/frame_windows.h"

namespace kelvor::beacon {
namespace {

using frame_windows::kFields;
using frame_windows::kPlan;
using frame_windows::Lanes;
using frame_windows::Window;

// At most 255, so that a byte lane counts a whole group; 255 bytes of 255 also fit the
// 16-bit sum.
constexpr int kGroup = 250;

// One group's figures per field.
struct GroupFields {
  std::array<std::int64_t, kFields> low, high, sum, red, yellow;
};

template <std::size_t kWindow>
struct WindowLanes {
  static constexpr Window kPlace = kPlan.windows[kWindow];
  using Lane = typename Lanes<kPlace.encoding>::Lane;
  using Vector = typename Lanes<kPlace.encoding>::Vector;
  using Wide = typename Lanes<kPlace.encoding>::Wide;
  using Count = typename Lanes<kPlace.encoding>::Count;
  using Mask = decltype(Vector{} < Vector{});
  static constexpr std::int64_t kLowest = std::numeric_limits<Lane>::min();
  static constexpr std::int64_t kHighest = std::numeric_limits<Lane>::max();

  // The bounds clamped into the lane's range; a bound beyond it sets the lane in `always`.
  // Lanes of no field are never outside.
  struct Bounds {
    Vector redBelow, yellowBelow, yellowAbove, redAbove;
    Mask redAlways, yellowAlways;
  };

  static Bounds BoundsOf(const FieldBounds& fields) {
    Bounds b{};
    b.redBelow = b.yellowBelow = Vector{} + static_cast<Lane>(kLowest);
    b.redAbove = b.yellowAbove = Vector{} + static_cast<Lane>(kHighest);
    const auto clamp = [](std::int64_t bound) {
      return static_cast<Lane>(std::clamp(bound, kLowest, kHighest));
    };
    for (std::size_t f = 0; f < kFields; ++f) {
      if (kPlan.windowOf[f] != kWindow) continue;
      const RawBounds& raw = fields[f];
      const int lane = kPlan.laneOf[f];
      b.redBelow[lane] = clamp(raw.redBelow);
      b.yellowBelow[lane] = clamp(raw.yellowBelow);
      b.yellowAbove[lane] = clamp(raw.yellowAbove);
      b.redAbove[lane] = clamp(raw.redAbove);
      b.redAlways[lane] = raw.redBelow > kHighest || raw.redAbove < kLowest ? -1 : 0;
      b.yellowAlways[lane] = raw.yellowBelow > kHighest || raw.yellowAbove < kLowest ? -1 : 0;
    }
    return b;
  }

  template <bool kWithBounds>
  static void AddGroup(const std::uint8_t* const* frames, int count, const Bounds& bounds,
                       GroupFields& group) {
    Vector low = Vector{} + std::numeric_limits<Lane>::max();
    Vector high = Vector{} + std::numeric_limits<Lane>::min();
    Wide sum{};
    Count red{}, yellow{};
    for (int i = 0; i < count; ++i) {
      Vector lanes;
      std::memcpy(&lanes, frames[i] + kPlace.offset, sizeof lanes);
      low = lanes < low ? lanes : low;
      high = lanes > high ? lanes : high;
      sum += __builtin_convertvector(lanes, Wide);
      if constexpr (kWithBounds) {
        // A lane outside is all ones, -1: subtracted, it counts one.
        const Mask outsideRed =
            (lanes < bounds.redBelow) | (lanes > bounds.redAbove) | bounds.redAlways;
        red -= (Count)outsideRed;
        yellow -= (Count)(outsideRed | (lanes < bounds.yellowBelow) | (lanes > bounds.yellowAbove) |
                          bounds.yellowAlways);
      }
    }
    for (std::size_t f = 0; f < kFields; ++f) {
      if (kPlan.windowOf[f] != kWindow) continue;
      const int lane = kPlan.laneOf[f];
      group.low[f] = low[lane];
      group.high[f] = high[lane];
      group.sum[f] = sum[lane];
      group.red[f] = red[lane];
      group.yellow[f] = yellow[lane];
    }
  }
};

template <std::size_t... kWindow>
using AllBounds = std::tuple<typename WindowLanes<kWindow>::Bounds...>;

template <std::size_t... kWindow>
AllBounds<kWindow...> BoundsOfWindows(const FieldBounds& fields, std::index_sequence<kWindow...>) {
  return {WindowLanes<kWindow>::BoundsOf(fields)...};
}

// A window at a time over the group, so that each window's vectors stay in registers; the
// group's frames stay in the cache between windows.
template <bool kWithBounds, std::size_t... kWindow>
void AddGroup(const std::uint8_t* const* frames, int count, const AllBounds<kWindow...>& bounds,
              GroupFields& group, std::index_sequence<kWindow...>) {
  (WindowLanes<kWindow>::template AddGroup<kWithBounds>(frames, count, std::get<kWindow>(bounds),
                                                        group),
   ...);
}

}  // namespace

std::array<FieldTotals, kFields> TotalFields(const BeaconStore& store, const FieldBounds* bounds) {
  std::array<FieldTotals, kFields> totals{};
  const int count = store.BeaconCount();
  if (count == 0) return totals;
  constexpr auto kWindows = std::make_index_sequence<kPlan.count>();
  FieldBounds none;
  for (std::size_t f = 0; f < kFields; ++f) {
    totals[f].low = std::numeric_limits<std::int64_t>::max();
    totals[f].high = std::numeric_limits<std::int64_t>::min();
    none[f] = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(),
               std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()};
  }
  const auto windowBounds = BoundsOfWindows(bounds != nullptr ? *bounds : none, kWindows);
  // The group where each field's extremes first lie: searched for their position at the end.
  std::array<int, kFields> lowGroupFirst{}, highGroupFirst{};
  std::array<const std::uint8_t*, kGroup> frames;
  GroupFields group;
  for (int first = 1; first <= count; first += kGroup) {
    const int rows = std::min(kGroup, count - first + 1);
    // Positions up to the count are all written.
    for (int i = 0; i < rows; ++i) frames[static_cast<std::size_t>(i)] = store.FrameAt(first + i);
    if (bounds != nullptr) {
      AddGroup<true>(frames.data(), rows, windowBounds, group, kWindows);
    } else {
      AddGroup<false>(frames.data(), rows, windowBounds, group, kWindows);
    }
    for (std::size_t f = 0; f < kFields; ++f) {
      FieldTotals& t = totals[f];
      if (group.low[f] < t.low) t.low = group.low[f], lowGroupFirst[f] = first;
      if (group.high[f] > t.high) t.high = group.high[f], highGroupFirst[f] = first;
      t.sum += group.sum[f];
      t.outsideRed += group.red[f];
      t.outsideYellow += group.yellow[f];
    }
  }
  const std::uint8_t* lastFrame = store.FrameAt(count);
  for (std::size_t f = 0; f < kFields; ++f) {
    const BeaconField& field = kBeaconLayout[f];
    FieldTotals& t = totals[f];
    const auto firstHolding = [&](int from, std::int64_t raw) {
      while (RawField(field, store.FrameAt(from)) != raw) ++from;
      return from;
    };
    t.lowAt = firstHolding(lowGroupFirst[f], t.low);
    t.highAt = firstHolding(highGroupFirst[f], t.high);
    t.last = RawField(field, lastFrame);
  }
  return totals;
}

}  // namespace kelvor::beacon
