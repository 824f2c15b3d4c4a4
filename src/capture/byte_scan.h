// The one speed trick of the framer: finding the next FEND or FESC sixteen bytes at a time.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvor {

// The first byte equal to value in [p, end), or nullptr. Frames are short, so an inline
// 16-byte scan beats a library call whose start-up costs more than the scan itself.
inline std::uint8_t* FindByte(std::uint8_t* p, std::uint8_t* end, std::uint8_t value) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
  for (; p < end; ++p) {
    if (*p == value) return p;
  }
  return nullptr;
#else
  return static_cast<std::uint8_t*>(std::memchr(p, value, static_cast<std::size_t>(end - p)));
#endif
}

}  // namespace kelvor
