// A range of the archive written as a capture in the recordings' layout, so that the
// batch reader, the reports and the window take it like any capture file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"

namespace kelvor::archive {

// Who received each beacon of the range, in its order.
struct RangeStations {
  std::vector<std::string> names;
  std::vector<std::uint32_t> ofBeacon;  // an index into names per beacon
  std::vector<bool> untimed;            // the beacon had no reception time
};

// Gives the range's capture bytes to sink in pieces: before each beacon a time frame of
// its reception-time text, unless a reader already holds that text; an untimed beacon gets
// none (a reader gives it the time of the frames before it). Stops once sink says false;
// returns the number of beacons written. stations, when given, learns each beacon's station.
std::uint64_t WriteRangeCapture(Archive& archive, const Range& range,
                                const std::function<bool(std::string_view)>& sink,
                                RangeStations* stations = nullptr);

// The file name a range is written under: "archive-20261201T060000Z-20261201T070000Z.kss",
// "archive-mission.kss" for the whole archive; an open end reads "start" or "end". A
// station's range ends in its name ("archive-mission-DL0TST.kss"), so that it never
// replaces the same range of all stations.
std::string RangeCaptureName(const Range& range);

// Where the window keeps the ranges it opens: "ranges" beside the archive. They are copies
// the archive can give again at any time, so only the newest few are kept.
std::string RangeCaptureFolder(const std::string& archivePath);
inline constexpr std::size_t kRangeCapturesKept = 3;
// Removes the range captures ("archive-*.kss") of folder but the newest keep; the paths
// removed. Nothing else in the folder is touched (reports written beside them stay).
std::vector<std::string> RemoveOldRangeCaptures(const std::string& folder,
                                                std::size_t keep = kRangeCapturesKept);

// Why the range gives no beacon, for the user: it ends before (or where) it starts, the
// archive has nothing from its station, or nothing in it; empty when it gives some.
std::string EmptyRangeReason(Archive& archive, const Range& range);

}  // namespace kelvor::archive
