// WriteRangeCapture: the recorder's own framing and time-frame rule, fed from the archive.
#include "archive/range_capture.h"

#include <unordered_map>

#include "capture/frame_rules.h"
#include "recording/capture_recorder.h"
#include "recording/rx_time.h"

namespace kelvor::archive {

std::uint64_t WriteRangeCapture(Archive& archive, const Range& range,
                                const std::function<bool(std::string_view)>& sink,
                                RangeStations* stations) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  recording::RxTimeTracker tracker;
  std::vector<std::uint8_t> out;
  out.reserve(kPiece + 1024);
  std::unordered_map<std::string, std::uint32_t> stationIndex;
  std::uint64_t written = 0;
  bool open = true;
  const auto flush = [&] {
    if (open && !out.empty()) {
      open = sink(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
    }
    out.clear();
  };
  archive.ForEach(range, [&](const RangeBeacon& beacon) {
    if (!open) return;
    recording::RxTimeTracker::Plan plan;
    if (!beacon.timeText.empty()) {
      plan = tracker.PlanBeacon(beacon.timeText);
      if (plan.needsTimeFrame) recording::AppendKissFrame(out, recording::TimeFrameOf(plan.rxTime));
    }
    recording::AppendKissFrame(out, beacon.frame);
    tracker.Met(beacon.timeText.empty() ? nullptr : &plan, beacon.frame);
    ++written;
    if (stations != nullptr) {
      const auto [at, fresh] = stationIndex.try_emplace(
          beacon.station, static_cast<std::uint32_t>(stations->names.size()));
      if (fresh) stations->names.push_back(beacon.station);
      stations->ofBeacon.push_back(at->second);
      stations->untimed.push_back(beacon.timeText.empty());
    }
    if (out.size() >= kPiece) flush();
  });
  flush();
  return written;
}

namespace {

// 20261201T060000Z: the time's text without what a file name cannot hold or need not.
std::string CompactStamp(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  if (ms % 1000 < 0) --seconds;
  std::string stamp;
  for (const char c : UtcTimeText(seconds)) {
    if (c == ' ') {
      stamp += 'T';
    } else if (c != '-' && c != ':') {
      stamp += c;
    }
  }
  return stamp + 'Z';
}

}  // namespace

std::string RangeCaptureName(const Range& range) {
  if (range.all) return "archive-mission.kss";
  return "archive-" + (range.fromMs ? CompactStamp(*range.fromMs) : std::string("start")) + "-" +
         (range.toMs ? CompactStamp(*range.toMs) : std::string("end")) + ".kss";
}

}  // namespace kelvor::archive
