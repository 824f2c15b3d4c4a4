// The time axis's data and labels: parsing once per beacon, sorting only histories that are
// out of order, and ticks on calendar steps so that labels read as round times.
#include "presentation/time_axis.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <optional>

#include "beacon/beacon_store.h"
#include "beacon/reception_time.h"

namespace kelvor::presentation {

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// A month's average, for counting ticks before they are placed on the calendar.
constexpr std::int64_t kAverageMonth = 2629746 * kSecond;

// A step is either a fixed length in ms or a count of whole months, never both.
struct Step {
  std::int64_t ms;  // a fixed length, or 0 for whole months
  int months;
};
// Ordered from finest to coarsest, so the first step that fits is the finest one that does.
constexpr std::array kSteps{Step{kSecond, 0},
                            Step{2 * kSecond, 0},
                            Step{5 * kSecond, 0},
                            Step{10 * kSecond, 0},
                            Step{15 * kSecond, 0},
                            Step{30 * kSecond, 0},
                            Step{kMinute, 0},
                            Step{2 * kMinute, 0},
                            Step{5 * kMinute, 0},
                            Step{10 * kMinute, 0},
                            Step{15 * kMinute, 0},
                            Step{30 * kMinute, 0},
                            Step{kHour, 0},
                            Step{2 * kHour, 0},
                            Step{3 * kHour, 0},
                            Step{6 * kHour, 0},
                            Step{12 * kHour, 0},
                            Step{kDay, 0},
                            Step{2 * kDay, 0},
                            Step{5 * kDay, 0},
                            Step{10 * kDay, 0},
                            Step{0, 1},
                            Step{0, 2},
                            Step{0, 3},
                            Step{0, 6},
                            Step{0, 12},
                            Step{0, 24},
                            Step{0, 60},
                            Step{0, 120},
                            Step{0, 600}};

// Rounds toward negative infinity, not toward zero: FloorDiv(-1, 1000) is 0 - 1 = -1. Without it,
// an instant before day zero would be counted in the day after it.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Span over step length, plus one for the tick at the start: a 60000 ms span with 10 s steps
// counts 7. Month steps use the average month, so the real count can be one off.
std::int64_t ApproximateTicks(const Step& step, std::int64_t span) {
  return span / (step.ms > 0 ? step.ms : step.months * kAverageMonth) + 1;
}

// Months since the year 0, and the instant a month begins.
std::int64_t MonthIndex(std::int64_t ms) {
  // Month comes back as 1..12, hence the minus one: month 3 of year 2 is index 26.
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  beacon::CivilFromDays(FloorDiv(ms, kDay), year, month, day);
  return year * 12 + month - 1;
}

// The inverse of MonthIndex: index 26 gives year FloorDiv(26, 12) = 2 and month 26 - 24 + 1 = 3.
// FloorDiv keeps negative indices right: -1 gives year -1, month 12.
std::int64_t MonthStart(std::int64_t index) {
  const std::int64_t year = FloorDiv(index, 12);
  const auto month = static_cast<unsigned>(index - year * 12 + 1);
  return beacon::DaysFromCivil(year, month, 1) * kDay;
}

}  // namespace

// A span up to one day shows times of day, up to 31 days day and time, and anything longer dates
// alone.
TimeLabelFormat TimeLabelFormatFor(std::int64_t spanMs) {
  if (spanMs <= kDay) return TimeLabelFormat::TimeOfDay;
  if (spanMs <= 31 * kDay) return TimeLabelFormat::DayAndTime;
  return TimeLabelFormat::Date;
}

std::string TimeLabel(std::int64_t ms, TimeLabelFormat format) {
  const std::int64_t days = FloorDiv(ms, kDay);
  // With the day taken by FloorDiv, inDay lies in 0..kDay - 1 even for negative ms, so hour,
  // minute and second are never negative.
  const std::int64_t inDay = ms - days * kDay;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  beacon::CivilFromDays(days, year, month, day);
  const auto hour = static_cast<int>(inDay / kHour);
  const auto minute = static_cast<int>(inDay % kHour / kMinute);
  const auto second = static_cast<int>(inDay % kMinute / kSecond);
  char text[32];
  switch (format) {
    case TimeLabelFormat::TimeOfDay:
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
      break;
    case TimeLabelFormat::DayAndTime:
      std::snprintf(text, sizeof text, "%02u-%02u %02d:%02d", month, day, hour, minute);
      break;
    case TimeLabelFormat::Date:
      std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(year), month,
                    day);
      break;
  }
  return text;
}

std::vector<platform::TimeTick> TimeAxisTicks(std::int64_t first, std::int64_t last, int most) {
  std::vector<platform::TimeTick> ticks;
  // A reversed span has no ticks; a count under one is raised to one below.
  if (last < first) return ticks;
  most = std::max(most, 1);
  const std::int64_t span = last - first;
  const auto fits = [&](const Step& s) { return ApproximateTicks(s, span) <= most; };
  const auto found = std::find_if(kSteps.begin(), kSteps.end(), fits);
  // When no step fits, the coarsest one is used and the resize below trims the surplus.
  const Step step = found != kSteps.end() ? *found : kSteps.back();
  const TimeLabelFormat format = TimeLabelFormatFor(span);
  // Times of day alone would not tell the days apart where the view crosses midnight: the
  // first tick of each day carries its date.
  const bool dated =
      format == TimeLabelFormat::TimeOfDay && FloorDiv(first, kDay) != FloorDiv(last, kDay);
  if (step.ms > 0) {
    std::int64_t previousDay = 0;
    // Starts at the first multiple of the step at or after first: first 12345 with a 5000 ms step
    // gives FloorDiv(17344, 5000) * 5000 = 15000.
    for (std::int64_t at = FloorDiv(first + step.ms - 1, step.ms) * step.ms; at <= last;
         at += step.ms) {
      std::string label = TimeLabel(at, format);
      const std::int64_t day = FloorDiv(at, kDay);
      if (dated && (ticks.empty() || day != previousDay)) {
        // The first six characters of a DayAndTime label are "MM-DD ".
        label = TimeLabel(at, TimeLabelFormat::DayAndTime).substr(0, 6) + label;
      }
      previousDay = day;
      ticks.push_back({at, std::move(label)});
    }
  } else {
    std::int64_t index = MonthIndex(first);
    // Rounds the month index up to a multiple of the step: index 26 with a 12-month step gives 36.
    index = FloorDiv(index + step.months - 1, step.months) * step.months;
    for (std::int64_t at = MonthStart(index); at <= last; at = MonthStart(index)) {
      // An index that was already a multiple keeps its own month, which may begin before first;
      // that tick is skipped.
      if (at >= first) ticks.push_back({at, TimeLabel(at, format)});
      index += step.months;
    }
  }
  // The month lengths can put one tick more than counted; the labels must still fit.
  if (static_cast<int>(ticks.size()) > most) ticks.resize(static_cast<std::size_t>(most));
  return ticks;
}

std::string UntimedNote(int untimed) {
  if (untimed <= 0) return {};
  // The count before one of two fixed phrasings, singular only for 1.
  return std::to_string(untimed) + (untimed == 1 ? " beacon" : " beacons") + " without a time";
}

std::shared_ptr<const platform::ChartTimeline> ChartTimes::Timeline(
    const beacon::BeaconStore& store, int chartRows) {
  // Only as many beacons as the store holds, however many rows the chart asks for.
  const int count = std::clamp(chartRows, 0, store.BeaconCount());
  // parsedAny_ tells the first call apart, since batch_ starts at 0 and a store's batch may be 0
  // too.
  if (!parsedAny_ || store.Batch() != batch_) {
    batch_ = store.Batch();
    parsedAny_ = true;
    ms_.clear();
    timeline_.reset();
  }
  // Reused when every beacon counted is already either placed or untimed.
  if (timeline_ && timeline_->Points() + static_cast<std::size_t>(timeline_->Untimed()) ==
                       static_cast<std::size_t>(count)) {
    return timeline_;
  }
  std::string text;
  // Parsing resumes after the last position already parsed, so appends cost only the new beacons.
  for (int position = static_cast<int>(ms_.size()) + 1; position <= count; ++position) {
    // A time carried over from an earlier batch is where that batch ended, not when this
    // beacon came: it stays off the axis, as it would in a fresh window.
    if (position <= store.CarriedTimes()) {
      ms_.push_back(kNoTime);
      continue;
    }
    text.clear();
    store.AppendRxTimeAt(position, text);
    // A time that does not parse counts as untimed, the same as a carried one.
    const std::optional<beacon::ReceptionTime> time = beacon::ParseReceptionTime(text);
    ms_.push_back(time ? time->ms : kNoTime);
  }

  std::vector<int> rows;
  std::vector<std::int64_t> times;
  rows.reserve(static_cast<std::size_t>(count));
  times.reserve(static_cast<std::size_t>(count));
  bool ordered = true;
  // Pairs are collected in position order; ordered stays true only while no time falls below the
  // one before it.
  for (int position = 1; position <= count; ++position) {
    const std::int64_t ms = ms_[static_cast<std::size_t>(position - 1)];
    if (ms == kNoTime) continue;
    ordered = ordered && (times.empty() || times.back() <= ms);
    times.push_back(ms);
    rows.push_back(position);
  }
  // Carried, unparsed and missing times together.
  const int untimed = count - static_cast<int>(rows.size());
  if (!ordered) {
    // Captures loaded out of order: sorted once here, beacons of one instant kept in order.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A stable sort of indices, so beacons of one instant keep their position order.
    std::stable_sort(order.begin(), order.end(),
                     [&times](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    std::vector<std::int64_t> sortedTimes(order.size());
    std::vector<int> sortedRows(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      sortedTimes[k] = times[order[k]];
      sortedRows[k] = rows[order[k]];
    }
    times.swap(sortedTimes);
    rows.swap(sortedRows);
  }
  // The timeline owns the sorted times and rows and draws its ticks with TimeAxisTicks; it is kept
  // for reuse until the batch or count changes.
  timeline_ = std::make_shared<const platform::ChartTimeline>(std::move(times), std::move(rows),
                                                              untimed, &TimeAxisTicks);
  return timeline_;
}

}  // namespace kelvor::presentation
