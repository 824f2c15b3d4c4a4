// The serial line speeds a station's TNC can be given: the window's dialog, the command line
// and the serial source check against one list.
#pragma once

#include <array>
#include <string>

namespace kelvor::platform {

inline constexpr int kDefaultBaud = 9600;

// The rates serial TNCs and USB serial adapters offer; anything else is a typing slip.
inline constexpr std::array<int, 13> kStandardBaudRates{
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

bool IsStandardBaudRate(int baud);
// "a standard baud rate (300, 600, ..., 921600)", to follow "needs" or "is not" in a message.
std::string BaudRatesText();

}  // namespace kelvor::platform
