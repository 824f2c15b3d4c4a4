// Reception-time texts read as instants: the date and time a time frame carries, to the
// millisecond when its text gives a fraction, and the ISO 8601 form tables are written in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

struct ReceptionTime {
  std::int64_t ms = 0;       // milliseconds since 1970-01-01 UTC
  bool millisKnown = false;  // the text gave a fraction of the second

  bool operator==(const ReceptionTime&) const = default;
};

// "YYYY-MM-DD HH:MM:SS" (or a "T" between date and time) with an optional fraction
// ".d..." of which the first three digits count; what follows is not read ("Z", a station
// note). Nothing when the first 19 characters are no valid UTC date and time.
std::optional<ReceptionTime> ParseReceptionTime(std::string_view text);

// "2026-12-13T07:59:39Z", with ".123" before the "Z" when the milliseconds are known.
std::string IsoUtcText(const ReceptionTime& time);

// Days since 1970-01-01 of a proleptic Gregorian date, and the way back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

}  // namespace kelvor
