// The frame rules.
#include "capture/frame_rules.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "capture/byte_scan.h"

namespace kelvor::capture {
namespace {

bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// Offsets 1..10 read 20DD-DD-DD.
bool StartsWithDate(std::span<const std::uint8_t> frame) {
  // Offsets 1 through 10 are read, so a frame needs at least 11 bytes; offset 0 plays no part in
  // the date.
  if (frame.size() < 11) return false;
  const std::uint8_t* d = frame.data() + 1;
  return d[0] == '2' && d[1] == '0' && IsDigit(d[2]) && IsDigit(d[3]) && d[4] == '-' &&
         IsDigit(d[5]) && IsDigit(d[6]) && d[7] == '-' && IsDigit(d[8]) && IsDigit(d[9]);
}

}  // namespace

bool IsTimeFrame(std::span<const std::uint8_t> frame) {
  // The cheap fixed-place date test runs first; the sixteen-at-a-time scan for "201" anywhere in
  // the frame runs only when that test fails.
  return StartsWithDate(frame) || HoldsTriple(frame.data(), frame.size(), '2', '0', '1');
}

std::optional<std::string> PeerTimestampText(std::span<const std::uint8_t> frame) {
  if (!IsPeerTimestamp(frame)) return std::nullopt;
  std::uint64_t milliseconds = 0;
  // The bytes after offset 0 form one big-endian count of milliseconds. For example, bytes 0x01
  // 0x02 give 258 ms, which is 0 whole seconds after the division.
  for (std::size_t i = 1; i < frame.size(); ++i) milliseconds = milliseconds << 8 | frame[i];
  return UtcTimeText(static_cast<std::int64_t>(milliseconds / 1000));
}

std::string UtcTimeText(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds{seconds}};
  // floor, not truncation, keeps times before 1970 on their own day. For example, -1 gives
  // 1969-12-31 with a time of day of 23:59:59.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

}  // namespace kelvor::capture
