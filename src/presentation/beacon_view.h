// One beacon at a time in the channel grid, the position scroll bar and the channel choice.
#pragma once

#include <cstdint>
#include <optional>

#include "limits/limit_set.h"
#include "platform/chart_control.h"
#include "presentation/chart_column.h"
#include "presentation/time_axis.h"

namespace kelvor::beacon {
class BeaconStore;
}

namespace kelvor::platform {
class ScrollBar;
}

namespace kelvor::presentation {

class ViewWindow;

class BeaconView {
 public:
  // Connects itself to the scroll bar's change event.
  BeaconView(ViewWindow& window, platform::ScrollBar& scrollBar, const beacon::BeaconStore& store,
             char decimalSeparator);

  void ShowBeacon();
  void PositionChanged();
  void ChooseChannel(int index);
  // The chart-type box has already changed its state when this runs.
  void BarsToggled();
  // The time-axis box has already changed its state when this runs.
  void TimeAxisToggled();
  // The selected channel's chart drawn again over every stored beacon (live reception).
  void RedrawChart();

  int SelectedChannel() const { return selectedChannel_; }

  // For the rest of the store's current batch, a position above the count shows nothing:
  // a reception shows only what it received, never the zeros of a position never written
  // nor an earlier batch's record.
  void ShowReceivedOnly();

  // The limits the value texts, the status line and the chart show, owned by the caller;
  // nullptr for none. After a change, LimitsChanged shows them.
  void SetLimits(const limits::LimitSet* limits) { limits_ = limits; }
  // The beacon in view and the chart shown again, if they were shown.
  void LimitsChanged();

 private:
  ViewWindow& window_;
  platform::ScrollBar& scrollBar_;
  const beacon::BeaconStore& store_;
  char decimalSeparator_;
  int selectedChannel_ = 0;
  const limits::LimitSet* limits_ = nullptr;
  bool beaconShown_ = false;  // a fresh store has zeros at every position: none shown yet
  bool chartDrawn_ = false;
  std::optional<std::uint64_t> receivedOnlyBatch_;
  ChartColumn chartColumn_;
  ChartTimes chartTimes_;
};

// Rebuilds the chart of one channel over every stored beacon; with a column, the chart
// reads the store through it (and its index of extremes, kept for the next drawing);
// without, the channel is decoded for this drawing alone. With times, the x axis is the
// beacons' reception time (their times kept there for the next drawing); without, the
// beacon number. With limits, they are drawn as lines across it.
void DrawChannelChart(int channel, platform::ChartControl& chart, bool barMode,
                      const beacon::BeaconStore& store, ChartColumn* column = nullptr,
                      ChartTimes* times = nullptr, const limits::ChannelLimits* limits = nullptr);

// The lines a channel's limits are drawn as: yellow ones dark orange, red ones red.
std::vector<platform::ChartLimitLine> LimitLines(const limits::ChannelLimits* limits);

}  // namespace kelvor::presentation
