// LiveReception: the session's frames into the state in recorded order, refreshes coalesced.
#include "shell/live_reception.h"

#include "app/command_line.h"
#include "app/program_state.h"
#include "archive/archive_writer.h"
#include "archive/sqlite_archive.h"
#include "beacon/beacon_layout.h"
#include "presentation/view_window.h"
#include "recording/capture_recorder.h"
#include "shell/archive_messages.h"

namespace kelvor::shell {

LiveReception::LiveReception(app::ProgramState& state, presentation::BeaconView& view,
                             presentation::ViewWindow& window, LiveTiming timing)
    : state_(state),
      view_(view),
      window_(window),
      timing_(std::move(timing)),
      intake_(state.capture, state.store) {
  refreshTimer_.setSingleShot(true);
  refreshTimer_.setInterval(timing_.refreshInterval);
  QObject::connect(&refreshTimer_, &QTimer::timeout, [this] { RefreshNow(); });
}

LiveReception::~LiveReception() {
  refreshTimer_.stop();
  if (session_) session_->disconnect();
}

bool LiveReception::Start(const ReceiveChoices& choices, int channel, std::string& error) {
  if (session_) return true;
  ended_.reset();
  // Reports and snapshots are named from the batch's file, so it must name its folder.
  const std::string path = app::AbsolutePath(choices.recordPath);
  std::string reason;
  std::unique_ptr<recording::CaptureRecorder> recorder =
      recording::CaptureRecorder::Open(path, reason, timing_.clock);
  if (!recorder) {
    error = path + " could not be opened: " + reason;
    return false;
  }
  app::StartLiveBatch(state_, window_, view_, path, channel);
  refresh_.Restart();
  archive_.reset();
  // The archive opens on the writer's thread: a slow or foreign one never delays the start.
  if (choices.addToArchive) {
    archive_ = std::make_unique<archive::ArchiveWriter>(
        archivePath.empty() ? archive::DefaultArchivePath() : archivePath);
    archive_->station = archiveStation;
    archive_->source = path;
    // A failure shows on the status line at once, not only with the next frames.
    archive_->SetOnError([this] {
      QMetaObject::invokeMethod(
          &refreshTimer_, [this] { ScheduleRefresh(); }, Qt::QueuedConnection);
    });
  }
  // The reader's order (a beacon's time frame first) makes the live state the state the
  // recording loads back with.
  session_ = std::make_unique<live::LiveSession>(
      live::MakeByteSource(choices.tnc, timing_.reconnect), std::move(recorder),
      [this](const live::ReceivedFrame& received) {
        live::InRecordedOrder(received, [this](std::span<const std::uint8_t> frame) {
          intake_.OnFrame(frame);
          if (archive_) {
            archive_->AddReceived(frame, state_.capture.lastRxTime, state_.capture.peerTimestamps);
          }
          // The time frame comes first, so the time after the frame is the beacon's.
          if (onBeacon && frame.size() == static_cast<std::size_t>(beacon::kBeaconFrameLength)) {
            onBeacon(frame, state_.capture.lastRxTime);
          }
        });
      },
      timing_.clock);
  QObject::connect(session_.get(), &live::LiveSession::framesArrived,
                   [this] { ScheduleRefresh(); });
  QObject::connect(session_.get(), &live::LiveSession::statusChanged,
                   [this] { ScheduleRefresh(); });
  QObject::connect(session_.get(), &live::LiveSession::finished, [this] { End(); });
  session_->Start();
  if (session_) RefreshNow();
  return true;
}

void LiveReception::Stop() {
  if (session_) session_->Stop();  // ends in End() through finished
}

void LiveReception::ScheduleRefresh() {
  if (!refreshTimer_.isActive()) refreshTimer_.start();
}

void LiveReception::RefreshNow() {
  refreshTimer_.stop();
  if (session_) {
    // The archive's trouble is told beside the reception's; the recording goes on.
    std::string reason = session_->StatusReason();
    if (const std::string problem =
            archive_
                ? ArchiveWords(archive_->Error(),
                               archivePath.empty() ? archive::DefaultArchivePath() : archivePath)
                : std::string();
        !problem.empty()) {
      reason += (reason.empty() ? "" : "; ") + problem;
    }
    if (onStatus) {
      onStatus(session_->StatusCounts(), reason);
    } else {
      window_.SetStatusText(session_->StatusLine());
    }
  }
  if (refresh_.Refresh(state_, view_, window_)) ++viewRefreshes_;
}

void LiveReception::End() {
  if (!session_) return;
  RefreshNow();
  // Inside the session's own signal: it goes (closing the recording) once the signal has
  // returned, or with this object, whichever comes first.
  session_->disconnect();
  ended_ = std::move(session_);
  // What the writer still holds is committed now: the reception is over for the archive too.
  archive_.reset();
  QTimer::singleShot(0, &refreshTimer_, [this] { ended_.reset(); });
  if (onEnded) onEnded();
}

}  // namespace kelvor::shell
