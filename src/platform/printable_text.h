// Text from outside the program (socket and serial port errors, device and host names)
// made safe to show on a status line or a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// Every control character (C0, DEL, and C1 written as UTF-8: C2 80..C2 9F) becomes a space,
// a run of them one space, and the text keeps no blank at either end. A terminal then shows
// the text as it is, with no escape sequence or line break of the sender's choosing.
std::string PrintableText(std::string_view text);

}  // namespace kelvor
