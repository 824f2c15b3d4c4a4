// The standard serial rates and their text for messages.
#include "platform/baud_rates.h"

#include <algorithm>

namespace kelvor::platform {

bool IsStandardBaudRate(int baud) {
  return std::find(kStandardBaudRates.begin(), kStandardBaudRates.end(), baud) !=
         kStandardBaudRates.end();
}

std::string BaudRatesText() {
  std::string text = "a standard baud rate (";
  for (const int baud : kStandardBaudRates) {
    if (baud != kStandardBaudRates.front()) text += ", ";
    text += std::to_string(baud);
  }
  return text + ")";
}

}  // namespace kelvor::platform
