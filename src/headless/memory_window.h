// A window and chart that only remember what they are told: the command-line decoder runs
// the view logic on them, and tests read back every text, colour, mark and chart cell.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "beacon/beacon_store.h"
#include "platform/chart_control.h"
#include "platform/chart_timeline.h"
#include "presentation/view_window.h"

namespace kelvor::headless {

class MemoryChart : public platform::ChartControl {
 public:
  struct Row {
    bool hasValue = false;
    double value = 0;
    bool hasLabel = false;
    std::string label;
  };

  // A point the time axis places: the row's value at the row's reception time.
  struct TimePoint {
    std::int64_t ms = 0;
    int row = 0;
    double value = 0;
  };
  // Labels the whole span of a time axis would show, as a chart this many labels wide.
  static constexpr int kTimeLabels = 8;

  void SetChartType(platform::ChartType type) override { chartType = type; }
  void SetSeriesPenWidth(float width) override { penWidth = width; }
  void SetRowCount(int count) override;
  int RowCount() const override { return static_cast<int>(rows.size()); }
  void SetCategoryAutoScaling(bool automatic) override { autoScaling = automatic; }
  void SetDivisionsPerLabel(int count) override { divisionsPerLabel = count; }
  void SetDivisionsPerTick(int count) override { divisionsPerTick = count; }
  void SetRow(int row) override { currentRow = row; }
  void SetColumn(int column) override { currentColumn = column; }
  // Cells outside the rows or beyond column 1 are ignored, as the single series has none.
  void SetData(double value) override;
  void SetRowLabel(const std::string& label) override;
  void SetTimeline(std::shared_ptr<const platform::ChartTimeline> given) override {
    timeline = given;
  }
  void SetLimitLines(std::vector<platform::ChartLimitLine> lines) override {
    limitLines = std::move(lines);
  }
  // With a time axis, places the points, breaks the line at gaps and labels the span.
  void EndDrawing() override;
  bool Shown() const override { return shown; }

  platform::ChartType chartType = platform::ChartType::Bar2d;
  float penWidth = 0;
  bool autoScaling = true;
  int divisionsPerLabel = 1;
  int divisionsPerTick = 1;
  int currentRow = 1;
  int currentColumn = 1;
  std::vector<Row> rows;
  // The time axis as the last drawing left it (all empty for the beacon axis): the points
  // in time order, the line's unbroken pieces (a line only; as the points' times), the
  // ticks over the points' span, and the rows left out for having no time.
  std::shared_ptr<const platform::ChartTimeline> timeline;
  std::vector<TimePoint> timePoints;
  std::vector<std::vector<std::int64_t>> linePieces;
  std::vector<platform::TimeTick> timeTicks;
  int untimed = 0;
  std::vector<platform::ChartLimitLine> limitLines;
  int drawings = 0;   // completed drawings
  bool shown = true;  // false: nothing is drawn into it at all

 private:
  Row* CurrentRow();
};

class MemoryWindow : public presentation::ViewWindow {
 public:
  MemoryWindow();

  std::string ChannelCaption(int channel) const override;
  void SetChannelCaption(int channel, const std::string& text) override;
  std::string UnitCaption(int channel) const override;
  void SetUnitCaption(int channel, const std::string& text) override;
  std::string ValueBoxText(int channel) const override;
  void SetValueBoxText(int channel, const std::string& text) override;
  void SetValueBoxColour(int channel, platform::Rgb colour) override;
  void SetChannelMarked(int channel, bool marked) override;
  void SetValueBoxLevel(int channel, limits::LimitLevel level) override;

  void SetChartTitle(const std::string& text) override;
  void SetReceptionTime(const std::string& text) override;
  void SetBeaconText(const std::string& text) override;
  void SetPositionText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetLimitsNote(const std::string& text) override { limitsNote = text; }

  bool BarsChosen() const override { return barsChosen; }
  bool TimeAxisChosen() const override { return timeAxisChosen; }
  void SetUntimedNote(const std::string& text) override { untimedNote = text; }
  platform::ChartControl& Chart() override { return chart; }
  void SetBusyPointer(bool busy) override;

  // Indexed by channel; a fresh window has empty texts, grey boxes and no marks.
  std::array<std::string, beacon::kChannelCount> channelCaptions;
  std::array<std::string, beacon::kChannelCount> unitCaptions;
  std::array<std::string, beacon::kChannelCount> valueTexts;
  std::array<platform::Rgb, beacon::kChannelCount> valueColours;
  std::array<bool, beacon::kChannelCount> channelMarks{};
  std::array<limits::LimitLevel, beacon::kChannelCount> valueLevels{};  // all within at first

  std::string chartTitle, receptionTime, beaconText, positionText, statusText;
  bool barsChosen = true;  // "B" starts ticked
  bool timeAxisChosen = false;
  std::string untimedNote;
  std::string limitsNote;
  bool busy = false;
  MemoryChart chart;

  // One entry per call of the single-text setters, the busy pointer and the marks, in
  // order ("Position #3 / 12", "Busy 1", "Mark 3 0"), so tests can see nesting and order.
  std::vector<std::string> log;
  bool logging = true;

 private:
  void Log(std::string entry);
};

}  // namespace kelvor::headless
