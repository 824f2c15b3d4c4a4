// The receiver the kill test runs and kills: records every frame from a local KISS server
// and prints each frame's log line once the recording has it synced, until it is killed.
#include <QCoreApplication>
#include <cstdio>
#include <deque>
#include <string>

#include "capture/recent_log.h"
#include "live/live_session.h"
#include "live/tcp_kiss_source.h"
#include "recording/capture_recorder.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: live_record_helper PORT RECORDING\n");
    return 2;
  }
  using namespace kelvor::live;
  using kelvor::recording::CaptureRecorder;
  std::string error;
  auto recorder = CaptureRecorder::Open(argv[2], error);
  if (!recorder) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
  // Frames wait here, by their place in the recording, until the recording has them synced.
  std::deque<std::pair<std::uint64_t, std::string>> waiting;
  LiveSession session(
      std::make_unique<TcpKissSource>("127.0.0.1", port, ReconnectPolicy{.reconnect = false}),
      std::move(recorder), [&](const ReceivedFrame& received) {
        waiting.emplace_back(received.recordSequence,
                             kelvor::capture::FrameLogText(received.frame));
      });
  QObject::connect(&session, &LiveSession::recordingSettled, [&](quint64 through, bool durable) {
    for (; !waiting.empty() && waiting.front().first <= through; waiting.pop_front()) {
      if (durable) std::printf("%s\n", waiting.front().second.c_str());
    }
    std::fflush(stdout);
  });
  QObject::connect(&session, &LiveSession::finished, &app, &QCoreApplication::quit);
  session.Start();
  return app.exec();
}
