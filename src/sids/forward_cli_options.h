// What kelvor1-decode's forwarding options ask for: overrides of the saved settings and how
// long to wait for the queue. Standard C++, so every build reads the same command line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelvor::sids {

inline constexpr std::chrono::seconds kDefaultForwardTimeout{300};

struct ForwardCliOptions {
  bool forward = false;
  bool dryRun = false;
  std::optional<std::string> callsign;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<int> noradId;
  std::vector<std::string> urls;                     // any: these replace the settings' URLs
  std::optional<std::chrono::milliseconds> timeout;  // unset: kDefaultForwardTimeout

  bool operator==(const ForwardCliOptions&) const = default;
};

}  // namespace kelvor::sids
