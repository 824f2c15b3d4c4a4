// The main window as the view logic, the reader and the reports see it. Texts are byte
// strings; only a real window turns them into characters (Windows-1252).
#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

class ChartControl;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kWindowGrey{240, 240, 240};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kLightYellow{255, 255, 192};

class ViewWindow {
 public:
  virtual ~ViewWindow() = default;

  // Option1(i), Label2(i), Text1(i), i = 0..66.
  virtual std::string OptionCaption(int channel) const = 0;
  virtual void SetOptionCaption(int channel, const std::string& text) = 0;
  virtual std::string UnitCaption(int channel) const = 0;
  virtual void SetUnitCaption(int channel, const std::string& text) = 0;
  virtual std::string ValueBoxText(int channel) const = 0;
  virtual void SetValueBoxText(int channel, const std::string& text) = 0;
  virtual void SetValueBoxColour(int channel, Rgb colour) = 0;
  virtual void SetOptionMarked(int channel, bool marked) = 0;

  virtual void SetFrame1Caption(const std::string& text) = 0;
  virtual void SetLabel5(const std::string& text) = 0;      // reception date and time
  virtual void SetLabel6(const std::string& text) = 0;      // BeaconText
  virtual void SetText2(const std::string& text) = 0;       // position text
  virtual void SetStatusText(const std::string& text) = 0;  // Text4

  virtual bool Check1Ticked() const = 0;
  virtual ChartControl& Chart() = 0;
  virtual void SetBusyPointer(bool busy) = 0;
};

}  // namespace kelvor
