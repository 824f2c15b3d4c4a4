// The capture health's text and JSON.
#include "reports/health_report.h"

#include <cstdio>
#include <string>

#include "beacon/reception_time.h"
#include "capture/frame_rules.h"
#include "reports/json_text.h"

namespace kelvor::reports {
namespace {

// At most this many of the commonest other frame lengths are listed, in the text and in the JSON
// alike; in the text, any further lengths are only counted.
constexpr std::size_t kShownLengths = 5;

std::string Number(std::uint64_t n) { return std::to_string(n); }

// Whole seconds are rounded down, not toward zero, so a time before the epoch lands in the right
// second: -1500 ms gives -1 with remainder -500, so -2 s.
std::string TimeText(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  if (ms % 1000 < 0) --seconds;
  return capture::UtcTimeText(seconds);
}

// "1:12:21", with whole days before it: "2 d 3:04:05".
std::string DurationText(std::int64_t ms) {
  // Hours are taken modulo 24 because whole days go in front: 183845000 ms is 183845 s, which is 2
  // days and 3:04:05.
  const std::int64_t seconds = ms / 1000;
  char text[64];
  const std::int64_t days = seconds / 86400;
  const int length = std::snprintf(
      text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600 % 24),
      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  const std::string clock(text, static_cast<std::size_t>(length));
  return days > 0 ? std::to_string(days) + " d " + clock : clock;
}

// Lists the commonest lengths as "N of L bytes"; when more distinct lengths were seen than are
// shown, only the number of the rest is added.
std::string OtherLengthsText(const health::CaptureHealth& health) {
  const auto common = health.CommonOtherLengths(kShownLengths);
  if (common.empty()) return "none";
  std::string text;
  for (const auto& [length, count] : common) {
    if (!text.empty()) text += ", ";
    text += Number(count) + " of " + Number(length) + " bytes";
  }
  if (health.otherFrames.size() > common.size()) {
    text += " (" + Number(health.otherFrames.size() - common.size()) + " more lengths)";
  }
  return text;
}

// batch picks the batch form: a capture count instead of the name, and a count of cut frames,
// since several files may each end mid-frame, where one capture shows the length of its cut frame.
void AppendBlock(std::string& out, const health::CaptureHealth& h, bool batch) {
  out += batch ? "batch of " + std::to_string(h.captures) +
                     (h.captures == 1 ? " capture" : " captures")
               : h.name;
  out += "\n";
  if (!h.error.empty()) out += "  error: " + h.error + "\n";
  out += "  bytes: " + Number(h.bytes) + "\n";
  out += "  frames: " + Number(h.frames) + " (beacons " + Number(h.beacons) + ", time frames " +
         Number(h.timeFrames) + ", peer timestamps " + Number(h.peerTimestampFrames) + ", other " +
         Number(h.OtherFrameCount()) + ")\n";
  out += "  other frames by length: " + OtherLengthsText(h) + "\n";
  out += "  bytes outside any frame: " + Number(h.bytesOutsideFrames) + "\n";
  if (batch) {
    out += "  frames cut off by the end of a file: " + Number(h.cutFrames) + "\n";
  } else {
    out += "  frame cut off by the end of the file: " +
           (h.cutFrames != 0 ? Number(h.cutFrameLength) + " bytes" : std::string("none")) + "\n";
  }
  out += "  duplicate beacons: " + Number(h.duplicateBeacons) + "\n";
  out += "  beacons before the first reception time: " + Number(h.beaconsBeforeFirstTime) + "\n";
  // lastTimeMs is read unchecked, so it must be set whenever firstTimeMs is.
  if (h.firstTimeMs) {
    out += "  reception times: " + TimeText(*h.firstTimeMs) + " to " + TimeText(*h.lastTimeMs) +
           " UTC\n";
    out += "  passes: " + Number(h.passes) + ", longest gap " + DurationText(h.longestGapMs) + "\n";
  } else {
    out += "  reception times: none\n";
  }
}

std::string JsonTime(const std::optional<std::int64_t>& ms) {
  if (!ms) return "null";
  // The flag is true only when the time has a non-zero millisecond part.
  return JsonString(beacon::IsoUtcText({*ms, *ms % 1000 != 0}));
}

// Fields are indented two more than indent and the closing brace sits at indent, so the object
// nests inside HealthJson's layout; field's last flag drops the comma and must be given to the
// final field only.
std::string JsonObject(const health::CaptureHealth& h, bool batch, const std::string& indent) {
  const std::string in = indent + "  ";
  std::string out = "{\n";
  const auto field = [&](const std::string& name, const std::string& value, bool last = false) {
    out += in + JsonString(name) + ": " + value + (last ? "\n" : ",\n");
  };
  if (batch) {
    field("captures", std::to_string(h.captures));
  } else {
    field("path", JsonString(h.name));
    // A name that is not UTF-8 shows U+FFFD in "path"; its exact bytes follow.
    if (!IsUtf8(h.name)) field("path_bytes", JsonString(PercentEncoded(h.name)));
  }
  // An absent error is JSON null rather than an empty string.
  field("error", h.error.empty() ? "null" : JsonString(h.error));
  field("bytes", Number(h.bytes));
  field("frames", Number(h.frames));
  field("beacons", Number(h.beacons));
  field("time_frames", Number(h.timeFrames));
  field("peer_timestamp_frames", Number(h.peerTimestampFrames));
  field("other_frames", Number(h.OtherFrameCount()));
  std::string lengths = "[";
  for (const auto& [length, count] : h.CommonOtherLengths(kShownLengths)) {
    if (lengths.size() > 1) lengths += ", ";
    lengths += "{\"length\": " + Number(length) + ", \"count\": " + Number(count) + "}";
  }
  field("other_frame_lengths", lengths + "]");
  field("bytes_outside_frames", Number(h.bytesOutsideFrames));
  if (batch) {
    field("cut_frames", Number(h.cutFrames));
  } else {
    // null when no frame was cut, so a length of 0 never stands for none.
    field("cut_frame_length", h.cutFrames != 0 ? Number(h.cutFrameLength) : "null");
  }
  field("duplicate_beacons", Number(h.duplicateBeacons));
  field("beacons_before_first_time", Number(h.beaconsBeforeFirstTime));
  field("first_time_utc", JsonTime(h.firstTimeMs));
  field("last_time_utc", JsonTime(h.lastTimeMs));
  field("passes", Number(h.passes));
  // Whole seconds, truncated: 90999 ms gives 90.
  field("longest_gap_seconds", std::to_string(h.longestGapMs / 1000), true);
  return out + indent + "}";
}

}  // namespace

// A blank line follows each capture's block; the batch's block has none after it.
std::string HealthText(const health::BatchHealth& health) {
  std::string out;
  for (const health::CaptureHealth& capture : health.captures) {
    AppendBlock(out, capture, false);
    out += "\n";
  }
  AppendBlock(out, health.total, true);
  return out;
}

std::string HealthJson(const health::BatchHealth& health) {
  std::string out = "{\n  \"captures\": [";
  for (std::size_t i = 0; i < health.captures.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    out += JsonObject(health.captures[i], false, "    ");
  }
  // An empty list closes on the same line as "[", giving "[],".
  out += health.captures.empty() ? "],\n" : "\n  ],\n";
  out += "  \"batch\": " + JsonObject(health.total, true, "  ") + "\n}\n";
  return out;
}

}  // namespace kelvor::reports
