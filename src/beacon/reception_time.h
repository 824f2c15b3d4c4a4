// Reception-time texts read as instants: the date and time a time frame carries, to the
// millisecond when its text gives a fraction, and the ISO 8601 form tables are written in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::beacon {

struct ReceptionTime {
  std::int64_t ms = 0;       // milliseconds since 1970-01-01 UTC
  bool millisKnown = false;  // the text gave a fraction of the second

  bool operator==(const ReceptionTime&) const = default;
};

// "YYYY-MM-DD HH:MM:SS" (or a "T" between date and time) with an optional fraction
// ".d..." of which the first three digits count; what follows is not read ("Z", a station
// note). Nothing when the first 19 characters are no valid UTC date and time.
std::optional<ReceptionTime> ParseReceptionTime(std::string_view text);

// The milliseconds into the day of the "HH:MM:SS" and optional fraction that
// ParseReceptionTime reads from the twelfth character on; -1 when they do not read. The date
// before them is not looked at: a reader that already knows a text's date (a recording's
// times share it) reads only this. text must have at least 19 characters.
std::int64_t TimeOfDayMs(std::string_view text);

// "2026-12-13T07:59:39Z", with ".123" before the "Z" when the milliseconds are known.
std::string IsoUtcText(const ReceptionTime& time);

// Days since 1970-01-01 of a proleptic Gregorian date, and the way back (Howard Hinnant's
// days_from_civil and civil_from_days: exact for every year, no table, no time zone).
constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month,
                             unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

constexpr unsigned DaysInMonth(std::int64_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace kelvor::beacon
