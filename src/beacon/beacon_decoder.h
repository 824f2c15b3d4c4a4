// The 145-byte beacon frame into its 67 values and six-character text, read through the
// layout table; and the little-endian field readers over the frame buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "beacon/beacon_layout.h"

namespace kelvor::beacon {

inline constexpr int kFrameBufferSlots = 512;

// Byte values of the frame being processed, slot k for offset k; slots beyond the current
// frame keep what earlier frames left.
using FrameBuffer = std::array<std::uint8_t, kFrameBufferSlots>;

using BeaconFrame = std::span<const std::uint8_t, kBeaconFrameLength>;
using BeaconValues = std::array<double, kChannelCount>;

// One beacon as the view and the reports see it.
struct BeaconRecord {
  BeaconValues Values{};
  std::string BeaconText;  // the frame's last six bytes, NUL bytes kept
  std::string RxTime;      // the reception-time line current at decoding, as bytes
};

// Little-endian readers at any offset of the frame buffer; a field that would run past
// the 512 slots is a failure of the reader and gives 0.
std::int32_t ReadUInt16(const FrameBuffer& frame, int offset);
std::int32_t ReadInt16(const FrameBuffer& frame, int offset);
double ReadInt32(const FrameBuffer& frame, int offset);

// Within their fixed ranges BytesToNumber (bytes copied into an array indexed 1..width) is
// plain little-endian assembly with the sign on the last byte, which integer loads give
// exactly; the tests hold every 16-bit pattern and the 32-bit edges against it.
inline std::uint32_t LittleEndian(const std::uint8_t* bytes, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// One field's integer as the frame holds it, before the divisor, from the frame's first
// byte on.
inline std::int64_t RawField(const BeaconField& field, const std::uint8_t* frame) {
  const std::uint8_t* at = frame + field.offset;
  switch (field.encoding) {
    case FieldEncoding::U8:
      return at[0];
    case FieldEncoding::U16:
      return LittleEndian(at, 2);
    case FieldEncoding::I16:
      return static_cast<std::int16_t>(LittleEndian(at, 2));
    case FieldEncoding::I32:
      return static_cast<std::int32_t>(LittleEndian(at, 4));
  }
  return 0;
}

// One field of the layout from the frame's first byte on.
inline double DecodeField(const BeaconField& field, const std::uint8_t* frame) {
  // Dividing by 1 changes no double, so the whole-number channels need no exception.
  return static_cast<double>(RawField(field, frame)) / field.divisor;
}

// Every slot of the layout from frame; slot 64 becomes 0.
void DecodeBeacon(BeaconFrame frame, BeaconValues& values);

// One channel's value from frame, exactly as DecodeBeacon gives it; 0 for slot 64 and
// for a channel outside 0..66.
double DecodeChannel(BeaconFrame frame, int channel);

}  // namespace kelvor::beacon
