// The beacon frame's fields into a BeaconRecord, the little-endian field readers and the
// general BytesToNumber they stand for.
#include "beacon/beacon_decoder.h"

#include <cmath>
#include <cstddef>

#include "platform/message_box.h"
#include "version/version.h"

namespace kelvor {
namespace {

// The loop index of the original routine is a signed 16-bit number.
constexpr std::int32_t kLoopIndexLimit = 32767;
// 256 to this power and beyond is past the double range; the routine fails there.
constexpr std::int32_t kWeightOverflowBytes = 128;

inline double Assemble(IndexedBytes bytes, std::int32_t start, std::int32_t end, bool isUnsigned,
                       MessageBoxHost* messages) {
  const std::int64_t lower = bytes.lowerBound;
  const std::int64_t last = lower + static_cast<std::int64_t>(bytes.bytes.size()) - 1;
  std::int64_t high = end;
  if (high <= 0) high = last;
  if (start > high || start < 0) {
    if (messages != nullptr) {
      messages->ShowMessage("Start record can not be greater then End record...!",
                            MessageIcon::Information, kProgramTitle);
    }
    return -1;
  }
  // Failures the original met while running: an index outside the array, the loop index
  // overflowing, the weight overflowing. Each ends the routine with 0 and no message.
  if (start < lower || high > last || high >= kLoopIndexLimit ||
      high - start >= kWeightOverflowBytes) {
    return 0;
  }
  const auto at = [&](std::int64_t index) -> int {
    return bytes.bytes[static_cast<std::size_t>(index - lower)];
  };
  double result = at(start);
  double weight = 1;
  for (std::int64_t i = std::int64_t{start} + 1; i <= high; ++i) {
    weight *= 256;
    if (i < high || isUnsigned || at(i) <= 127) {
      result += at(i) * weight;
    } else {
      result += (at(i) - 256) * weight;
    }
  }
  return result;
}

// The field readers give what copying their 2 or 4 bytes into an array indexed 1..width
// and calling BytesToNumber(bytes, 1, width, unsigned-or-not) gives: within those fixed
// ranges that routine is plain little-endian assembly with the sign on the last byte,
// which integer loads give exactly (the tests hold every 16-bit pattern and the 32-bit
// edges against BytesToNumber). A field past the 512 slots fails and gives 0.
inline std::uint32_t LittleEndian(const FrameBuffer& frame, int offset, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | frame[static_cast<std::size_t>(offset + i)];
  }
  return value;
}

inline std::int32_t UInt16At(const FrameBuffer& frame, int offset) {
  if (offset < 0 || offset + 2 > kFrameBufferSlots) return 0;
  return static_cast<std::int32_t>(LittleEndian(frame, offset, 2));
}
inline std::int32_t Int16At(const FrameBuffer& frame, int offset) {
  if (offset < 0 || offset + 2 > kFrameBufferSlots) return 0;
  return static_cast<std::int16_t>(LittleEndian(frame, offset, 2));
}
inline double Int32At(const FrameBuffer& frame, int offset) {
  if (offset < 0 || offset + 4 > kFrameBufferSlots) return 0;
  return static_cast<std::int32_t>(LittleEndian(frame, offset, 4));
}

}  // namespace

double BytesToNumber(IndexedBytes bytes, std::int32_t start, std::int32_t end, bool isUnsigned,
                     MessageBoxHost* messages) {
  const double result = Assemble(bytes, start, end, isUnsigned, messages);
  // A range just short of the weight limit can still sum past the double range (128 bytes
  // of 255); the original failed with an overflow there, and a failure gives 0.
  return std::isfinite(result) ? result : 0;
}

std::int32_t ReadUInt16(const FrameBuffer& frame, int offset) { return UInt16At(frame, offset); }
std::int32_t ReadInt16(const FrameBuffer& frame, int offset) { return Int16At(frame, offset); }
double ReadInt32(const FrameBuffer& frame, int offset) { return Int32At(frame, offset); }

void DecodeBeacon(const FrameBuffer& frame, const std::string& lastRxTime, BeaconStore& store) {
  BeaconRecord& record = store.Append();
  record.RxTime = lastRxTime;

  auto& v = record.Values;
  for (int slot = 0; slot <= 15; ++slot) v[slot] = UInt16At(frame, 5 + 2 * slot);
  for (int slot = 16; slot <= 23; ++slot) v[slot] = frame[static_cast<std::size_t>(21 + slot)];
  for (int slot = 24; slot <= 45; ++slot) v[slot] = UInt16At(frame, 45 + 2 * (slot - 24));
  v[46] = Int32At(frame, 89);
  v[47] = Int32At(frame, 93);
  v[48] = frame[97];
  v[49] = frame[98];
  for (int slot = 50; slot <= 54; ++slot) v[slot] = Int32At(frame, 99 + 4 * (slot - 50));
  for (int slot = 55; slot <= 60; ++slot) v[slot] = Int16At(frame, 119 + 2 * (slot - 55));
  v[61] = frame[131];
  v[62] = frame[132];
  v[63] = frame[133];
  // Slot 64 has no place in the frame and is never written.
  v[65] = frame[136];
  v[66] = Int16At(frame, 137);
  for (int slot = 0; slot <= 3; ++slot) v[slot] = v[slot] / 1000;
  v[66] = v[66] / 10000;

  record.BeaconText.assign(reinterpret_cast<const char*>(frame.data()) + 139, 6);
}

}  // namespace kelvor
