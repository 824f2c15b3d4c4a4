// The forwarding part of kelvor1-decode: a run that forwards the beacons of the captures
// read and waits for the queue to drain before the program exits.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/capture_load.h"
#include "forward/forwarder.h"
#include "forward/forwarding_observer.h"
#include "sids/forward_cli_options.h"

class QCoreApplication;

namespace kelvor::forward {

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
};

}  // namespace kelvor::forward
