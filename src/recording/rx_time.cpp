// Reception-time texts and the tracker that decides when a beacon needs a time frame.
#include "recording/rx_time.h"

#include <cstring>
#include <ctime>

namespace kelvor::live {
namespace {

bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

bool HoldsDateAtOffset1(std::span<const std::uint8_t> frame) {
  if (frame.size() < 11) return false;
  static constexpr char kShape[] = "20DD-DD-DD";  // D: any digit
  for (std::size_t i = 0; i < 10; ++i) {
    const std::uint8_t b = frame[i + 1];
    if (kShape[i] == 'D' ? !IsDigit(b) : b != static_cast<std::uint8_t>(kShape[i])) return false;
  }
  return true;
}

bool Holds201(std::span<const std::uint8_t> frame) {
  for (std::size_t i = 0; i + 2 < frame.size(); ++i) {
    if (frame[i] == '2' && frame[i + 1] == '0' && frame[i + 2] == '1') return true;
  }
  return false;
}

}  // namespace

std::chrono::system_clock::time_point SystemNow() { return std::chrono::system_clock::now(); }

std::string UtcTimeText(std::chrono::system_clock::time_point t) {
  // Floor, not truncate: a time just before 1970 still belongs to the second it lies in.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  const auto when = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return std::string(text, n);
}

std::vector<std::uint8_t> TimeFrameOf(const std::string& rxTime) {
  std::vector<std::uint8_t> frame;
  frame.reserve(rxTime.size() + 1);
  frame.push_back(0);
  frame.insert(frame.end(), rxTime.begin(), rxTime.end());
  return frame;
}

bool MaySetRxTime(std::span<const std::uint8_t> frame) {
  return Holds201(frame) || HoldsDateAtOffset1(frame) || (frame.size() == 9 && frame[0] == 0x09);
}

RxTimeTracker::Plan RxTimeTracker::PlanBeacon(std::chrono::system_clock::time_point arrival) const {
  Plan plan;
  plan.rxTime = UtcTimeText(arrival);
  plan.needsTimeFrame = !held_.has_value() || *held_ != plan.rxTime;
  return plan;
}

void RxTimeTracker::Met(const Plan* plan, std::span<const std::uint8_t> frame) {
  if (plan != nullptr && plan->needsTimeFrame) held_ = plan->rxTime;
  // A frame that reads as a time frame itself (a beacon can) replaces what the reader held.
  if (MaySetRxTime(frame)) held_.reset();
}

}  // namespace kelvor::live
