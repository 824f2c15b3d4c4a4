// The 145-byte beacon frame into the next BeaconRecord, and the little-endian field readers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "beacon/beacon_store.h"

namespace kelvor {

class MessageBoxHost;

inline constexpr int kFrameBufferSlots = 512;
inline constexpr int kBeaconFrameLength = 145;

// Byte values of the frame being processed, slot k for offset k; slots beyond the current
// frame keep what earlier frames left.
using FrameBuffer = std::array<std::uint8_t, kFrameBufferSlots>;

// An array of bytes whose first element has index lowerBound (the field readers use 1).
struct IndexedBytes {
  std::span<const std::uint8_t> bytes;
  int lowerBound = 0;
};

// Little-endian number from bytes[start..end]; end <= 0 means the last index. A reversed
// or negative range shows "Start record can not be greater then End record...!" through
// messages (when given) and gives -1; an index outside the array gives 0.
double BytesToNumber(IndexedBytes bytes, std::int32_t start, std::int32_t end, bool isUnsigned,
                     MessageBoxHost* messages);

std::int32_t ReadUInt16(const FrameBuffer& frame, int offset);
std::int32_t ReadInt16(const FrameBuffer& frame, int offset);
double ReadInt32(const FrameBuffer& frame, int offset);

// Appends one record to the store from frame offsets 0..144, stamped with lastRxTime.
void DecodeBeacon(const FrameBuffer& frame, const std::string& lastRxTime, BeaconStore& store);

}  // namespace kelvor
