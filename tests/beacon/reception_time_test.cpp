// Reception-time texts read as instants, and the time of day read alone.
#include "beacon/reception_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvor::beacon {
namespace {

TEST(ParseReceptionTime, ReadsTheDateTheTimeAndUpToThreeDigitsOfFraction) {
  // 2025-12-13 is 20435 days after 1970-01-01. That is 55 years of 365 days plus 14 leap days,
  // giving 20089, then 346 more days to 13 December.
  constexpr std::int64_t kDay = 20435LL * 86'400'000;  // 2025-12-13
  // For example, 07:59:39 is 7×3600 + 59×60 + 39 = 28,779 s, so ".5" adds 500 ms. Digits past the
  // third are dropped, so ".123456" becomes 123. A lone "." or ".x" still parses, with millisKnown
  // false. "T" and "Z" are accepted, but "_", a one-digit hour or a second of 60 are not. Times
  // before 1970 come out negative.
  const struct {
    const char* text;
    std::optional<std::int64_t> ms;
    bool millisKnown;
  } cases[] = {
      {"2025-12-13 00:00:00", kDay, false},
      {"2025-12-13T23:59:59Z", kDay + 86'399'000, false},
      {"2025-12-13 07:59:39.5 UTC", kDay + 28'779'500, true},
      {"2025-12-13 07:59:39.123456", kDay + 28'779'123, true},
      {"2025-12-13 07:59:39.", kDay + 28'779'000, false},
      {"2025-12-13 07:59:39.x", kDay + 28'779'000, false},
      {"2024-02-29 12:00:00", 19782LL * 86'400'000 + 43'200'000, false},
      {"1969-12-31 23:59:59", -1000, false},
      {"2025-02-29 12:00:00", std::nullopt, false},
      {"2025-13-01 12:00:00", std::nullopt, false},
      {"2025-12-00 12:00:00", std::nullopt, false},
      {"2025-12-13 24:00:00", std::nullopt, false},
      {"2025-12-13 23:60:00", std::nullopt, false},
      {"2025-12-13 23:59:60", std::nullopt, false},
      {"2025-12-13 7:59:39Z", std::nullopt, false},
      {"2025-12-13_07:59:39", std::nullopt, false},
      {"2025-12-13 07-59-39", std::nullopt, false},
      {"2025-12-13 07:59:3", std::nullopt, false},
      {"2025-12-13 0\xB7:59:39", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::optional<ReceptionTime> time = ParseReceptionTime(c.text);
    // ASSERT rather than EXPECT, because the dereference below needs a value.
    ASSERT_EQ(time.has_value(), c.ms.has_value()) << c.text;
    if (!time) continue;
    EXPECT_EQ(time->ms, *c.ms) << c.text;
    EXPECT_EQ(time->millisKnown, c.millisKnown) << c.text;
  }
}

TEST(TimeOfDayMs, ReadsTheTimeWhateverTheDate) {
  // The characters before the time are not checked. The time is read from the same place it holds
  // after a date, and ".25" adds 250 ms.
  EXPECT_EQ(TimeOfDayMs("xxxxxxxxxxx07:59:39.25"), 28'779'250);
  EXPECT_EQ(TimeOfDayMs("2025-12-13 23:59:59"), 86'399'000);
  // A wrong separator, or an hour above 23, gives -1 rather than an exception or an optional.
  EXPECT_EQ(TimeOfDayMs("2025-12-13 23:59:5:"), -1);
  EXPECT_EQ(TimeOfDayMs("2025-12-13 29:00:00"), -1);
}

}  // namespace
}  // namespace kelvor::beacon
