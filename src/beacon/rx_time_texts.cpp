// The canonical time codec (civil date arithmetic, no time zone or locale involved) and the
// interned arena with its hash index.
#include "beacon/rx_time_texts.h"

#include <cstring>
#include <functional>
#include <stdexcept>

#include "beacon/reception_time.h"

namespace kelvor::beacon {
namespace {

constexpr std::uint32_t kCanonicalTag = 0x80000000u;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2067;  // 2^31 seconds from 2000 end in January 2068
constexpr std::size_t kCanonicalLength = 19;

constexpr std::int64_t kEpochDays = DaysFromCivil(kFirstYear, 1, 1);

// The number in text[at..at+width), or -1 when a byte there is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t width) {
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) return -1;
    value = value * 10 + static_cast<int>(digit);
  }
  return value;
}

void PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

std::size_t HashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The seconds into the day of a 19-byte text's "HH:MM:SS" (from offset 11), or -1 when it
// is not a zero-padded time of day: read as every reception time is.
int ClockSeconds(std::string_view text) {
  const std::int64_t ms = TimeOfDayMs(text);
  return ms < 0 ? -1 : static_cast<int>(ms / 1000);
}

// Seconds a reference can hold (its top bit tags it canonical), or -1.
std::int64_t Holdable(std::int64_t seconds) {
  return seconds < static_cast<std::int64_t>(kCanonicalTag) - 1 ? seconds : -1;
}

}  // namespace

std::int64_t RxTimeTexts::CanonicalSeconds(std::string_view text) {
  if (text.size() != kCanonicalLength || text[4] != '-' || text[7] != '-' || text[10] != ' ') {
    return -1;
  }
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int clock = ClockSeconds(text);
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 ||
      day > static_cast<int>(DaysInMonth(year, static_cast<unsigned>(month))) || clock < 0) {
    return -1;
  }
  // Every field was checked as a zero-padded number in its range, so FormatCanonical gives
  // these very bytes back: no text loses a byte by being held as seconds.
  return Holdable((DaysFromCivil(year, month, day) - kEpochDays) * kSecondsPerDay + clock);
}

void RxTimeTexts::FormatCanonical(std::int64_t seconds, char (&out)[19]) {
  const std::int64_t days = seconds / kSecondsPerDay;
  const auto inDay = static_cast<int>(seconds % kSecondsPerDay);
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days + kEpochDays, year, month, day);
  PutDigits(out, static_cast<int>(year), 4);
  out[4] = '-';
  PutDigits(out + 5, static_cast<int>(month), 2);
  out[7] = '-';
  PutDigits(out + 8, static_cast<int>(day), 2);
  out[10] = ' ';
  PutDigits(out + 11, inDay / 3600, 2);
  out[13] = ':';
  PutDigits(out + 14, inDay / 60 % 60, 2);
  out[16] = ':';
  PutDigits(out + 17, inDay % 60, 2);
}

std::int64_t RxTimeTexts::SecondsOf(std::string_view text) {
  constexpr std::size_t kDayLength = sizeof dayText_;
  if (daySeconds_ >= 0 && text.size() == kCanonicalLength &&
      std::memcmp(text.data(), dayText_, kDayLength) == 0) {
    const int clock = ClockSeconds(text);
    return clock < 0 ? -1 : Holdable(daySeconds_ + clock);
  }
  const std::int64_t seconds = CanonicalSeconds(text);
  if (seconds >= 0) {
    std::memcpy(dayText_, text.data(), kDayLength);
    daySeconds_ = seconds - seconds % kSecondsPerDay;
  }
  return seconds;
}

std::uint32_t RxTimeTexts::Reference(std::string_view text) {
  // An empty view may have no address at all, which memcmp must not be given.
  if (lastReference_ != kNoText && text.size() == lastText_.size() &&
      (text.empty() || std::memcmp(text.data(), lastText_.data(), text.size()) == 0)) {
    return lastReference_;
  }
  const std::int64_t seconds = SecondsOf(text);
  const std::uint32_t reference =
      seconds >= 0 ? kCanonicalTag | static_cast<std::uint32_t>(seconds) : Intern(text);
  // Forget the old text first: should the copy fail, no stale pairing is left behind.
  lastReference_ = kNoText;
  lastText_.assign(text);
  lastReference_ = reference;
  return reference;
}

std::uint32_t RxTimeTexts::Intern(std::string_view text) {
  // A capture read again meets its times in the order they were first held: the text after
  // the last one found is checked first, in memory read in sequence, before any hashing.
  if (nextHint_ < ends_.size() && Interned(nextHint_) == text) return nextHint_++;
  if (!slots_.empty()) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = HashOf(text) & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) break;
      if (Interned(slot - 1) == text) {
        nextHint_ = slot;
        return slot - 1;
      }
    }
  }
  if (ends_.size() >= kCanonicalTag - 1) {
    throw std::length_error("reception times: too many distinct texts");
  }
  if ((ends_.size() + 1) * 2 > slots_.size()) Grow();
  if (ends_.size() == ends_.capacity()) ends_.reserve(ends_.size() * 2 + 64);
  arena_.insert(arena_.end(), text.begin(), text.end());
  const auto id = static_cast<std::uint32_t>(ends_.size());
  ends_.push_back(arena_.size());
  nextHint_ = id + 1;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = HashOf(text) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = id + 1;
  return id;
}

void RxTimeTexts::Grow() {
  std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t id = 0; id < ends_.size(); ++id) {
    std::size_t i = HashOf(Interned(id)) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = id + 1;
  }
  slots_.swap(slots);
}

std::string_view RxTimeTexts::Interned(std::uint32_t id) const {
  const std::uint64_t begin = id == 0 ? 0 : ends_[id - 1];
  return {arena_.data() + begin, static_cast<std::size_t>(ends_[id] - begin)};
}

void RxTimeTexts::AppendText(std::uint32_t reference, std::string& out) const {
  if (reference == kNoText) return;
  if ((reference & kCanonicalTag) != 0) {
    char text[kCanonicalLength];
    FormatCanonical(reference & ~kCanonicalTag, text);
    out.append(text, kCanonicalLength);
    return;
  }
  out.append(Interned(reference));
}

std::string RxTimeTexts::Text(std::uint32_t reference) const {
  std::string text;
  AppendText(reference, text);
  return text;
}

std::size_t RxTimeTexts::MemoryBytes() const {
  return arena_.capacity() + ends_.capacity() * sizeof(std::uint64_t) +
         slots_.capacity() * sizeof(std::uint32_t) + lastText_.capacity();
}

}  // namespace kelvor::beacon
