// Feeds the forwarder from the capture reader: every beacon frame with the reception time
// met last before it (in that capture or an earlier one of the batch), passing every
// frame and time on to the observer that was there before.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/capture_load.h"
#include "beacon/beacon_decoder.h"
#include "forward/forwarder.h"

namespace kelvor::forward {

class ForwardingObserver : public app::FrameObserver {
 public:
  ForwardingObserver(Forwarder& forwarder, app::FrameObserver* next)
      : forwarder_(forwarder), next_(next) {}

  void OnFrame(std::span<const std::uint8_t> frame) override {
    if (frame.size() == static_cast<std::size_t>(beacon::kBeaconFrameLength)) {
      forwarder_.Submit(frame, rxTime_);
    }
    if (next_ != nullptr) next_->OnFrame(frame);
  }
  // The reader reports a time frame before the frame itself, so a 145-byte frame that is
  // also a time line carries its own time, as the store stamps it.
  void OnRxTime(const std::string& rxTime) override {
    rxTime_ = rxTime;
    if (next_ != nullptr) next_->OnRxTime(rxTime);
  }

 private:
  Forwarder& forwarder_;
  app::FrameObserver* next_;
  std::string rxTime_;
};

}  // namespace kelvor::forward
