// The Windows-1252 table for 0x80..0x9F; every other byte is its own Latin-1 code point.
#include "platform/windows1252.h"

#include <array>

namespace kelvor::platform {

namespace {

// Indexed by the byte minus 0x80, so byte 0x85 reads entry 5, the sixth.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char16_t Decode(unsigned char byte) {
  // Bytes outside 0x80..0x9F widen unchanged, so byte 0xE9 gives U+00E9.
  return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
}

}  // namespace

std::u16string Windows1252ToUtf16(std::string_view bytes) {
  std::u16string text;
  // One unit per byte, so the input length is the exact final size.
  text.reserve(bytes.size());
  for (char c : bytes) text.push_back(Decode(static_cast<unsigned char>(c)));
  return text;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string text;
  // Reserves only for the one-byte case, since bytes of 0x80 and above take two or three.
  text.reserve(bytes.size());
  for (char c : bytes) {
    const char16_t u = Decode(static_cast<unsigned char>(c));
    if (u < 0x80) {
      text.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (u >> 6)));
      text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xE0 | (u >> 12)));
      text.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return text;
}

}  // namespace kelvor::platform
