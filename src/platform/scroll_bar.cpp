// The position scroll bar's range rules and the order of its events.
#include "platform/scroll_bar.h"

#include <algorithm>

namespace kelvor::platform {

namespace {

// A maximum below the minimum is allowed (no beacon stored): the range then runs from the
// maximum up to the minimum, as the classic control keeps it.
int ClampToRange(int value, int max) {
  return std::clamp(value, std::min(ScrollBar::kMin, max), std::max(ScrollBar::kMin, max));
}

}  // namespace

// Positions are 32-bit, not the classic control's 16 bits: the store grows past 32767
// beacons and every one of them must stay reachable.
void ScrollBar::SetMax(int max) {
  if (max == max_) return;
  max_ = max;
  const int moved = ClampToRange(value_, max_);
  const bool changed = moved != value_;
  value_ = moved;
  if (onDisplay) onDisplay();
  // Raised before returning, so a handler that set the maximum runs again nested.
  if (changed && onChange) onChange();
}

void ScrollBar::SetValue(int value) {
  const int clamped = ClampToRange(value, max_);
  if (clamped == value_) return;
  value_ = clamped;
  if (onDisplay) onDisplay();
  if (onChange) onChange();
}

}  // namespace kelvor::platform
