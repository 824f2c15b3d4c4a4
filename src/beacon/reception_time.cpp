// Reception times: parsing the text of a time frame and writing ISO 8601.
#include "beacon/reception_time.h"

#include <cstdio>

namespace kelvor {
namespace {

bool Digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<ReceptionTime> ParseReceptionTime(std::string_view text) {
  if (text.size() < 19) return std::nullopt;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month) || text[7] != '-' ||
      !Digits(text, 8, 2, day) || (text[10] != ' ' && text[10] != 'T') ||
      !Digits(text, 11, 2, hour) || text[13] != ':' || !Digits(text, 14, 2, minute) ||
      text[16] != ':' || !Digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  ReceptionTime time;
  time.ms = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
  time.ms *= 1000;
  if (text.size() > 20 && text[19] == '.' && text[20] >= '0' && text[20] <= '9') {
    time.millisKnown = true;
    unsigned scale = 100;
    for (std::size_t i = 20; i < text.size() && i < 23 && text[i] >= '0' && text[i] <= '9';
         ++i, scale /= 10) {
      time.ms += (text[i] - '0') * scale;
    }
  }
  return time;
}

std::string IsoUtcText(const ReceptionTime& time) {
  std::int64_t seconds = time.ms / 1000;
  std::int64_t ms = time.ms % 1000;
  if (ms < 0) ms += 1000, --seconds;
  std::int64_t days = seconds / 86400;
  std::int64_t ofDay = seconds % 86400;
  if (ofDay < 0) ofDay += 86400, --days;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char text[48];
  int length =
      std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                    static_cast<long long>(year), month, day, static_cast<long long>(ofDay / 3600),
                    static_cast<long long>(ofDay / 60 % 60), static_cast<long long>(ofDay % 60));
  if (time.millisKnown) {
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                            ".%03lld", static_cast<long long>(ms));
  }
  return std::string(text, static_cast<std::size_t>(length)) + "Z";
}

}  // namespace kelvor
