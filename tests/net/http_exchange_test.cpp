// The exchange's rules that need no server: how long a Retry-After asks to wait, and what
// counts as the same server for a redirect or a next link.
#include "net/http_exchange.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <chrono>
#include <string>

#include "data/case_name.h"

namespace kelvor::net {
namespace {

using testdata::PrintTo;
using namespace std::chrono_literals;

// One table row: the test name, the raw Retry-After header value and the delay expected for it.
struct DelayCase {
  std::string name;
  QByteArray value;
  std::chrono::milliseconds delay;
};

class RetryAfterDelayTest : public testing::TestWithParam<DelayCase> {};

// The clock is fixed at 01:42:07 UTC on 13 December 2026, so each date row has a known answer.
// "01:43:37 GMT" that day is 90 seconds later and gives 90s. The next day is cut to the one-hour
// cap, as are 7200 seconds and a number too long to fit.
TEST_P(RetryAfterDelayTest, ReadsSecondsAndDatesWithinAnHour) {
  const QDateTime now(QDate(2026, 12, 13), QTime(1, 42, 7), QTimeZone::utc());
  EXPECT_EQ(RetryAfterDelay(GetParam().value, now), GetParam().delay);
}

// Anything that is not a whole, non-negative number of seconds or a date gives no wait at all,
// such as "-5", "1.5", "soon" or an empty value. A date already passed gives no wait either.
INSTANTIATE_TEST_SUITE_P(
    Table, RetryAfterDelayTest,
    testing::Values(DelayCase{"Seconds", "120", 120s}, DelayCase{"Spaces", " 5 ", 5s},
                    DelayCase{"TwoHoursOfSeconds", "7200", 1h},
                    DelayCase{"TooManyDigits", "99999999999999999999999", 1h},
                    DelayCase{"Negative", "-5", 0ms}, DelayCase{"Fraction", "1.5", 0ms},
                    DelayCase{"Words", "soon", 0ms}, DelayCase{"Empty", "", 0ms},
                    DelayCase{"Date", "Sun, 13 Dec 2026 01:43:37 GMT", 90s},
                    DelayCase{"DatePassed", "Sun, 13 Dec 2026 01:40:00 GMT", 0ms},
                    DelayCase{"DateTomorrow", "Mon, 14 Dec 2026 01:42:07 GMT", 1h},
                    DelayCase{"Rfc850Date", "Sunday, 13-Dec-26 01:42:17 GMT", 10s},
                    DelayCase{"AsctimeDate", "Sun Dec 13 01:42:37 2026", 30s}),
    testdata::CaseName<DelayCase>);

// Two URLs, and whether they must count as one origin.
struct OriginCase {
  std::string name;
  const char* a;
  const char* b;
  bool same;
};

class SameOriginTest : public testing::TestWithParam<OriginCase> {};

TEST_P(SameOriginTest, ComparesSchemeHostAndPort) {
  EXPECT_EQ(
      SameOrigin(QUrl(QString::fromUtf8(GetParam().a)), QUrl(QString::fromUtf8(GetParam().b))),
      GetParam().same);
}

// A written default port (443 for https, 80 for http) matches the same port left out. Any other
// port, scheme or host differs, including a host that only begins with the same text.
INSTANTIATE_TEST_SUITE_P(
    Table, SameOriginTest,
    testing::Values(
        OriginCase{"OtherPath", "https://db.example/api/", "https://db.example/x?y", true},
        OriginCase{"DefaultPortWritten", "https://db.example/", "https://db.example:443/", true},
        OriginCase{"HttpDefaultPort", "http://db.example/", "http://db.example:80/", true},
        OriginCase{"OtherPort", "https://db.example/", "https://db.example:8443/", false},
        OriginCase{"OtherScheme", "https://db.example/", "http://db.example/", false},
        OriginCase{"OtherHost", "https://db.example/", "https://db.example.evil/", false}),
    testdata::CaseName<OriginCase>);

}  // namespace
}  // namespace kelvor::net
