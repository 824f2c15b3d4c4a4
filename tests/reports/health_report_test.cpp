// The health's text and JSON: the blocks' lines, and JSON that parses whatever the names.
#include "reports/health_report.h"

#include <gtest/gtest.h>

#include <string>

#include "beacon/reception_time.h"

namespace kelvor::reports {
namespace {

// The parse result is dereferenced without a check, so each text given here must be one that
// ParseReceptionTime accepts.
std::int64_t Ms(const char* text) { return beacon::ParseReceptionTime(text)->ms; }

TEST(HealthText, ShowsPassesGapsAndTheMostCommonLengths) {
  health::CaptureHealth capture;
  capture.name = "/d/pass.kss";
  // Pairs of length and count. The text lists them by count, most first, so 20 bytes with 5 comes
  // before 16 with 3 and 7 with 1.
  capture.otherFrames = {{16, 3}, {20, 5}, {7, 1}};
  capture.firstTimeMs = Ms("2026-12-13 07:00:00");
  capture.lastTimeMs = Ms("2026-12-14 09:00:00");
  capture.passes = 2;
  // 26 hours and 61 seconds is 93661 s. The text shows it as 1 day, 2 hours, 1 minute and 1
  // second, and the JSON as the whole seconds.
  capture.longestGapMs = (26 * 3600 + 61) * 1000;
  // The same capture stands for the one capture and for the batch total.
  health::BatchHealth health{{capture}, capture};
  const std::string text = HealthText(health);
  EXPECT_NE(text.find("other frames by length: 5 of 20 bytes, 3 of 16 bytes, 1 of 7 bytes\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("passes: 2, longest gap 1 d 2:01:01\n"), std::string::npos) << text;
  const std::string json = HealthJson(health);
  EXPECT_NE(json.find("\"first_time_utc\": \"2026-12-13T07:00:00Z\""), std::string::npos);
  EXPECT_NE(json.find("\"longest_gap_seconds\": 93661"), std::string::npos);
}

TEST(HealthText, ACaptureThatCannotOpenSaysWhy) {
  health::CaptureHealth capture;
  capture.name = "/d/missing.kss";
  capture.error = "cannot open: No such file or directory";
  // The total is left empty; only the capture's block is checked.
  const std::string text = HealthText({{capture}, health::CaptureHealth{}});
  EXPECT_NE(text.find("/d/missing.kss\n  error: cannot open: No such file or directory\n"),
            std::string::npos)
      << text;
}

// A file name is bytes: one that is not UTF-8 is shown with U+FFFD, and its bytes follow in
// a field of their own that only such a name has.
TEST(HealthJson, ANameThatIsNotUtf8ShowsReplacementsAndItsBytes) {
  health::CaptureHealth latin;
  latin.name = "/d/caf\xE9 \x01.kss";
  latin.error = "cannot open: /d/caf\xE9";
  health::CaptureHealth plain;
  // The same name in valid UTF-8 passes through as it is, so it gets no path_bytes, and with no
  // error set its error is null.
  plain.name = "/d/caf\xC3\xA9.kss";
  health::CaptureHealth total;
  total.name = "batch";
  total.error = latin.name + ": " + latin.error;
  const std::string json = HealthJson({{latin, plain}, total});
  for (const char* line : {
           "\"path\": \"/d/caf\xEF\xBF\xBD \\u0001.kss\",\n",
           "\"path_bytes\": \"/d/caf%E9 %01.kss\",\n",
           "\"error\": \"cannot open: /d/caf\xEF\xBF\xBD\",\n",
           "\"path\": \"/d/caf\xC3\xA9.kss\",\n      \"error\": null,\n",
           "\"error\": \"/d/caf\xEF\xBF\xBD \\u0001.kss: cannot open: /d/caf\xEF\xBF\xBD\",\n",
       }) {
    EXPECT_NE(json.find(line), std::string::npos) << line << " in\n" << json;
  }
  // find and rfind agree only when the field occurs at most once; with the lines checked above, it
  // must occur exactly once.
  EXPECT_EQ(json.find("path_bytes"), json.rfind("path_bytes")) << "only the name that needs it";
  // No invalid byte survives anywhere, including in the total's error.
  EXPECT_EQ(json.find('\xE9'), std::string::npos);
}

}  // namespace
}  // namespace kelvor::reports
