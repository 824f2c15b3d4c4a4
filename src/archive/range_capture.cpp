// WriteRangeCapture: the recorder's own framing and time-frame rule, fed from the archive.
#include "archive/range_capture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include "beacon/beacon_layout.h"
#include "capture/frame_rules.h"
#include "recording/capture_recorder.h"
#include "recording/rx_time.h"

namespace kelvor::archive {
namespace {

// Whether a time frame of text reads back as that time and as nothing else. Archives
// written before beacons holding "201" kept their time apart hold such a beacon's own bytes
// as its time: written as a time frame, they would make a second beacon.
bool WritableAsTime(const std::string& text) {
  if (text.empty()) return false;
  const std::vector<std::uint8_t> frame = recording::TimeFrameOf(text);
  return frame.size() != beacon::kBeaconFrameLength && capture::IsTimeFrame(frame);
}

}  // namespace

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
    const bool timed = WritableAsTime(beacon.timeText);
    if (timed) {
      plan = tracker.PlanBeacon(beacon.timeText);
      if (plan.needsTimeFrame) recording::AppendKissFrame(out, recording::TimeFrameOf(plan.rxTime));
    }
    recording::AppendKissFrame(out, beacon.frame);
    tracker.Met(timed ? &plan : nullptr, beacon.frame);
    // A text that cannot be written leaves the reader's time unknown.
    if (!timed && !beacon.timeText.empty()) tracker.Forget();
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
  for (const char c : capture::UtcTimeText(seconds)) {
    if (c == ' ') {
      stamp += 'T';
    } else if (c != '-' && c != ':') {
      stamp += c;
    }
  }
  return stamp + 'Z';
}

// A station's name as a file name may hold it: letters, digits and "-" as they are,
// anything else (the "/" of "DL0TST/P") as "_".
std::string FileNamePart(const std::string& station) {
  std::string part;
  for (const char c : station) {
    const auto byte = static_cast<unsigned char>(c);
    part += std::isalnum(byte) != 0 || c == '-' ? c : '_';
  }
  return part;
}

}  // namespace

std::string RangeCaptureName(const Range& range) {
  const std::string station =
      range.station && !range.station->empty() ? "-" + FileNamePart(*range.station) : "";
  if (range.all) return "archive-mission" + station + ".kss";
  return "archive-" + (range.fromMs ? CompactStamp(*range.fromMs) : std::string("start")) + "-" +
         (range.toMs ? CompactStamp(*range.toMs) : std::string("end")) + station + ".kss";
}

std::string RangeCaptureFolder(const std::string& archivePath) {
  const std::filesystem::path folder = std::filesystem::path(archivePath).parent_path();
  return ((folder.empty() ? std::filesystem::path(".") : folder) / "ranges").string();
}

std::vector<std::string> RemoveOldRangeCaptures(const std::string& folder, std::size_t keep) {
  std::error_code code;
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> captures;
  for (std::filesystem::directory_iterator at(folder, code), end; !code && at != end;
       at.increment(code)) {
    const std::string name = at->path().filename().string();
    std::error_code regular;
    if (name.starts_with("archive-") && name.ends_with(".kss") && at->is_regular_file(regular)) {
      std::error_code time;
      captures.emplace_back(at->last_write_time(time), at->path());
    }
  }
  std::vector<std::string> removed;
  if (captures.size() <= keep) return removed;
  std::sort(captures.begin(), captures.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = keep; i < captures.size(); ++i) {
    std::error_code gone;
    if (std::filesystem::remove(captures[i].second, gone)) removed.push_back(captures[i].second);
  }
  return removed;
}

std::string EmptyRangeReason(Archive& archive, const Range& range) {
  if (!range.all && range.fromMs && range.toMs && *range.toMs <= *range.fromMs) {
    return *range.toMs == *range.fromMs ? "the range is empty: it ends where it starts"
                                        : "the range is empty: it ends before it starts";
  }
  if (archive.Count(range) > 0) return {};
  if (range.station) {
    Range anyTime;
    anyTime.all = true;
    anyTime.station = range.station;
    if (archive.Count(anyTime) == 0) {
      return "no beacon in the range: the archive has none from station " + *range.station;
    }
  }
  return "no beacon in the range";
}

}  // namespace kelvor::archive
