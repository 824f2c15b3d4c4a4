// RunLiveReception: a LiveSession on its own event loop; SIGINT and SIGTERM reach it through
// a pipe, since a signal handler may do nothing but write.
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
namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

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

}  // namespace

LiveCliResult RunLiveReception(
    const LiveCliOptions& options,
    const std::function<void(std::span<const std::uint8_t>)>& processFrame, std::FILE* errors,
    const std::string& program) {
  auto say = [&](const std::string& text) {
    std::fprintf(errors, "%s: %s\n", program.c_str(), text.c_str());
    std::fflush(errors);
  };
  LiveCliResult result;

  std::unique_ptr<QCoreApplication> ownApp;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "kelvor1-decode";
    static char* argv[] = {name, nullptr};
    ownApp = std::make_unique<QCoreApplication>(argc, argv);
  }

  std::unique_ptr<CaptureRecorder> recorder;
  if (options.record) {
    std::string error;
    recorder = CaptureRecorder::Open(*options.record, error);
    if (!recorder) {
      say("cannot record to " + *options.record + ": " + error);
      result.exitStatus = 1;
      return result;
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
      say(session.Source().Description() + ": " + StatusText(status));
    }
    if (session.RecordError() != shownRecordError) {
      shownRecordError = session.RecordError();
      say(*options.record + " could not be written: " + shownRecordError);
    }
  });
  QObject::connect(&session, &LiveSession::finished, &loop, &QEventLoop::quit);

  StopSignals stopSignals;
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (stopSignals.ReadEnd() >= 0) {
    stopNotifier = std::make_unique<QSocketNotifier>(stopSignals.ReadEnd(), QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [&] {
      char drained[16];
      while (::read(stopSignals.ReadEnd(), drained, sizeof drained) > 0) {
      }
      session.Stop();
    });
  }

  session.Start();
  if (session.Source().Status().state != SourceState::Stopped) loop.exec();
  // Every frame on its way to the disk is in the recording, synced, before the counts.
  session.CloseRecording();

  result.frames = session.Counts().frames;
  result.beacons = session.Counts().beacons;
  result.exitStatus = session.Source().EverOpened() ? 0 : 1;
  return result;
}

}  // namespace kelvor::live
