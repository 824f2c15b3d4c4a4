// Reception-time texts and the tracker that decides when a beacon needs a time frame.
#include "recording/rx_time.h"

#include "capture/frame_rules.h"

namespace kelvor::recording {
std::chrono::system_clock::time_point SystemNow() { return std::chrono::system_clock::now(); }

std::string UtcTimeText(std::chrono::system_clock::time_point t) {
  // Floor, not truncate: a time just before 1970 still belongs to the second it lies in.
  return capture::UtcTimeText(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

std::vector<std::uint8_t> TimeFrameOf(const std::string& rxTime) {
  std::vector<std::uint8_t> frame;
  frame.reserve(rxTime.size() + 1);
  frame.push_back(0);
  frame.insert(frame.end(), rxTime.begin(), rxTime.end());
  return frame;
}

bool MaySetRxTime(std::span<const std::uint8_t> frame) {
  return capture::IsTimeFrame(frame) || capture::PeerTimestampText(frame).has_value();
}

RxTimeTracker::Plan RxTimeTracker::PlanBeacon(std::chrono::system_clock::time_point arrival) const {
  return PlanBeacon(UtcTimeText(arrival));
}

RxTimeTracker::Plan RxTimeTracker::PlanBeacon(std::string rxTime) const {
  Plan plan;
  plan.rxTime = std::move(rxTime);
  plan.needsTimeFrame = !held_.has_value() || *held_ != plan.rxTime;
  return plan;
}

RxTimeTracker::Stamp RxTimeTracker::Take(std::span<const std::uint8_t> frame,
                                         const WallClock& clock) {
  Stamp stamp;
  Plan plan;
  const bool beacon = frame.size() == kBeaconLength;
  if (beacon) {
    plan = PlanBeacon(clock());
    stamp.rxTime = plan.rxTime;
    if (plan.needsTimeFrame) stamp.timeFrame = TimeFrameOf(plan.rxTime);
  }
  Met(beacon ? &plan : nullptr, frame);
  return stamp;
}

void RxTimeTracker::Met(const Plan* plan, std::span<const std::uint8_t> frame) {
  if (plan != nullptr && plan->needsTimeFrame) held_ = plan->rxTime;
  // A frame that reads as a time frame itself (a beacon can) replaces what the reader held.
  if (MaySetRxTime(frame)) held_.reset();
}

}  // namespace kelvor::recording
