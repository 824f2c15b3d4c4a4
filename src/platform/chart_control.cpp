// The label thinning rule shared by the first drawing and the zoomed view.
#include "platform/chart_control.h"

namespace kelvor::platform {

int ChartThinning(int rows) {
  const int whole = rows / kAutoScaledRows;
  const int twiceRest = 2 * (rows % kAutoScaledRows);
  if (twiceRest > kAutoScaledRows) return whole + 1;
  if (twiceRest == kAutoScaledRows) return whole % 2 == 0 ? whole : whole + 1;
  return whole;
}

}  // namespace kelvor::platform
