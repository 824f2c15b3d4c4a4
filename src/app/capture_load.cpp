// Frames through the intake into the store, and the view's refresh after each file.
#include "app/capture_load.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "capture/frame_rules.h"
#include "presentation/beacon_view.h"
#include "presentation/view_window.h"

namespace kelvor {
namespace {

constexpr int kRefreshChannel = 3;  // "Battery Volt"

// Runs one step of a sequence whose failures are passed over.
template <class Step>
void Skipping(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// Copies n bytes (n <= 512) in a few wide moves; the last move may overlap the one before,
// but never touches a byte beyond n, since slots past the frame keep what they held. A plain
// memcpy of a length known only at run time compiles to a "rep movs" that costs a third of
// the time a beacon takes here (measured with perf on a recording).
inline void CopyFramePrefix(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n >= 32) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) std::memcpy(to + i, from + i, 32);
    if (i < n) std::memcpy(to + n - 32, from + n - 32, 32);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

void FrameIntake::OnFrame(std::span<const std::uint8_t> frame) {
  const std::size_t length = frame.size();
  // (An empty frame cut off by the file's end has no address at all: nothing is copied.)
  if (length > 0) {
    CopyFramePrefix(state_.frameBuffer.data(), frame.data(),
                    std::min<std::size_t>(length, kFrameBufferSlots));
  }
  const auto setRxTime = [&](auto&& assign) {
    Skipping([&] {
      assign();
      state_.rxTimeList.Append(state_.lastRxTime);
      if (observer_ != nullptr) observer_->OnRxTime(state_.lastRxTime);
    });
  };
  std::optional<std::string> peerTime;
  if (state_.peerTimestamps && (peerTime = PeerTimestampText(frame))) {
    setRxTime([&] { state_.lastRxTime = std::move(*peerTime); });
  } else if (IsTimeFrame(frame)) {
    setRxTime([&] {
      state_.lastRxTime.assign(reinterpret_cast<const char*>(frame.data()) + 1, length - 1);
    });
  }
  Skipping([&] { state_.frameLog.Append(frame); });
  if (observer_ != nullptr) Skipping([&] { observer_->OnFrame(frame); });
  if (length == static_cast<std::size_t>(kBeaconFrameLength)) {
    Skipping(
        [&] { store_.Append(BeaconFrame(frame.data(), kBeaconFrameLength), state_.lastRxTime); });
  }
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
  Skipping([&] { host.ChooseChannel(kRefreshChannel); });
  Skipping([&] { host.SetChannelMarked(kRefreshChannel, true); });
  Skipping([&] { host.PositionChanged(); });
}

}  // namespace kelvor
