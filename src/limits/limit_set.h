// Yellow and red limits per channel, and where a value stands against them. A value equal
// to a limit is within it: outside means strictly below a low or strictly above a high.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "beacon/beacon_layout.h"

namespace kelvor::limits {

enum class LimitLevel { kWithin, kYellow, kRed };

// Each side may be missing; a channel with none set has no limits.
struct ChannelLimits {
  std::optional<double> redLow, yellowLow, yellowHigh, redHigh;

  bool Empty() const { return !redLow && !yellowLow && !yellowHigh && !redHigh; }
  friend bool operator==(const ChannelLimits&, const ChannelLimits&) = default;
};

// The limit a value went past: which one, and on which side.
struct Crossing {
  LimitLevel level = LimitLevel::kWithin;
  bool below = false;  // below a low limit; otherwise above a high one
  double limit = 0;
  const char* key = "";  // its name in the limits file ("red_low")
};

// The worst limit the value crossed: red before yellow. Nothing when it is within.
std::optional<Crossing> CrossingOf(const ChannelLimits& limits, double value);
LimitLevel Classify(const ChannelLimits& limits, double value);

// Why these limits cannot be used ("yellow_low 7 is above yellow_high 6.5"), or empty: no
// low may lie above a high. Red limits inside the yellow ones are allowed; red wins there.
std::string OrderProblem(const ChannelLimits& limits);

// The limits of every channel 0..66. Values are compared as the grid shows them (the
// caller rounds a two-decimal channel's value as its text does), in the unit it shows.
class LimitSet {
 public:
  // nullptr when the channel has none (or is not a channel).
  const ChannelLimits* For(int channel) const;
  LimitLevel Classify(int channel, double shownValue) const;
  bool Empty() const;
  // Empty limits take the channel's away.
  void Set(int channel, const ChannelLimits& limits);

  friend bool operator==(const LimitSet&, const LimitSet&) = default;

 private:
  std::array<std::optional<ChannelLimits>, beacon::kChannelCount> channels_{};
};

}  // namespace kelvor::limits
