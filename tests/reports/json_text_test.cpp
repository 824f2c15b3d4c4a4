// JSON strings: escapes, and bytes that are not UTF-8 turned into U+FFFD, never passed on.
#include "reports/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvor::reports {
namespace {

TEST(JsonString, EscapesAndReplacesWhatIsNotUtf8) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // Each case gives the input, the exact JSON string expected with its quotes, and what IsUtf8
  // must answer.
  const struct {
    const char* name;
    std::string text, json;
    bool utf8;
  } cases[] = {
      {"plain", "/data/pass17.kss", "\"/data/pass17.kss\"", true},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", true},
      {"control characters", std::string("\x01\n\x1F\x7F", 4), "\"\\u0001\\u000a\\u001f\x7F\"",
       true},
      {"a NUL", std::string("a\0b", 3), "\"a\\u0000b\"", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", true},
      {"Latin-1", "caf\xE9.kss", "\"caf" + r + ".kss\"", false},
      {"overlong", "\xC0\xAF", "\"" + r + r + "\"", false},
      {"overlong of three", "\xE0\x80\xAF", "\"" + r + r + r + "\"", false},
      {"surrogate", "\xED\xA0\x80", "\"" + r + r + r + "\"", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"" + r + r + r + r + "\"", false},
      {"cut at the end", "a\xE2\x82", "\"a" + r + r + "\"", false},
      {"a stray continuation", "\x80z", "\"" + r + "z\"", false},
      {"FE and FF", "\xFE\xFF", "\"" + r + r + "\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json) << c.name;
    EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.name;
  }
}

TEST(PercentEncoded, KeepsPrintableAsciiAndEncodesTheRest) {
  EXPECT_EQ(PercentEncoded("/d/pass 17.kss"), "/d/pass 17.kss");
  // % itself becomes %25, so decoding gives back the exact bytes; hex digits are upper-case.
  EXPECT_EQ(PercentEncoded("caf\xE9\x01%.kss"), "caf%E9%01%25.kss");
  EXPECT_EQ(PercentEncoded(std::string("\0\x7F\xFF", 3)), "%00%7F%FF");
}

}  // namespace
}  // namespace kelvor::reports
