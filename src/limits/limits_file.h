// limits.ini: one section per channel, named by its caption ([Battery Volt]) or its number
// ([3]), holding any of red_low, yellow_low, yellow_high and red_high in the unit the grid
// shows. Read with line-numbered problems; edited a channel at a time, keeping the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "limits/limit_set.h"

namespace kelvor::limits {

// The captions of channels 0..66, as the channel table gives them.
using Captions = std::span<const std::string_view>;

// A limits file larger than this is not read: a hand-written one is a few kilobytes.
inline constexpr std::size_t kMaxLimitsFileBytes = 1 << 20;

// <config folder>/limits.ini, beside the program's other settings; empty without a home.
std::string DefaultLimitsPath();

struct LimitProblem {
  int line = 0;  // 1-based
  std::string text;
  friend bool operator==(const LimitProblem&, const LimitProblem&) = default;
};

struct ParsedLimits {
  LimitSet limits;
  std::vector<LimitProblem> problems;  // in line order; each problem's line was ignored
};

// A bad line is reported and ignored, the rest still counts. A channel whose low lies above
// its high gets no limits at all, reported at its section's first line.
ParsedLimits ParseLimits(std::string_view text, Captions captions);

struct LimitsFile {
  bool found = false;  // false: no file, which is no limits and no problem
  std::string error;   // set: the file is there but could not be read
  std::string text;    // the file as read, for an edit to start from
  ParsedLimits parsed;
};
LimitsFile ReadLimitsFile(const std::string& path, Captions captions);

// "limits.ini line 7: unknown key 'red_hi' ...": where and what, for a message.
std::string ProblemText(const std::string& path, const LimitProblem& problem);

// The file's text with the channel's limits replaced by these: the keys go into its first
// section (a new one at the end when it has none), every other line stays as it was.
std::string WithChannelLimits(std::string_view text, int channel, const ChannelLimits& limits,
                              Captions captions);

// A limit as the file holds it: the shortest text that reads back the same, with a dot.
std::string LimitNumberText(double value);
// A limit as a user writes it: a decimal number with "." or "," (6.8, 6,8, -5, +1e3).
std::optional<double> ParseLimitNumber(std::string_view text);

}  // namespace kelvor::limits
