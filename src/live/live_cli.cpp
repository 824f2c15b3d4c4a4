// LiveCli: a LiveSession on its own event loop; SIGINT and SIGTERM reach it through a pipe,
// since a signal handler may do nothing but write.
#include "live/live_cli.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <cerrno>
#include <memory>

#include "live/live_session.h"
#include "recording/capture_recorder.h"

namespace kelvor::live {

using recording::CaptureRecorder;
namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

// Routes SIGINT and SIGTERM into the pipe while it lives, and puts the old handlers back.
class StopSignals {
 public:
  StopSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
    installed_ = true;
  }
  ~StopSignals() {
    if (!installed_) return;
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
  }
  int ReadEnd() const { return installed_ ? signalPipe[0] : -1; }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  bool installed_ = false;
};

std::string LiveSummaryText(const LiveCliResult& result, const std::string& forwarding) {
  std::string text =
      "frames " + std::to_string(result.frames) + ", beacons " + std::to_string(result.beacons);
  if (result.recording) {
    text += "; recorded " + std::to_string(result.recorded) + ", not recorded " +
            std::to_string(result.notRecorded);
    if (result.notRecorded > 0 && !result.recordError.empty()) {
      text += " (" + result.recordError + ")";
    }
  }
  text += "; frames too long: " + std::to_string(result.tooLong);
  if (!forwarding.empty()) text += "; " + forwarding;
  return text;
}

// The signals are routed before anything else happens, so that even one arriving while the
// source opens is taken as a stop and not as the end of the process.
LiveCli::LiveCli(std::FILE* errors, std::string program)
    : errors_(errors), program_(std::move(program)), signals_(std::make_unique<StopSignals>()) {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "kelvor1-decode";
    static char* argv[] = {name, nullptr};
    ownApp_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  if (signals_->ReadEnd() >= 0) {
    stopNotifier_ = std::make_unique<QSocketNotifier>(signals_->ReadEnd(), QSocketNotifier::Read);
    QObject::connect(stopNotifier_.get(), &QSocketNotifier::activated, [this] { OnStopSignal(); });
  }
}

LiveCli::~LiveCli() {
  stopNotifier_.reset();
  signals_.reset();
}

void LiveCli::Say(const std::string& text) {
  std::fprintf(errors_, "%s: %s\n", program_.c_str(), text.c_str());
  std::fflush(errors_);
}

void LiveCli::OnStopSignal() {
  char drained[16];
  while (::read(signals_->ReadEnd(), drained, sizeof drained) > 0) {
  }
  stopRequested_ = true;
  if (stopReception_) stopReception_();
  if (onStop) onStop();
}

const LiveCliResult& LiveCli::Receive(
    const LiveCliOptions& options,
    const std::function<void(std::span<const std::uint8_t>)>& processFrame) {
  result_ = {};
  result_.recording = options.record.has_value();

  std::unique_ptr<recording::CaptureRecorder> recorder;
  if (options.record) {
    std::string error;
    recorder = recording::CaptureRecorder::Open(*options.record, error);
    if (!recorder) {
      Say("cannot record to " + *options.record + ": " + error);
      result_.exitStatus = 1;
      return result_;
    }
  }

  ReconnectPolicy policy;
  policy.reconnect = options.reconnect;
  LiveSession session(
      MakeByteSource(options.tnc, policy), std::move(recorder),
      [&](const ReceivedFrame& received) { InRecordedOrder(received, processFrame); });

  QEventLoop loop;
  SourceState shownState = SourceState::Stopped;
  std::string shownRecordError;
  QObject::connect(&session, &LiveSession::statusChanged, [&] {
    const SourceStatus& status = session.Source().Status();
    // One line per change of state, not per second of a countdown or per frame.
    if (status.state != shownState) {
      shownState = status.state;
      Say(session.Source().Description() + ": " + StatusText(status));
    }
    if (session.RecordError() != shownRecordError) {
      shownRecordError = session.RecordError();
      Say(*options.record + " could not be written: " + shownRecordError);
    }
  });
  QObject::connect(&session, &LiveSession::finished, &loop, &QEventLoop::quit);
  stopReception_ = [&] {
    result_.stopped = true;
    session.Stop();
  };

  result_.started = true;
  // A signal that came before the source opened stops it at once.
  if (!stopRequested_) {
    session.Start();
    if (session.Source().Status().state != SourceState::Stopped) loop.exec();
  } else {
    result_.stopped = true;
  }
  stopReception_ = nullptr;

  // Every frame on its way to the disk is in the recording, synced, before the counts.
  session.CloseRecording();
  const LiveCounts& counts = session.Counts();
  result_.frames = counts.frames;
  result_.beacons = counts.beacons;
  result_.recorded = counts.recorded;
  result_.notRecorded = counts.recordFailures;
  result_.recordError = session.RecordError();
  result_.tooLong = counts.tooLong;
  result_.exitStatus = session.Source().EverOpened() && counts.recordFailures == 0 ? 0 : 1;
  return result_;
}

void LiveCli::PrintSummary(const std::string& forwarding) {
  if (result_.started) Say(LiveSummaryText(result_, forwarding));
}

LiveCliResult RunLiveReception(
    const LiveCliOptions& options,
    const std::function<void(std::span<const std::uint8_t>)>& processFrame, std::FILE* errors,
    const std::string& program) {
  LiveCli cli(errors, program);
  return cli.Receive(options, processFrame);
}

}  // namespace kelvor::live
