// PrintableText: control and bidirectional formatting characters out, the rest of the
// bytes unchanged.
#include "platform/printable_text.h"

namespace kelvor::platform {

namespace {

// The UTF-8 length of the bidirectional formatting character at text[i], or 0: ALM
// (U+061C), LRM and RLM (U+200E, U+200F), the embeddings and overrides (U+202A..U+202E)
// and the isolates (U+2066..U+2069). They reorder what follows them on the screen, so a
// name could show as another ("exe.txt" for "txt.exe").
std::size_t BidiControlLength(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0U;
  };
  if (at(0) == 0xD8 && at(1) == 0x9C) return 2;
  if (at(0) != 0xE2) return 0;
  const unsigned second = at(1), third = at(2);
  if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)))
    return 3;
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;
  return 0;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  bool gap = false;  // a control character was dropped since the last one kept
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t bidi = BidiControlLength(text, i); bidi > 0) {
      i += bidi - 1;
      continue;
    }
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

}  // namespace kelvor::platform
