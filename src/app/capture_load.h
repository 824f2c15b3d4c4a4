// Frames into the program: every frame from a capture file or a live source goes through
// FrameIntake into the logs, the reception time and the beacon store; a file read whole
// then refreshes the view.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/read_progress.h"
#include "beacon/beacon_decoder.h"
#include "beacon/beacon_store.h"
#include "capture/capture_file.h"
#include "capture/recent_log.h"
#include "health/capture_health.h"

namespace kelvor::presentation {
class BeaconView;
class ViewWindow;
}  // namespace kelvor::presentation

namespace kelvor::app {

// The program state the frames write; it lives for the whole run and no batch resets it.
// Its frame log reads beacons where the store holds them, so the store its frames went to
// must outlive every reading of the log.
struct CaptureState {
  beacon::FrameBuffer frameBuffer{};
  std::string lastRxTime;  // bytes of the most recent time frame, from offset 1
  // The store and batch current when lastRxTime was set: a beacon of a later batch shows
  // that time but has none of its own.
  const beacon::BeaconStore* rxTimeStore = nullptr;
  std::uint64_t rxTimeBatch = 0;
  capture::RxTimeLog rxTimeList;  // one entry per time frame met
  capture::FrameLog frameLog;     // one entry per frame read
  bool peerTimestamps = false;    // a peer's 9-byte timestamp frame sets the reception time
  // The store and batch whose frames the log holds in place (see FrameIntake).
  const beacon::BeaconStore* logStore = nullptr;
  std::uint64_t logBatch = 0;
  // Counts every frame for the batch's health while a batch load reads a capture.
  health::HealthTally* health = nullptr;
};

// Optional taps for tools that want every frame, not only the most recent ones kept.
class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  virtual void OnFrame(std::span<const std::uint8_t> frame) = 0;
  virtual void OnRxTime(const std::string& rxTime) = 0;
};

// One frame at a time, whatever its source: FrameBuffer, the reception time of a time
// frame (or of a peer timestamp, when they count), the logs, and the store for a frame
// of 145 bytes. A step that fails is passed over and the next one runs.
class FrameIntake final : public capture::FrameSink {
 public:
  FrameIntake(CaptureState& state, beacon::BeaconStore& store, FrameObserver* observer = nullptr)
      : state_(state), store_(store), observer_(observer) {}
  void OnFrame(std::span<const std::uint8_t> frame) override;

 private:
  // The steps of OnFrame, in its order.
  void CopyIntoFrameBuffer(std::span<const std::uint8_t> frame);
  // Says what kind of frame it was for the health counts, and the time text it set.
  struct TimeTaken {
    health::HealthTally::FrameKind kind = health::HealthTally::FrameKind::kOther;
    std::string_view text;
  };
  TimeTaken TakeReceptionTime(std::span<const std::uint8_t> frame);
  void SetReceptionTime(std::span<const std::uint8_t> text);
  // The frame's place in the store, or nullptr when the store did not take it.
  const std::uint8_t* StoreBeacon(std::span<const std::uint8_t> frame);
  // Logs the frame: where the store holds it when stored is not nullptr.
  void LogFrame(std::span<const std::uint8_t> frame, const std::uint8_t* stored);

  CaptureState& state_;
  beacon::BeaconStore& store_;
  FrameObserver* observer_;
};

// What the window does once a file is done (and the busy pointer around it).
class RefreshHost {
 public:
  virtual ~RefreshHost() = default;
  virtual void SetBusyPointer(bool busy) = 0;
  virtual void ChooseChannel(int channel) = 0;
  virtual void SetChannelMarked(int channel, bool marked) = 0;
  virtual void PositionChanged() = 0;
  // How far the read of path has come, after every block; and its end, before the busy
  // pointer goes. Nothing by default.
  virtual void ShowReadProgress(const std::string& /*path*/, std::uint64_t /*done*/,
                                std::uint64_t /*size*/) {}
  virtual void EndReadProgress(const std::string& /*path*/) {}
};

// The refresh as the window runs it: the view logic on the window. Given a way to let the
// window's events through, a long read shows its progress in the status line meanwhile.
class ViewRefresh final : public RefreshHost {
 public:
  ViewRefresh(presentation::BeaconView& view, presentation::ViewWindow& window,
              std::function<void()> letEventsThrough = {},
              std::chrono::milliseconds progressDelay = ReadProgressStatus::kDelay);
  void SetBusyPointer(bool busy) override;
  void ChooseChannel(int channel) override;
  void SetChannelMarked(int channel, bool marked) override;
  void PositionChanged() override;
  void ShowReadProgress(const std::string& path, std::uint64_t done, std::uint64_t size) override;
  void EndReadProgress(const std::string& path) override;

 private:
  presentation::BeaconView& view_;
  presentation::ViewWindow& window_;
  std::optional<ReadProgressStatus> progress_;
};

using ReadResult = capture::FileReadResult;

// The refresh once frames have come in (a file read, a live reception ended or a pause in
// it): "Battery Volt" (kBatteryVoltChannel) chosen and marked, the position shown.
void RefreshAfterFrames(RefreshHost& host);

// Reads path through FrameIntake and then, for every file that could be opened, refreshes
// the view: busy pointer off, "Battery Volt" (kBatteryVoltChannel) chosen and marked, the
// position shown. A file that cannot be opened refreshes nothing; the result says why. A read error
// in the middle refreshes as after any opened file, with the error in the result.
ReadResult ReadCaptureFile(const std::string& path, CaptureState& state, beacon::BeaconStore& store,
                           RefreshHost& host, FrameObserver* observer = nullptr);

}  // namespace kelvor::app
