// Text from outside the program (socket and serial port errors, device and host names,
// station names, callsigns, file names) made safe to show on a status line, a terminal or
// in a table.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::platform {

// Every control character (C0, DEL, and C1 written as UTF-8: C2 80..C2 9F) becomes a space,
// a run of them one space, and the text keeps no blank at either end; the bidirectional
// formatting characters (U+202E and its kind) are dropped. A terminal, a table or the
// archive then shows the text as it is, with no escape sequence, line break or reordering
// of the sender's choosing.
std::string PrintableText(std::string_view text);

}  // namespace kelvor::platform
