// The forwarding part of kelvor1-decode: its options, and a run that forwards the beacons
// of the captures read and waits for the queue to drain before the program exits.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture_load.h"
#include "forward/forwarder.h"
#include "forward/forwarding_observer.h"

class QCoreApplication;

namespace kelvor::forward {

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
};

// The lines for kelvor1-decode's usage text, options and exit status.
extern const std::string_view kForwardUsage;

enum class ForwardOptionKind { kNone, kFlag, kWithValue };

// Whether name ("--norad") is a forwarding option and whether it takes a value.
ForwardOptionKind KindOfForwardOption(std::string_view name);

// Applies one forwarding option (value set exactly when it takes one). Returns what is
// wrong with the value, for a usage error; empty when it was taken.
std::string ApplyForwardOption(std::string_view name, const std::optional<std::string>& value,
                               ForwardCliOptions& options);

// After all options: a forwarding option without --forward is a usage error.
std::string CheckForwardOptions(const ForwardCliOptions& options);

// One forwarding run of kelvor1-decode.
class ForwardRun {
 public:
  // The saved settings with the command line's overrides; nullptr and problem set when
  // forwarding cannot start. Creates the program's QCoreApplication if there is none.
  // base: where data goes and how pauses grow (tests point it at temporary folders).
  static std::unique_ptr<ForwardRun> Start(const ForwardCliOptions& options, std::string& problem,
                                           ForwarderOptions base = {});
  ~ForwardRun();

  // The observer to hand the batch load: it forwards beacons and passes everything to next.
  FrameObserver* Observer(FrameObserver* next);

  // Waits for the queue to drain or the timeout, then says how it went on err
  // ("kelvor1-decode: forwarded N, queued M, refused K"). Returns the exit status
  // contribution: 1 when frames were left queued or refused, else 0.
  int Finish(std::FILE* err);

  Forwarder& Sender() { return *forwarder_; }

 private:
  ForwardRun() = default;

  std::unique_ptr<QCoreApplication> application_;
  std::unique_ptr<Forwarder> forwarder_;
  std::unique_ptr<ForwardingObserver> observer_;
  std::chrono::milliseconds timeout_{};
  QString newestRefusal_;
};

}  // namespace kelvor::forward
