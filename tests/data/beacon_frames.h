// Beacons for tests that need a store holding given channel values: each value goes into
// the frame field the layout gives its channel, and must come back exactly.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "beacon/beacon_store.h"
#include "data/capture_builder.h"

namespace kelvor::testdata {

class Beacon : public BeaconFrameBuilder {
 public:
  // Throws when the frame cannot carry value in that channel (slot 64, a negative value
  // in an unsigned field, too many decimals): a fixture must say what a frame can say.
  Beacon& Channel(int channel, double value) {
    const std::size_t index = beacon::kFieldOfSlot.at(static_cast<std::size_t>(channel));
    if (index >= beacon::kBeaconLayout.size()) throw std::invalid_argument("channel has no field");
    const beacon::BeaconField& field = beacon::kBeaconLayout[index];
    const auto raw = static_cast<long long>(std::llround(value * field.divisor));
    const auto offset = static_cast<std::size_t>(field.offset);
    switch (field.encoding) {
      case beacon::FieldEncoding::U8:
        SetByte(offset, static_cast<std::uint8_t>(raw));
        break;
      case beacon::FieldEncoding::U16:
        SetU16(offset, static_cast<std::uint16_t>(raw));
        break;
      case beacon::FieldEncoding::I16:
        SetI16(offset, static_cast<std::int16_t>(raw));
        break;
      case beacon::FieldEncoding::I32:
        SetI32(offset, static_cast<std::int32_t>(raw));
        break;
    }
    if (beacon::DecodeField(field, Frame().data()) != value) {
      throw std::invalid_argument("value does not fit its channel: " + std::to_string(value));
    }
    return *this;
  }
  // The six-byte beacon text; a shorter text is padded with NULs as a frame would be.
  Beacon& Text(std::string_view text) {
    SetText(beacon::kBeaconTextOffset,
            std::string(text).append(6 - std::min<std::size_t>(6, text.size()), '\0').substr(0, 6));
    return *this;
  }
};

inline void AppendBeacon(beacon::BeaconStore& store, const BeaconFrameBuilder& frame,
                         std::string_view rxTime = {}) {
  store.Append(beacon::BeaconFrame(frame.Frame().data(), beacon::kBeaconFrameLength), rxTime);
}

}  // namespace kelvor::testdata
