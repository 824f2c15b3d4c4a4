// Reception times of live frames: the UTC "YYYY-MM-DD HH:MM:SS" text of an arrival second,
// and when a beacon needs a time frame of its own before it for a reader to stamp it so.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvor::recording {

inline constexpr std::size_t kBeaconLength = 145;

using WallClock = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point SystemNow();

// "YYYY-MM-DD HH:MM:SS" of the UTC second that holds t.
std::string UtcTimeText(std::chrono::system_clock::time_point t);

// A time frame as the capture format has it, unescaped: type byte 0, then the text.
std::vector<std::uint8_t> TimeFrameOf(const std::string& rxTime);

// Whether a reader might take this frame as a reception time: "201" anywhere, a date
// 20DD-DD-DD at offset 1, or a 9-byte peer timestamp (type 0x09). Deliberately wider than
// any one reader's rules, because a wrong "yes" only costs one extra time frame.
bool MaySetRxTime(std::span<const std::uint8_t> frame);

// Follows the reception time that a reader of the frames handed on so far would hold, so a
// beacon gets a time frame before it only when that time is not already its second's.
class RxTimeTracker {
 public:
  struct Plan {
    std::string rxTime;           // the beacon's arrival second
    bool needsTimeFrame = false;  // the reader does not hold that second yet
  };

  Plan PlanBeacon(std::chrono::system_clock::time_point arrival) const;
  Plan PlanBeacon(std::string rxTime) const;
  // The reader has now met the frame, after the plan's time frame when it had one
  // (plan is null for frames that are not beacons).
  void Met(const Plan* plan, std::span<const std::uint8_t> frame);
  // What the reader holds is unknown (a file of unknown contents, a failed write).
  void Forget() { held_.reset(); }

  // A frame as a reader of the frames handed on so far stamps it: a beacon's arrival second
  // (read from clock) and the time frame it needs before it; both empty for other frames.
  struct Stamp {
    std::string rxTime;
    std::vector<std::uint8_t> timeFrame;
  };
  // Stamps the frame and notes that the reader met it (after its time frame).
  Stamp Take(std::span<const std::uint8_t> frame, const WallClock& clock);

 private:
  std::optional<std::string> held_;
};

}  // namespace kelvor::recording
