// PrintableText: control characters out, the rest of the bytes unchanged.
#include "platform/printable_text.h"

namespace kelvor {

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  bool gap = false;  // a control character was dropped since the last one kept
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      if (c1) ++i;
      gap = true;
      continue;
    }
    if (gap && !shown.empty() && shown.back() != ' ' && byte != ' ') shown += ' ';
    gap = false;
    shown += static_cast<char>(byte);
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  const std::size_t first = shown.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : shown.substr(first);
}

}  // namespace kelvor
