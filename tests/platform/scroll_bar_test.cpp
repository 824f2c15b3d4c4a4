// The scroll bar's range and the order of its events.
#include "platform/scroll_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor::platform {
namespace {

// Records every event with the state the bar shows at that moment.
struct Recorder {
  // Both handlers are replaced when the recorder is built. A test therefore builds it after its
  // setup calls, so that only the step under test is recorded.
  explicit Recorder(ScrollBar& observed) : bar(observed) {
    bar.onChange = [this] { events.push_back("change " + State()); };
    bar.onDisplay = [this] { events.push_back("display " + State()); };
  }
  std::string State() const {
    return std::to_string(bar.Value()) + "/" + std::to_string(bar.Max());
  }
  ScrollBar& bar;
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// A new bar has minimum and value 1, and maximum 32767.
TEST(ScrollBar, StartsAtOneWithTheControlsDefaultMaximum) {
  ScrollBar bar;
  EXPECT_EQ(bar.Min(), 1);
  EXPECT_EQ(bar.Value(), 1);
  EXPECT_EQ(bar.Max(), 32767);
}

// Display is always reported, and change follows it only when the value had to move. A value of 9
// with a new maximum of 5 becomes 5. A maximum of 0 or -3 puts the value at 1, not below it, and a
// value already at 1 with maximum 0 stays without a change.
TEST(ScrollBar, SetMaxMovesThePositionOnlyWhenItFallsOutside) {
  struct Case {
    int value;
    int newMax;
    int expectedValue;
    Events events;
  };
  for (const Case& c : {
           Case{9, 5, 5, {"display 5/5", "change 5/5"}},
           Case{9, 0, 1, {"display 1/0", "change 1/0"}},
           Case{9, -3, 1, {"display 1/-3", "change 1/-3"}},
           Case{9, 9, 9, {"display 9/9"}},
           Case{9, 20, 9, {"display 9/20"}},
           Case{1, 0, 1, {"display 1/0"}},
       }) {
    SCOPED_TRACE(std::to_string(c.value) + " -> max " + std::to_string(c.newMax));
    ScrollBar bar;
    bar.SetValue(c.value);
    Recorder recorder(bar);
    bar.SetMax(c.newMax);
    EXPECT_EQ(bar.Value(), c.expectedValue);
    EXPECT_EQ(bar.Max(), c.newMax);
    EXPECT_EQ(recorder.events, c.events);
  }
}

// Setting the maximum the bar already has reports not even a display.
TEST(ScrollBar, SameMaximumTellsNothing) {
  ScrollBar bar;
  bar.SetMax(12);
  Recorder recorder(bar);
  bar.SetMax(12);
  EXPECT_TRUE(recorder.events.empty());
}

// The inner SetMax(5) finds the maximum unchanged and reports nothing. The handler therefore runs
// once, and before the outer call returns: the list is 5, then -1.
TEST(ScrollBar, ChangeFromSetMaxArrivesBeforeItReturns) {
  ScrollBar bar;
  bar.SetValue(9);
  std::vector<int> seenInHandler;
  bar.onChange = [&] {
    seenInHandler.push_back(bar.Value());
    bar.SetMax(5);  // a handler that sets the maximum again, as the view's does
  };
  bar.SetMax(5);
  seenInHandler.push_back(-1);  // marks the return of the outer SetMax
  EXPECT_EQ(seenInHandler, (std::vector<int>{5, -1}));
}

// With maximum 12 a request is clamped into 1 to 12, so 40 becomes 12 and -5 becomes 1. With
// maximum 0 a request of 0 is taken, but 5 falls back to 1. A maximum above 32767 is accepted in
// full.
TEST(ScrollBar, SetValueKeepsWithinRangeAndTellsOnlyChanges) {
  struct Case {
    int max;
    int start;
    int requested;
    int expected;
    bool changed;
  };
  for (const Case& c :
       {Case{12, 1, 7, 7, true}, Case{12, 7, 7, 7, false}, Case{12, 7, 40, 12, true},
        Case{12, 7, -5, 1, true}, Case{12, 1, 0, 1, false}, Case{0, 1, 0, 0, true},
        Case{0, 1, 5, 1, false}, Case{100000, 1, 99999, 99999, true}}) {
    SCOPED_TRACE(std::to_string(c.max) + ": " + std::to_string(c.start) + " -> " +
                 std::to_string(c.requested));
    ScrollBar bar;
    bar.SetMax(c.max);
    bar.SetValue(c.start);
    Recorder recorder(bar);
    bar.SetValue(c.requested);
    EXPECT_EQ(bar.Value(), c.expected);
    // When there are events, they carry the state after the move, with display before change.
    const std::string state = std::to_string(c.expected) + "/" + std::to_string(c.max);
    const Events expected = c.changed ? Events{"display " + state, "change " + state} : Events{};
    EXPECT_EQ(recorder.events, expected);
  }
}

}  // namespace
}  // namespace kelvor::platform
