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

namespace kelvor {

void FrameIntake::OnFrame(std::span<const std::uint8_t> frame) {
  const std::size_t length = frame.size();
  // Slots past the frame keep what they held. (An empty frame cut off by the file's end has
  // no address at all: nothing is copied.)
  if (length > 0) {
    CopyShort(state_.frameBuffer.data(), frame.data(),
              std::min<std::size_t>(length, kFrameBufferSlots));
  }
  // The log copies the text from where it came, not from lastRxTime just written: a load
  // of bytes that the library's copy has only just stored stalls until they land (perf
  // showed a third of a time frame's cost there).
  const auto setRxTime = [&](std::span<const std::uint8_t> text) {
    Skipping([&] {
      state_.lastRxTime.assign(reinterpret_cast<const char*>(text.data()), text.size());
      state_.rxTimeList.Append(text);
      if (observer_ != nullptr) observer_->OnRxTime(state_.lastRxTime);
    });
  };
  std::optional<std::string> peerTime;
  if (state_.peerTimestamps && (peerTime = PeerTimestampText(frame))) {
    setRxTime(std::span(reinterpret_cast<const std::uint8_t*>(peerTime->data()), peerTime->size()));
  } else if (IsTimeFrame(frame)) {
    setRxTime(frame.subspan(1));  // a time frame has at least three bytes
  }
  if (observer_ != nullptr) Skipping([&] { observer_->OnFrame(frame); });
  // A beacon is logged where the store holds it, with no copy of its own. A new batch
  // writes over earlier positions, so the log first takes copies of the beacons it holds
  // in place.
  const std::uint8_t* stored = nullptr;
  if (length == static_cast<std::size_t>(kBeaconFrameLength)) {
    if (state_.logStore != &store_ || state_.logBatch != store_.Batch()) {
      state_.frameLog.KeepHeld();
      state_.logStore = &store_;
      state_.logBatch = store_.Batch();
    }
    Skipping([&] {
      stored = store_.Append(BeaconFrame(frame.data(), kBeaconFrameLength), state_.lastRxTime);
    });
  }
  Skipping([&] {
    if (stored != nullptr) {
      state_.frameLog.AppendHeld(std::span(stored, length));
    } else {
      state_.frameLog.Append(frame);
    }
  });
}

ViewRefresh::ViewRefresh(BeaconView& view, ViewWindow& window,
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

ReadResult ReadCaptureFile(const std::string& path, CaptureState& state, BeaconStore& store,
                           RefreshHost& host, FrameObserver* observer) {
  Skipping([&] { host.SetBusyPointer(true); });
  FrameIntake intake(state, store, observer);
  const ReadResult result = ReadFrames(path, intake, [&](std::uint64_t done, std::uint64_t size) {
    Skipping([&] { host.ShowReadProgress(path, done, size); });
  });
  Skipping([&] { host.EndReadProgress(path); });
  Skipping([&] { host.SetBusyPointer(false); });
  if (!result.opened) return result;
  RefreshAfterFrames(host);
  return result;
}

void RefreshAfterFrames(RefreshHost& host) {
  Skipping([&] { host.ChooseChannel(kBatteryVoltChannel); });
  Skipping([&] { host.SetChannelMarked(kBatteryVoltChannel, true); });
  Skipping([&] { host.PositionChanged(); });
}

}  // namespace kelvor
