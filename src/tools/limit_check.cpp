// The limit check's verdict and its lines: each channel outside its limits with its value
// and the limit it crossed, in the unit and with the decimals the grid shows.
#include "tools/limit_check.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "limits/limits_file.h"
#include "presentation/channel_table.h"
#include "presentation/number_text.h"

namespace kelvor::tools {
namespace {

// The service name that opens every verdict line, whether OK, WARNING, CRITICAL or UNKNOWN.
constexpr const char* kService = "KELVOR1";

// A limit of a two-decimal channel reads as its values do (6.80), unless it has more
// decimals than they show.
std::string LimitText(int channel, double limit, char separator) {
  // Multiplying by 100 and comparing with the rounded value tests whether the limit has at most
  // two decimals: 6.25 gives 625, so it reads 6.25 like the channel's values, while 6.125 gives
  // 612.5 and falls to the shortest text.
  const double hundredths = limit * 100;
  if (presentation::Channel(channel).rule == beacon::TextRule::TwoDecimals &&
      hundredths == std::round(hundredths)) {
    return presentation::TwoDecimalsText(limit, separator);
  }
  return presentation::ShortestNumberText(limit, separator);
}

// A channel without a unit gets the text alone, with no trailing space.
std::string WithUnit(const std::string& text, int channel) {
  const std::string_view unit = presentation::Channel(channel).unit;
  return unit.empty() ? text : text + " " + std::string(unit);
}

// One channel outside its limits, kept with its crossing so the verdict can be ordered by level.
struct Outside {
  int channel = 0;
  limits::Crossing crossing;
  std::string text;
};

}  // namespace

LimitCheck CheckLimits(const beacon::BeaconValues& values, const limits::LimitSet& limits,
                       char separator) {
  std::vector<Outside> outside;
  for (int channel = 0; channel < beacon::kChannelCount; ++channel) {
    const limits::ChannelLimits* channelLimits = limits.For(channel);
    if (channelLimits == nullptr) continue;
    const double value = values[static_cast<std::size_t>(channel)];
    // The crossing is judged on the value as ShownValue gives it, while the line below prints the
    // raw value through ValueText.
    const std::optional<limits::Crossing> crossing =
        limits::CrossingOf(*channelLimits, presentation::ShownValue(channel, value));
    if (!crossing) continue;
    // A mode code outside the mode's names shows as its number.
    const std::string shown = presentation::ValueText(
        channel, value, presentation::ShortestNumberText(value, separator), separator);
    const bool red = crossing->level == limits::LimitLevel::kRed;
    outside.push_back({channel, *crossing,
                       std::string(presentation::Channel(channel).caption) + " " +
                           WithUnit(shown, channel) + (crossing->below ? " < " : " > ") +
                           WithUnit(LimitText(channel, crossing->limit, separator), channel) +
                           (red ? " (red)" : " (yellow)")});
  }
  LimitCheck check;
  // With nothing outside, the verdict counts every channel, those without limits included.
  if (outside.empty()) {
    check.status = kPluginOk;
    check.text = std::string(kService) + " OK - " + std::to_string(beacon::kChannelCount) +
                 " channels within limits\n";
    return check;
  }
  // The comparator only puts red before non-red, and the stable sort keeps channel order within
  // each level: yellow 3, red 7, yellow 9 becomes 7, 3, 9, so the first entry sets the status.
  std::stable_sort(outside.begin(), outside.end(), [](const Outside& a, const Outside& b) {
    return a.crossing.level == limits::LimitLevel::kRed &&
           b.crossing.level != limits::LimitLevel::kRed;
  });
  const bool red = outside.front().crossing.level == limits::LimitLevel::kRed;
  check.status = red ? kPluginCritical : kPluginWarning;
  check.text =
      std::string(kService) + (red ? " CRITICAL - " : " WARNING - ") + outside.front().text;
  // The first line names the worst crossing and how many more there are; with two or more, every
  // crossing follows on its own line, the first one included again.
  if (outside.size() > 1) {
    check.text += " and " + std::to_string(outside.size() - 1) + " more outside limits";
  }
  check.text += "\n";
  if (outside.size() > 1) {
    for (const Outside& entry : outside) check.text += entry.text + "\n";
  }
  return check;
}

// Built from the reason alone, for any run where no limits could be checked.
LimitCheck UnknownCheck(const std::string& why) {
  return {kPluginUnknown, std::string(kService) + " UNKNOWN - " + why + "\n"};
}

}  // namespace kelvor::tools
