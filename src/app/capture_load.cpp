// Frames through the intake into the store, and the view's refresh after each file.
#include "app/capture_load.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "app/skipping.h"
#include "beacon/beacon_layout.h"
#include "capture/byte_scan.h"
#include "capture/frame_rules.h"
#include "presentation/beacon_view.h"
#include "presentation/view_window.h"

namespace kelvor::app {

void FrameIntake::OnFrame(std::span<const std::uint8_t> frame) {
  CopyIntoFrameBuffer(frame);
  const TimeTaken time = TakeReceptionTime(frame);
  if (observer_ != nullptr) Skipping([&] { observer_->OnFrame(frame); });
  const bool beacon = frame.size() == static_cast<std::size_t>(beacon::kBeaconFrameLength);
  const std::uint8_t* stored = beacon ? StoreBeacon(frame) : nullptr;
  LogFrame(frame, stored);
  if (state_.health != nullptr) {
    Skipping([&] { state_.health->CountFrame(frame, time.kind, time.text); });
  }
}

void FrameIntake::CopyIntoFrameBuffer(std::span<const std::uint8_t> frame) {
  // Slots past the frame keep what they held. (An empty frame cut off by the file's end has
  // no address at all: nothing is copied.)
  if (!frame.empty()) {
    capture::CopyShort(state_.frameBuffer.data(), frame.data(),
                       std::min<std::size_t>(frame.size(), beacon::kFrameBufferSlots));
  }
}

FrameIntake::TimeTaken FrameIntake::TakeReceptionTime(std::span<const std::uint8_t> frame) {
  using Kind = health::HealthTally::FrameKind;
  std::optional<std::string> peerTime;
  if (state_.peerTimestamps && (peerTime = capture::PeerTimestampText(frame))) {
    SetReceptionTime(
        std::span(reinterpret_cast<const std::uint8_t*>(peerTime->data()), peerTime->size()));
    return {Kind::kPeerTimestampTime, state_.lastRxTime};
  }
  if (capture::IsTimeFrame(frame)) {
    SetReceptionTime(frame.subspan(1));  // a time frame has at least three bytes
    return {Kind::kTime,
            std::string_view(reinterpret_cast<const char*>(frame.data()) + 1, frame.size() - 1)};
  }
  // A peer timestamp that does not count as a time is still told apart in the health.
  if (state_.health != nullptr && capture::IsPeerTimestamp(frame)) {
    return {Kind::kPeerTimestamp, {}};
  }
  return {};
}

void FrameIntake::SetReceptionTime(std::span<const std::uint8_t> text) {
  // The log copies the text from where it came, not from lastRxTime just written: a load
  // of bytes that the library's copy has only just stored stalls until they land (see
  // bench/README.md).
  Skipping([&] {
    state_.lastRxTime.assign(reinterpret_cast<const char*>(text.data()), text.size());
    state_.rxTimeStore = &store_;
    state_.rxTimeBatch = store_.Batch();
    state_.rxTimeList.Append(text);
    if (observer_ != nullptr) observer_->OnRxTime(state_.lastRxTime);
  });
}

const std::uint8_t* FrameIntake::StoreBeacon(std::span<const std::uint8_t> frame) {
  // A new batch writes over earlier positions, so the log first takes copies of the beacons
  // it holds in place.
  if (state_.logStore != &store_ || state_.logBatch != store_.Batch()) {
    state_.frameLog.KeepHeld();
    state_.logStore = &store_;
    state_.logBatch = store_.Batch();
  }
  const std::uint8_t* stored = nullptr;
  const bool carried = state_.rxTimeStore != &store_ || state_.rxTimeBatch != store_.Batch();
  Skipping([&] {
    const beacon::BeaconFrame beacon(frame.data(), beacon::kBeaconFrameLength);
    stored = carried ? store_.AppendWithCarriedTime(beacon, state_.lastRxTime)
                     : store_.Append(beacon, state_.lastRxTime);
  });
  return stored;
}

void FrameIntake::LogFrame(std::span<const std::uint8_t> frame, const std::uint8_t* stored) {
  // A beacon is logged where the store holds it, with no copy of its own.
  Skipping([&] {
    if (stored != nullptr) {
      state_.frameLog.AppendHeld(std::span(stored, frame.size()));
    } else {
      state_.frameLog.Append(frame);
    }
  });
}

ViewRefresh::ViewRefresh(presentation::BeaconView& view, presentation::ViewWindow& window,
                         std::function<void()> letEventsThrough,
                         std::chrono::milliseconds progressDelay)
    : view_(view), window_(window) {
  if (letEventsThrough) {
    progress_.emplace([this](const std::string& text) { window_.SetStatusText(text); },
                      std::move(letEventsThrough), progressDelay);
  }
}

void ViewRefresh::SetBusyPointer(bool busy) { window_.SetBusyPointer(busy); }
void ViewRefresh::ChooseChannel(int channel) { view_.ChooseChannel(channel); }
void ViewRefresh::SetChannelMarked(int channel, bool marked) {
  window_.SetChannelMarked(channel, marked);
}
void ViewRefresh::PositionChanged() { view_.PositionChanged(); }
void ViewRefresh::ShowReadProgress(const std::string& path, std::uint64_t done,
                                   std::uint64_t size) {
  if (progress_) progress_->Progress(path, done, size);
}
void ViewRefresh::EndReadProgress(const std::string& path) {
  if (progress_) progress_->End(path);
}

ReadResult ReadCaptureFile(const std::string& path, CaptureState& state, beacon::BeaconStore& store,
                           RefreshHost& host, FrameObserver* observer) {
  Skipping([&] { host.SetBusyPointer(true); });
  FrameIntake intake(state, store, observer);
  const ReadResult result =
      capture::ReadFrames(path, intake, [&](std::uint64_t done, std::uint64_t size) {
        Skipping([&] { host.ShowReadProgress(path, done, size); });
      });
  Skipping([&] { host.EndReadProgress(path); });
  Skipping([&] { host.SetBusyPointer(false); });
  if (!result.opened) return result;
  RefreshAfterFrames(host);
  return result;
}

void RefreshAfterFrames(RefreshHost& host) {
  Skipping([&] { host.ChooseChannel(beacon::kBatteryVoltChannel); });
  Skipping([&] { host.SetChannelMarked(beacon::kBatteryVoltChannel, true); });
  Skipping([&] { host.PositionChanged(); });
}

}  // namespace kelvor::app
