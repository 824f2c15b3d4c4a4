// "kelvor1-decode --tnc": live reception without a window, until the server closes the
// connection (unless reconnecting), or SIGINT or SIGTERM arrives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "live/tnc_source.h"

namespace kelvor::live {

struct LiveCliOptions {
  TncChoice tnc;
  bool reconnect = false;             // --reconnect
  std::optional<std::string> record;  // --record FILE
};

struct LiveCliResult {
  int exitStatus = 0;  // 0 received and ended normally; 1 the source or recording never opened
  std::uint64_t frames = 0;
  std::uint64_t beacons = 0;
};

// Receives as options say. Every frame goes to processFrame in the order a later load of
// the recording meets it (a beacon's time frame first), so the caller runs the file
// reader's per-frame processing on it and prints its --frames and --times lines (flushed
// per line). Source states and recording failures are reported on errors, each line
// starting with program + ": ". Makes a QCoreApplication when there is none.
LiveCliResult RunLiveReception(
    const LiveCliOptions& options,
    const std::function<void(std::span<const std::uint8_t>)>& processFrame, std::FILE* errors,
    const std::string& program = "kelvor1-decode");

}  // namespace kelvor::live
