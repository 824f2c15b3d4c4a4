// The position scroll bar's behaviour, independent of any toolkit: minimum 1, a maximum
// that may lie below it, a change event only when a change completes, and a maximum
// lowered below the position moving the position and raising the change event at once
// (so the change handler can run nested inside itself).
#pragma once

#include <functional>

namespace kelvor::platform {

class ScrollBar {
 public:
  static constexpr int kMin = 1;
  // The maximum a fresh control has before anyone sets it.
  static constexpr int kDefaultMax = 32767;

  int Min() const { return kMin; }
  int Max() const { return max_; }
  int Value() const { return value_; }

  // Sets the maximum. When the position lies outside the new range it moves to the
  // nearest end (1 when the maximum is below 1) and the change event is raised at once,
  // before this returns. Setting the same or a higher maximum raises nothing.
  void SetMax(int max);

  // A completed change of position (arrow, track, thumb released, or code): the value is
  // kept within the range and the change event is raised when the position changed.
  void SetValue(int value);

  // The Change event.
  std::function<void()> onChange;
  // Told after every change of maximum or value, so that a widget can show it.
  std::function<void()> onDisplay;

 private:
  int max_ = kDefaultMax;
  int value_ = kMin;
};

}  // namespace kelvor::platform
