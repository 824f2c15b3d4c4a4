// Classifying a value against a channel's limits, and the order the limits must keep.
#include "limits/limit_set.h"

#include <utility>
#include <vector>

#include "limits/limits_file.h"

namespace kelvor::limits {

// Red is tested before yellow and comparisons are strict: with redLow 2 and yellowLow 5, a value
// of 1 gives red_low, 3 gives yellow_low, and 5 gives nothing.
std::optional<Crossing> CrossingOf(const ChannelLimits& l, double value) {
  if (l.redLow && value < *l.redLow) return Crossing{LimitLevel::kRed, true, *l.redLow, "red_low"};
  if (l.redHigh && value > *l.redHigh) {
    return Crossing{LimitLevel::kRed, false, *l.redHigh, "red_high"};
  }
  if (l.yellowLow && value < *l.yellowLow) {
    return Crossing{LimitLevel::kYellow, true, *l.yellowLow, "yellow_low"};
  }
  if (l.yellowHigh && value > *l.yellowHigh) {
    return Crossing{LimitLevel::kYellow, false, *l.yellowHigh, "yellow_high"};
  }
  return std::nullopt;
}

LimitLevel Classify(const ChannelLimits& limits, double value) {
  const std::optional<Crossing> crossing = CrossingOf(limits, value);
  return crossing ? crossing->level : LimitLevel::kWithin;
}

// Each low is tested against each high, red_low first, and the first pair out of order is
// reported; missing sides and the lows' order among themselves are not checked, and a low equal to
// a high passes.
std::string OrderProblem(const ChannelLimits& l) {
  const std::vector<std::pair<const char*, const std::optional<double>*>> lows = {
      {"red_low", &l.redLow}, {"yellow_low", &l.yellowLow}};
  const std::vector<std::pair<const char*, const std::optional<double>*>> highs = {
      {"yellow_high", &l.yellowHigh}, {"red_high", &l.redHigh}};
  for (const auto& [lowKey, low] : lows) {
    for (const auto& [highKey, high] : highs) {
      if (*low && *high && **low > **high) {
        return std::string(lowKey) + " " + LimitNumberText(**low) + " is above " + highKey + " " +
               LimitNumberText(**high);
      }
    }
  }
  return {};
}

// An out-of-range channel and a channel with no limits both give nullptr.
const ChannelLimits* LimitSet::For(int channel) const {
  if (channel < 0 || channel >= beacon::kChannelCount) return nullptr;
  const std::optional<ChannelLimits>& limits = channels_[static_cast<std::size_t>(channel)];
  return limits ? &*limits : nullptr;
}

// A channel without limits always counts as within.
LimitLevel LimitSet::Classify(int channel, double shownValue) const {
  const ChannelLimits* limits = For(channel);
  return limits != nullptr ? limits::Classify(*limits, shownValue) : LimitLevel::kWithin;
}

bool LimitSet::Empty() const {
  for (const std::optional<ChannelLimits>& limits : channels_) {
    if (limits) return false;
  }
  return true;
}

// Channels outside 0..kChannelCount-1 are dropped without a word.
void LimitSet::Set(int channel, const ChannelLimits& limits) {
  if (channel < 0 || channel >= beacon::kChannelCount) return;
  std::optional<ChannelLimits>& slot = channels_[static_cast<std::size_t>(channel)];
  // No slot ever holds empty limits, so For and Empty agree, and sets that differ only by empty
  // limits compare equal.
  if (limits.Empty()) {
    slot.reset();
  } else {
    slot = limits;
  }
}

}  // namespace kelvor::limits
