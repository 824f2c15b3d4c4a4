// The frame rules on bare frames: which frames carry a reception time.
#include "capture/frame_rules.h"

#include <gtest/gtest.h>

#include "data/capture_builder.h"

namespace kelvor::capture {
namespace {

using testdata::Bytes;
using testdata::BytesOf;
using testdata::TimeFrame;

TEST(IsTimeFrame, YearMarkAnywhereOrADateAtOffsetOne) {
  struct Case {
    Bytes frame;
    bool isTime;
  };
  const Case cases[] = {
      {TimeFrame("2019-05-01 12:34:56"), true},
      {BytesOf("xx201"), true},                  // "201" anywhere, as always
      {TimeFrame("2026-12-13 01:42:07"), true},  // a date of the 2020s at offset 1
      {TimeFrame("2000-00-00"), true},           // the form is enough
      {TimeFrame("2026-12-1"), false},           // one digit short
      {TimeFrame(" 2026-12-13"), false},         // the date one byte late
      {BytesOf("2026-12-13 01:42:07"), false},   // at offset 0
      {TimeFrame("2026/12/13"), false},
      {TimeFrame("1999-12-31"), false},
      {TimeFrame("20a6-12-13"), false},
      {Bytes{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTimeFrame(c.frame), c.isTime) << std::string(c.frame.begin(), c.frame.end());
  }
}

// The year mark at every place of frames of every length around the sixteen-byte steps of
// the search, among near misses ("20", "01", "2 01") that must not count.
TEST(IsTimeFrame, FindsTheYearMarkAtEveryPlace) {
  const Bytes mark = BytesOf("201");
  for (std::size_t length = 0; length <= 70; ++length) {
    Bytes frame(length);
    for (std::size_t i = 0; i < length; ++i) frame[i] = BytesOf("x20 01 2")[i % 8];
    ASSERT_FALSE(IsTimeFrame(frame)) << "no mark, length " << length;
    for (std::size_t at = 0; at + 3 <= length; ++at) {
      Bytes marked = frame;
      std::copy(mark.begin(), mark.end(), marked.begin() + static_cast<std::ptrdiff_t>(at));
      ASSERT_TRUE(IsTimeFrame(marked)) << "length " << length << ", mark at " << at;
    }
  }
}

TEST(UtcTimeText, FormsTheCaptureTimeText) {
  // Checked against an independent calendar (Python's datetime).
  EXPECT_EQ(UtcTimeText(0), "1970-01-01 00:00:00");
  EXPECT_EQ(UtcTimeText(951782400), "2000-02-29 00:00:00");
  EXPECT_EQ(UtcTimeText(1797111727), "2026-12-12 21:42:07");
  EXPECT_EQ(UtcTimeText(4102444799), "2099-12-31 23:59:59");
}

}  // namespace
}  // namespace kelvor::capture
