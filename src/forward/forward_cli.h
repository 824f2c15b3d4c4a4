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
class QEventLoop;

namespace kelvor::forward {

// One forwarding run of kelvor1-decode.
class ForwardRun {
 public:
  // The saved settings with the command line's overrides; nullptr and problem set when
  // forwarding cannot start, among others when another program forwards from the data
  // folder ("forwarding is already running (process N)") or the sent memory is unusable. Creates
  // the program's QCoreApplication if there is none. base: where data goes and how pauses grow
  // (tests point it at temporary folders).
  static std::unique_ptr<ForwardRun> Start(const sids::ForwardCliOptions& options,
                                           std::string& problem, ForwarderOptions base = {});
  ~ForwardRun();

  // The observer to hand the batch load: it forwards beacons and passes everything to next.
  app::FrameObserver* Observer(app::FrameObserver* next);

  // Waits for the queue to drain, the timeout or Interrupt, then says how it went on err
  // (PrintNotices, "kelvor1-decode: " + CountsText(), PrintReasons). Returns ExitStatus().
  int Finish(std::FILE* err);

  // Waits for the queue to drain, the timeout or Interrupt, whichever comes first; at once
  // after Interrupt. Whatever is still queued stays in the queue on disk for the next run.
  void Wait();
  // Ends a Wait now, or makes the next one return at once (a stop signal: the program
  // ends without waiting for the servers).
  void Interrupt();
  // "forwarded N, queued M, refused K", or "dry run: written N, queued M".
  std::string CountsText() const;
  // What loading the data folder found (damaged lines), a line each starting with
  // "kelvor1-decode: ", ahead of the counts.
  void PrintNotices(std::FILE* err) const;
  // The lines that say why forwarding stopped, and why frames were refused or are still
  // queued, each starting with "kelvor1-decode: "; nothing when there is nothing to explain.
  void PrintReasons(std::FILE* err) const;
  // 1 when frames were left queued or refused or forwarding stopped, else 0.
  int ExitStatus() const;

  Forwarder& Sender() { return *forwarder_; }

 private:
  ForwardRun() = default;

  std::unique_ptr<QCoreApplication> application_;
  std::unique_ptr<Forwarder> forwarder_;
  std::unique_ptr<ForwardingObserver> observer_;
  std::chrono::milliseconds timeout_{};
  bool interrupted_ = false;
  QEventLoop* waiting_ = nullptr;  // the loop of the Wait running now
};

}  // namespace kelvor::forward
