// Random beacon frames for the store's passes over every field.
#pragma once

#include <array>
#include <cstdint>

#include "beacon/beacon_layout.h"
#include "beacon/beacon_store.h"

namespace kelvor::beacon {

class RandomFrames {
 public:
  // Random bytes, with the sign and all-ones bytes often, so the signed fields' extremes
  // are met.
  void Append(BeaconStore& store, int count) {
    for (int i = 0; i < count; ++i) {
      std::array<std::uint8_t, kBeaconFrameLength> frame{};
      for (auto& byte : frame) byte = NextByte();
      store.Append(BeaconFrame(frame), "t");
    }
  }

 private:
  std::uint8_t NextByte() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    constexpr std::uint8_t kEdges[] = {0x00, 0x7F, 0x80, 0xFF};
    return (state_ & 7) == 0 ? kEdges[(state_ >> 3) & 3] : static_cast<std::uint8_t>(state_ >> 32);
  }
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace kelvor::beacon
