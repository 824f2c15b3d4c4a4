// kelvor1-decode --check-limits: one beacon's channels against the limits, told the way a
// monitoring system's plugins tell it: a first line with the state, and an exit status.
#pragma once

#include <string>

#include "beacon/beacon_decoder.h"
#include "limits/limit_set.h"

namespace kelvor::tools {

// The plugin convention's exit statuses.
enum PluginStatus : int {
  kPluginOk = 0,
  kPluginWarning = 1,
  kPluginCritical = 2,
  kPluginUnknown = 3
};

struct LimitCheck {
  int status = kPluginUnknown;
  // "KELVOR1 CRITICAL - Battery Volt 6.51 V < 6.80 V (red)" and, when more than one
  // channel is outside, a line for each of them, worst first; every line ends in "\n".
  std::string text;
};

// Every channel's value, as the grid shows it, against its limits.
LimitCheck CheckLimits(const beacon::BeaconValues& values, const limits::LimitSet& limits,
                       char decimalSeparator);

// The check could not be made: "KELVOR1 UNKNOWN - " and why.
LimitCheck UnknownCheck(const std::string& why);

}  // namespace kelvor::tools
