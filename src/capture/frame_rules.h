// What a frame is, judged by its bytes alone: the rules every frame source shares.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelvor::capture {

// A reception-time frame, whose bytes from offset 1 on become the reception-time line: one
// that holds the characters "201" anywhere, or whose bytes at offsets 1 to 10 have the form
// of a date 20DD-DD-DD (D a digit), as every recording made after 2019 has.
bool IsTimeFrame(std::span<const std::uint8_t> frame);

// gr-satellites' peer timestamp: a frame of exactly 9 bytes, type byte 9, then the reception
// time as big-endian unsigned milliseconds since 1970-01-01 UTC.
inline bool IsPeerTimestamp(std::span<const std::uint8_t> frame) {
  return frame.size() == 9 && frame[0] == 0x09;
}
// Gives a peer timestamp's time as the text "YYYY-MM-DD HH:MM:SS" (UTC), or nothing for any
// other frame.
std::optional<std::string> PeerTimestampText(std::span<const std::uint8_t> frame);

// Seconds since 1970-01-01 UTC as "YYYY-MM-DD HH:MM:SS" (UTC), whatever the year.
std::string UtcTimeText(std::int64_t seconds);

}  // namespace kelvor::capture
