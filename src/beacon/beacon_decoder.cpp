// The layout table walked field by field, and the frame buffer's field readers.
#include "beacon/beacon_decoder.h"

#include <cstddef>

namespace kelvor::beacon {
namespace {

// Refuses negative offsets and any field whose last byte would pass slot 511: offset 510 with
// width 2 ends at 512 and fits, offset 511 does not.
inline bool FitsInBuffer(int offset, int width) {
  return offset >= 0 && offset + width <= kFrameBufferSlots;
}

}  // namespace

std::int32_t ReadUInt16(const FrameBuffer& frame, int offset) {
  if (!FitsInBuffer(offset, 2)) return 0;
  return static_cast<std::int32_t>(LittleEndian(frame.data() + offset, 2));
}

std::int32_t ReadInt16(const FrameBuffer& frame, int offset) {
  if (!FitsInBuffer(offset, 2)) return 0;
  // The cast takes the sign from the second byte: bytes FF FF give -1 here but 65535 from
  // ReadUInt16.
  return static_cast<std::int16_t>(LittleEndian(frame.data() + offset, 2));
}

double ReadInt32(const FrameBuffer& frame, int offset) {
  if (!FitsInBuffer(offset, 4)) return 0;
  return static_cast<std::int32_t>(LittleEndian(frame.data() + offset, 4));
}

void DecodeBeacon(BeaconFrame frame, BeaconValues& values) {
  // Slot 64 has no layout entry, so the loop never writes it; zeroing it keeps an earlier beacon's
  // value out.
  values[kUnplacedSlot] = 0;
  for (const BeaconField& field : kBeaconLayout)
    values[field.slot] = DecodeField(field, frame.data());
}

double DecodeChannel(BeaconFrame frame, int channel) {
  if (channel < 0 || channel >= kChannelCount) return 0;
  const std::size_t index = kFieldOfSlot[static_cast<std::size_t>(channel)];
  // kFieldOfSlot holds 66, one past the table, for slot 64, so this gives 0 for it.
  if (index >= kBeaconLayout.size()) return 0;
  return DecodeField(kBeaconLayout[index], frame.data());
}

}  // namespace kelvor::beacon
