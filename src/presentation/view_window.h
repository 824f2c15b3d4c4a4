// The main window as the view logic, the reader and the reports see it. Texts are byte
// strings; only a real window turns them into characters (Windows-1252).
#pragma once

#include <string>

#include "limits/limit_set.h"
#include "platform/colours.h"

namespace kelvor::platform {
class ChartControl;
}

namespace kelvor::presentation {

class ViewWindow {
 public:
  virtual ~ViewWindow() = default;

  // The channel grid, indexed by channel 0..66: the channel's caption (also its choice
  // button), its unit, its value box and whether its button is marked.
  virtual std::string ChannelCaption(int channel) const = 0;
  virtual void SetChannelCaption(int channel, const std::string& text) = 0;
  virtual std::string UnitCaption(int channel) const = 0;
  virtual void SetUnitCaption(int channel, const std::string& text) = 0;
  virtual std::string ValueBoxText(int channel) const = 0;
  virtual void SetValueBoxText(int channel, const std::string& text) = 0;
  virtual void SetValueBoxColour(int channel, platform::Rgb colour) = 0;
  virtual void SetChannelMarked(int channel, bool marked) = 0;
  // How the value box's text stands against the channel's limits: as ever when within,
  // set apart when outside yellow, more so when outside red. The box colour stays.
  virtual void SetValueBoxLevel(int channel, limits::LimitLevel level) = 0;

  virtual void SetChartTitle(const std::string& text) = 0;
  virtual void SetReceptionTime(const std::string& text) = 0;  // date and time of the beacon
  virtual void SetBeaconText(const std::string& text) = 0;     // the beacon's six characters
  virtual void SetPositionText(const std::string& text) = 0;   // "#position / count"
  virtual void SetStatusText(const std::string& text) = 0;     // the status line
  // What the status line adds about the beacon in view ("3 channels outside limits"),
  // lasting across status texts; empty for nothing.
  virtual void SetLimitsNote(const std::string& text) = 0;

  virtual bool BarsChosen() const = 0;  // the chart shows bars, not a line
  // The chart's x axis is reception time, not the beacon number.
  virtual bool TimeAxisChosen() const = 0;
  // What the time axis leaves out ("12 beacons without a time"); empty for nothing.
  virtual void SetUntimedNote(const std::string& text) = 0;
  virtual platform::ChartControl& Chart() = 0;
  virtual void SetBusyPointer(bool busy) = 0;
};

}  // namespace kelvor::presentation
