// The beacon grid, the position text and the channel choice, driven by the scroll bar and
// the option buttons; and the history chart of one channel.
#include "presentation/beacon_view.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "beacon/beacon_store.h"
#include "platform/chart_control.h"
#include "platform/scroll_bar.h"
#include "presentation/channel_table.h"
#include "presentation/time_axis.h"
#include "presentation/view_window.h"

namespace kelvor::presentation {

namespace {

// Characters 12..19 of the reception-time line: the time of day.
std::string TimeOfDay(const std::string& rxTime) {
  return rxTime.size() > 11 ? rxTime.substr(11, 8) : std::string();
}

}  // namespace

BeaconView::BeaconView(ViewWindow& window, platform::ScrollBar& scrollBar,
                       const beacon::BeaconStore& store, char decimalSeparator)
    : window_(window), scrollBar_(scrollBar), store_(store), decimalSeparator_(decimalSeparator) {
  scrollBar_.onChange = [this] { PositionChanged(); };
}

void BeaconView::ShowReceivedOnly() { receivedOnlyBatch_ = store_.Batch(); }

void BeaconView::ShowBeacon() {
  // A record shown also sets the text an unknown mode code keeps: one that was not received
  // would stay on every later beacon with such a code.
  if (receivedOnlyBatch_ == store_.Batch() && scrollBar_.Value() > store_.BeaconCount()) return;
  // A position without a record behind it leaves the grid as it stands.
  const std::optional<beacon::BeaconRecord> record = store_.At(scrollBar_.Value());
  if (!record) return;
  beaconShown_ = true;
  int outside = 0;
  for (int i = 0; i < beacon::kChannelCount; ++i) {
    const double value = record->Values[static_cast<std::size_t>(i)];
    window_.SetValueBoxText(i, ValueText(i, value, window_.ValueBoxText(i), decimalSeparator_));
    const limits::LimitLevel level = limits_ != nullptr ? limits_->Classify(i, ShownValue(i, value))
                                                        : limits::LimitLevel::kWithin;
    window_.SetValueBoxLevel(i, level);
    if (level != limits::LimitLevel::kWithin) ++outside;
  }
  window_.SetLimitsNote(OutsideLimitsNote(outside));
  window_.SetReceptionTime(record->RxTime.substr(0, 19));
  window_.SetBeaconText(record->BeaconText);
}

void BeaconView::PositionChanged() {
  // Lowering the maximum below the position moves it and runs this handler again, nested,
  // before SetMax returns; this run then goes on with the moved position.
  scrollBar_.SetMax(store_.BeaconCount());
  const int position = scrollBar_.Value();
  const int max = scrollBar_.Max();
  if (position > max) return;  // only with no beacon stored: the text and grid stay
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "#" + std::string at -O3.
  std::string text = "#";
  text += std::to_string(position);
  text += " / ";
  text += std::to_string(max);
  window_.SetPositionText(text);
  ShowBeacon();
}

void BeaconView::ChooseChannel(int index) {
  if (index < 0 || index >= beacon::kChannelCount) return;
  selectedChannel_ = index;
  // The title comes from what the buttons show now, not from the table.
  window_.SetChartTitle(ChannelTitle(window_.ChannelCaption(index), window_.UnitCaption(index)));
  for (int i = 0; i < beacon::kChannelCount; ++i) {
    if (i == index) continue;
    window_.SetValueBoxColour(i, platform::kWhite);
    window_.SetChannelMarked(i, false);
  }
  window_.SetValueBoxColour(index, platform::kLightYellow);
  ShowBeacon();
  RedrawChart();
}

void BeaconView::LimitsChanged() {
  if (beaconShown_) ShowBeacon();
  if (chartDrawn_) RedrawChart();
}

void BeaconView::BarsToggled() { RedrawChart(); }

void BeaconView::TimeAxisToggled() { RedrawChart(); }

void BeaconView::RedrawChart() {
  platform::ChartControl& chart = window_.Chart();
  const bool byTime = window_.TimeAxisChosen();
  DrawChannelChart(selectedChannel_, chart, window_.BarsChosen(), store_, &chartColumn_,
                   byTime ? &chartTimes_ : nullptr,
                   limits_ != nullptr ? limits_->For(selectedChannel_) : nullptr);
  chartDrawn_ = true;
  // A chart that is not drawn leaves no note either.
  if (!chart.Shown()) return;
  window_.SetUntimedNote(
      byTime ? UntimedNote(chartTimes_.Timeline(store_, chart.RowCount())->Untimed()) : "");
}

std::vector<platform::ChartLimitLine> LimitLines(const limits::ChannelLimits* limits) {
  std::vector<platform::ChartLimitLine> lines;
  if (limits == nullptr) return lines;
  for (const auto& [limit, colour] : {std::pair{limits->redLow, platform::kRed},
                                      {limits->yellowLow, platform::kDarkOrange},
                                      {limits->yellowHigh, platform::kDarkOrange},
                                      {limits->redHigh, platform::kRed}}) {
    if (limit) lines.push_back({*limit, colour});
  }
  return lines;
}

void DrawChannelChart(int channel, platform::ChartControl& chart, bool barMode,
                      const beacon::BeaconStore& store, ChartColumn* column, ChartTimes* times,
                      const limits::ChannelLimits* limits) {
  if (channel < 0 || channel >= beacon::kChannelCount || !chart.Shown()) return;
  if (barMode) {
    chart.SetChartType(platform::ChartType::Bar2d);
    chart.SetSeriesPenWidth(1);
  } else {
    chart.SetChartType(platform::ChartType::Line2d);
    chart.SetSeriesPenWidth(30);
  }
  chart.SetRowCount(store.BeaconCount());
  // The chart's own row count rules from here on, whatever it made of the count asked for.
  const int rows = chart.RowCount();
  if (rows > platform::kAutoScaledRows) {
    chart.SetCategoryAutoScaling(false);
    const int every = platform::ChartThinning(rows);
    chart.SetDivisionsPerTick(every);
    chart.SetDivisionsPerLabel(every);
  } else {
    chart.SetCategoryAutoScaling(true);
  }
  chart.SetTimeline(times != nullptr ? times->Timeline(store, rows) : nullptr);
  chart.SetLimitLines(LimitLines(limits));
  // The series goes over whole (rows beyond the store's positions get no value and no
  // label); labels are formed only for the rows the chart labels.
  const platform::RowLabelSource labels = [&store](int row) {
    std::string rxTime;
    store.AppendRxTimeAt(row, rxTime);
    return TimeOfDay(rxTime);
  };
  if (column != nullptr) {
    chart.SetSeries(column->Series(store, channel, rows), labels);
  } else {
    // A drawing on its own: decoding the one channel costs less than indexing them all.
    auto values = std::make_shared<std::vector<double>>();
    store.DecodeColumn(channel, rows, *values);
    chart.SetSeries(std::shared_ptr<const std::vector<double>>(std::move(values)), labels);
  }
  chart.EndDrawing();
}

}  // namespace kelvor::presentation
