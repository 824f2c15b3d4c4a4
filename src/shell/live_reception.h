// The window's live reception: one LiveSession whose frames go through FrameIntake into the
// program's state, and a timer that gathers arrivals into one view refresh per interval.
#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/capture_load.h"
#include "app/live_batch.h"
#include "live/byte_source.h"
#include "live/live_session.h"
#include "recording/rx_time.h"
#include "shell/receive_dialog.h"

namespace kelvor::app {
struct ProgramState;
}

namespace kelvor::presentation {
class BeaconView;
class ViewWindow;
}  // namespace kelvor::presentation

namespace kelvor::archive {
class ArchiveWriter;
}

namespace kelvor::shell {

// The reception's pace; tests and benchmarks shorten it.
struct LiveTiming {
  // At most one refresh of the grid, the chart and the status line per interval: a burst
  // of beacons costs one chart, not one per beacon.
  std::chrono::milliseconds refreshInterval{100};
  live::ReconnectPolicy reconnect{};
  recording::WallClock clock = recording::SystemNow;
};

class LiveReception {
 public:
  LiveReception(app::ProgramState& state, presentation::BeaconView& view,
                presentation::ViewWindow& window, LiveTiming timing);
  ~LiveReception();
  LiveReception(const LiveReception&) = delete;
  LiveReception& operator=(const LiveReception&) = delete;

  // Opens the recording, starts a new batch with it as the batch's file (channel chosen on
  // the empty chart) and starts the source. Returns false with error set, and nothing
  // changed, when the recording cannot be opened.
  bool Start(const ReceiveChoices& choices, int channel, std::string& error);
  // Stops the source, takes in what it still held and refreshes once more; the recording
  // stays the batch's file.
  void Stop();
  bool Receiving() const { return session_ != nullptr; }
  // The session receiving now (its counts: frames, recorded, ...); nullptr when none.
  const live::LiveSession* Session() const { return session_.get(); }

  // The pending refresh, now: the status line, and the view when beacons arrived.
  void RefreshNow();
  // Refreshes that changed the view (not those of the status line alone).
  int ViewRefreshes() const { return viewRefreshes_; }
  // Shows the status line in its parts: the source, state and counts, then the reason
  // (see LiveSession::StatusCounts); unset, the window's status text gets both in one.
  std::function<void(const std::string& counts, const std::string& reason)> onStatus;
  // Told once the reception has ended, whether by Stop or by the source giving up.
  std::function<void()> onEnded;
  // Told of every beacon (a 145-byte frame) once it is in the store, with the reception
  // time the recording gives it ("YYYY-MM-DD HH:MM:SS", or empty when none is known).
  std::function<void(std::span<const std::uint8_t> frame, const std::string& rxTime)> onBeacon;

  // Where a reception that adds to the archive adds (empty: the default archive), and the
  // station it names: read at Start.
  std::string archivePath;
  std::string archiveStation;
  // The archive's writer while a reception adds to it; null otherwise.
  archive::ArchiveWriter* ArchiveWriter() const { return archive_.get(); }

 private:
  void ScheduleRefresh();
  void End();

  app::ProgramState& state_;
  presentation::BeaconView& view_;
  presentation::ViewWindow& window_;
  LiveTiming timing_;
  app::FrameIntake intake_;
  app::LiveViewRefresh refresh_;
  QTimer refreshTimer_;
  // Declared before the session: frames still in the session on its way out go to it.
  std::unique_ptr<archive::ArchiveWriter> archive_;
  std::unique_ptr<live::LiveSession> session_;
  std::unique_ptr<live::LiveSession> ended_;  // the session that just ended, until it can go
  int viewRefreshes_ = 0;
};

}  // namespace kelvor::shell
