// Reception time on the chart's x axis: the beacons' times parsed once per batch and put in
// time order, the round steps and label formats of a span in view, and the note on beacons
// that have no time to be placed at.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/chart_timeline.h"

namespace kelvor::beacon {
class BeaconStore;
}

namespace kelvor::presentation {

// Within a day the time of day tells the ticks apart, across days the date and time, and
// across months the date alone.
enum class TimeLabelFormat { TimeOfDay, DayAndTime, Date };
TimeLabelFormat TimeLabelFormatFor(std::int64_t spanMs);
// "HH:MM:SS", "MM-DD HH:MM" or "YYYY-MM-DD" of an instant, in UTC.
std::string TimeLabel(std::int64_t ms, TimeLabelFormat format);

// Ticks on round UTC instants (whole seconds up to whole years) within first..last, the
// finest step that gives at most `most` of them, each labelled in the span's format; times
// of day across midnight have "MM-DD " before the first tick of each day.
std::vector<platform::TimeTick> TimeAxisTicks(std::int64_t first, std::int64_t last, int most);

// "12 beacons without a time" (empty for none).
std::string UntimedNote(int untimed);

class ChartTimes {
 public:
  // The timeline of the stored beacons at positions 1..rows (those of the current batch).
  // Each beacon's time is parsed once: after appends only the new ones are, after a new
  // batch all of them again; a drawing of the same beacons reuses the timeline as it is.
  std::shared_ptr<const platform::ChartTimeline> Timeline(const beacon::BeaconStore& store,
                                                          int rows);

 private:
  static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
  std::uint64_t batch_ = 0;
  bool parsedAny_ = false;
  std::vector<std::int64_t> ms_;  // ms_[p - 1]: position p's time, or kNoTime
  std::shared_ptr<const platform::ChartTimeline> timeline_;
};

}  // namespace kelvor::presentation
