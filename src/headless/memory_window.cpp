// The remembering window and chart: plain storage behind the abstract operations.
#include "headless/memory_window.h"

#include <stdexcept>

namespace kelvor::headless {

namespace {

// Maps a channel to an array index, throwing std::out_of_range for anything outside 0 to
// kChannelCount - 1, so every per-channel accessor fails loudly instead of indexing past its
// array.
std::size_t Slot(int channel) {
  if (channel < 0 || channel >= beacon::kChannelCount) throw std::out_of_range("channel index");
  return static_cast<std::size_t>(channel);
}

}  // namespace

void MemoryChart::SetRowCount(int count) {
  // A negative count gives no rows; each call also drops the timeline and limit lines, so they
  // must be set again after SetRowCount.
  rows.assign(count > 0 ? count : 0, Row{});
  timeline.reset();
  limitLines.clear();
}

void MemoryChart::EndDrawing() {
  // The time-axis outputs are rebuilt from empty on every drawing and stay empty without a
  // timeline; timeline row r reads rows[r - 1], and a point is skipped when its row is out of
  // range or has no value.
  ++drawings;
  timePoints.clear();
  linePieces.clear();
  timeTicks.clear();
  untimed = 0;
  if (!timeline) return;
  untimed = timeline->Untimed();
  for (std::size_t k = 0; k < timeline->Points(); ++k) {
    const int row = timeline->Row(k);
    if (row < 1 || row > RowCount() || !rows[static_cast<std::size_t>(row - 1)].hasValue) continue;
    timePoints.push_back({timeline->Ms(k), row, rows[static_cast<std::size_t>(row - 1)].value});
    if (chartType != platform::ChartType::Line2d) continue;
    // A line chart starts a new piece at the first point or where the timeline reports a gap, e.g.
    // times 0 and 1000, a gap, then 5000 give pieces {0, 1000} and {5000}.
    if (k == 0 || linePieces.empty() || timeline->GapBetween(k - 1, k)) linePieces.emplace_back();
    linePieces.back().push_back(timeline->Ms(k));
  }
  if (!timePoints.empty()) {
    // Ticks cover the span from the first kept point's time to the last one's.
    timeTicks = timeline->Ticks()(timePoints.front().ms, timePoints.back().ms, kTimeLabels);
  }
}

MemoryChart::Row* MemoryChart::CurrentRow() {
  // Only column 1 and rows 1 to RowCount address a cell; any other position makes SetData and
  // SetRowLabel do nothing.
  if (currentColumn != 1 || currentRow < 1 || currentRow > RowCount()) return nullptr;
  return &rows[static_cast<std::size_t>(currentRow - 1)];
}

void MemoryChart::SetData(double value) {
  if (Row* row = CurrentRow()) {
    row->hasValue = true;
    row->value = value;
  }
}

void MemoryChart::SetRowLabel(const std::string& label) {
  if (Row* row = CurrentRow()) {
    row->hasLabel = true;
    row->label = label;
  }
}

// Value boxes start grey; the other per-channel arrays take their starting values where they are
// declared.
MemoryWindow::MemoryWindow() { valueColours.fill(platform::kWindowGrey); }

std::string MemoryWindow::ChannelCaption(int channel) const {
  return channelCaptions[Slot(channel)];
}
void MemoryWindow::SetChannelCaption(int channel, const std::string& text) {
  channelCaptions[Slot(channel)] = text;
}
std::string MemoryWindow::UnitCaption(int channel) const { return unitCaptions[Slot(channel)]; }
void MemoryWindow::SetUnitCaption(int channel, const std::string& text) {
  unitCaptions[Slot(channel)] = text;
}
std::string MemoryWindow::ValueBoxText(int channel) const { return valueTexts[Slot(channel)]; }
void MemoryWindow::SetValueBoxText(int channel, const std::string& text) {
  valueTexts[Slot(channel)] = text;
}
void MemoryWindow::SetValueBoxColour(int channel, platform::Rgb colour) {
  valueColours[Slot(channel)] = colour;
}
void MemoryWindow::SetChannelMarked(int channel, bool marked) {
  channelMarks[Slot(channel)] = marked;
  // Only marks, the single-text setters and the busy pointer are logged; captions, value texts,
  // colours and levels change with no log entry.
  Log("Mark " + std::to_string(channel) + (marked ? " 1" : " 0"));
}

void MemoryWindow::SetChartTitle(const std::string& text) {
  chartTitle = text;
  Log("Title " + text);
}
void MemoryWindow::SetReceptionTime(const std::string& text) {
  receptionTime = text;
  Log("Time " + text);
}
void MemoryWindow::SetBeaconText(const std::string& text) {
  beaconText = text;
  Log("Text " + text);
}
void MemoryWindow::SetPositionText(const std::string& text) {
  positionText = text;
  Log("Position " + text);
}
void MemoryWindow::SetValueBoxLevel(int channel, limits::LimitLevel level) {
  valueLevels[Slot(channel)] = level;
}
void MemoryWindow::SetStatusText(const std::string& text) {
  statusText = text;
  Log("Status " + text);
}
void MemoryWindow::SetBusyPointer(bool isBusy) {
  busy = isBusy;
  Log(isBusy ? "Busy 1" : "Busy 0");
}

void MemoryWindow::Log(std::string entry) {
  // With logging off the entry is dropped, but the setter has already stored its value.
  if (logging) log.push_back(std::move(entry));
}

}  // namespace kelvor::headless
