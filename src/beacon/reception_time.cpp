// Reception times: parsing the text of a time frame and writing ISO 8601.
#include "beacon/reception_time.h"

#include <cstdio>
#include <cstring>

namespace kelvor::beacon {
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

// The eight characters are tested and read as one word: a recording has a time frame before
// every beacon, and reading its time is much of what counting a capture's health costs.
std::int64_t TimeOfDayMs(std::string_view text) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + 11, sizeof word);        // byte i is character 11 + i
  constexpr std::uint64_t kDigits = 0xFFFF00FFFF00FFFFull;  // H H : M M : S S
  constexpr std::uint64_t kZeros = 0x3030303030303030ull & kDigits;
  constexpr std::uint64_t kColons = 0x00003A00003A0000ull;
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  // A digit is 0x30..0x39: its high half is 3 before and after adding 6. A byte that could
  // carry into the next already fails the first test.
  const bool form = (word & kDigits & kHigh) == kZeros &&
                    ((word + 0x0606060606060606ull) & kDigits & kHigh) == kZeros &&
                    (word & ~kDigits) == kColons;
  if (!form) return -1;
  const std::uint64_t d = word - 0x3030303030303030ull;
  const auto at = [d](int i) { return static_cast<unsigned>(d >> (8 * i) & 0xFF); };
  const unsigned hour = at(0) * 10 + at(1);
  const unsigned minute = at(3) * 10 + at(4);
  const unsigned second = at(6) * 10 + at(7);
  if (hour > 23 || minute > 59 || second > 59) return -1;
  std::int64_t ms = ((hour * 60 + minute) * 60 + second) * std::int64_t{1000};
  if (text.size() > 20 && text[19] == '.') {
    // A character below '0' wraps round to a large value, so one test tells digits apart.
    const auto digit = [&](std::size_t i) { return static_cast<unsigned>(text[i] - '0'); };
    unsigned scale = 100;
    for (std::size_t i = 20; i < text.size() && i < 23 && digit(i) <= 9; ++i, scale /= 10) {
      ms += digit(i) * scale;
    }
  }
  return ms;
}

std::optional<ReceptionTime> ParseReceptionTime(std::string_view text) {
  if (text.size() < 19) return std::nullopt;
  unsigned year = 0, month = 0, day = 0;
  if (!Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month) || text[7] != '-' ||
      !Digits(text, 8, 2, day) || (text[10] != ' ' && text[10] != 'T')) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  const std::int64_t ofDay = TimeOfDayMs(text);
  if (ofDay < 0) return std::nullopt;
  ReceptionTime time;
  time.ms = DaysFromCivil(year, month, day) * 86'400'000 + ofDay;
  time.millisKnown = text.size() > 20 && text[19] == '.' && text[20] >= '0' && text[20] <= '9';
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

}  // namespace kelvor::beacon
