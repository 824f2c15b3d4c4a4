// The JSON string writer.
#include "reports/json_text.h"

#include <cstddef>
#include <cstdint>

namespace kelvor::reports {
namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  // Only the second byte's range depends on the first byte; narrowing it rejects overlong forms,
  // surrogates and code points past U+10FFFF: E0 80 80 fails since 0x80 is below 0xA0.
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;   // overlong
    if (first == 0xED) high = 0x9F;  // surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;   // overlong
    if (first == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    // A continuation byte, C0, C1 or F5 and above as the first byte never starts a sequence.
    return 0;
  }
  // Checked before any following byte is read, so a sequence cut off by the end is refused without
  // reading past text.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
      ++at;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += static_cast<char>(kHex[b & 0xF] | 0x20);  // small letters, as before
      ++at;
    } else if (const std::size_t length = Utf8Length(text, at); length != 0) {
      out.append(text, at, length);
      at += length;
    } else {
      // Only the one byte is replaced and the scan resumes at the next, so each stray byte gives
      // one U+FFFD.
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++at;
    }
  }
  return out + "\"";
}

std::string PercentEncoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // "%" is encoded too, so the result decodes one way only: a byte 0xFF and a literal "%FF"
    // would otherwise read the same.
    if (b < 0x20 || b >= 0x7F || c == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kelvor::reports
