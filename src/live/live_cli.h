// "kelvor1-decode --tnc": live reception without a window, until the server closes the
// connection (unless reconnecting), or SIGINT or SIGTERM arrives, and the summary at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "live/tnc_source.h"

class QCoreApplication;
class QSocketNotifier;

namespace kelvor::live {

class StopSignals;

struct LiveCliOptions {
  TncChoice tnc;
  bool reconnect = false;             // --reconnect
  std::optional<std::string> record;  // --record FILE
};

struct LiveCliResult {
  // 0 received and ended normally; 1 the source or the recording never opened, or a
  // frame could not be recorded.
  int exitStatus = 0;
  bool started = false;    // the recording (if any) opened and the source was started
  bool recording = false;  // with --record
  bool stopped = false;    // a stop signal ended it
  std::uint64_t frames = 0;
  std::uint64_t beacons = 0;
  std::uint64_t recorded = 0;
  std::uint64_t notRecorded = 0;
  std::string recordError;  // why the last frame not recorded was not; empty when none
  std::uint64_t tooLong = 0;
};

// The summary of a reception, one line without the program's name:
// "frames N, beacons M; recorded R, not recorded F (reason); frames too long: T", the
// recording's part only with --record and the reason only when a frame was not recorded,
// then "; " and forwarding (the forwarding's counts) when that is not empty.
std::string LiveSummaryText(const LiveCliResult& result, const std::string& forwarding);

// One kelvor1-decode --tnc run, from the reception to the summary. SIGINT and SIGTERM are
// caught for the object's whole life: the first stops the reception, and none ends the
// process, so that what follows the reception (the outputs, the forwarding's wait and the
// summary) is done even when a second signal comes. Makes a QCoreApplication when there is
// none, for the object's life.
class LiveCli {
 public:
  explicit LiveCli(std::FILE* errors, std::string program = "kelvor1-decode");
  ~LiveCli();
  LiveCli(const LiveCli&) = delete;
  LiveCli& operator=(const LiveCli&) = delete;

  // Receives as options say. Every frame goes to processFrame in the order a later load of
  // the recording meets it (a beacon's time frame first), so the caller runs the file
  // reader's per-frame processing on it and prints its --frames and --times lines (flushed
  // per line). Source states and recording failures are reported on errors, each line
  // starting with program + ": ".
  const LiveCliResult& Receive(
      const LiveCliOptions& options,
      const std::function<void(std::span<const std::uint8_t>)>& processFrame);

  // Told of every stop signal, on the event loop, after the reception was told to stop:
  // whatever waits after the reception (the forwarding's queue) stops waiting then.
  std::function<void()> onStop;

  // "program: " + LiveSummaryText, flushed; nothing when the reception never started.
  void PrintSummary(const std::string& forwarding);

 private:
  void Say(const std::string& text);
  void OnStopSignal();

  std::FILE* errors_;
  std::string program_;
  std::unique_ptr<StopSignals> signals_;
  std::unique_ptr<QCoreApplication> ownApp_;
  std::unique_ptr<QSocketNotifier> stopNotifier_;
  std::function<void()> stopReception_;
  bool stopRequested_ = false;
  LiveCliResult result_;
};

// A LiveCli's Receive alone: signals are caught only while receiving, no summary.
LiveCliResult RunLiveReception(
    const LiveCliOptions& options,
    const std::function<void(std::span<const std::uint8_t>)>& processFrame, std::FILE* errors,
    const std::string& program = "kelvor1-decode");

}  // namespace kelvor::live
