// The speed tricks of the frame path, kept in one place: finding a byte or a three-byte
// mark sixteen bytes at a time, and copying short runs in a few wide moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvor::capture {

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

// The first byte equal to a or to b in [p, end), or nullptr: the framer finds a frame's end
// and its first escape in one pass.
inline std::uint8_t* FindEither(std::uint8_t* p, std::uint8_t* end, std::uint8_t a,
                                std::uint8_t b) {
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi8(static_cast<char>(a));
  const __m128i wantB = _mm_set1_epi8(static_cast<char>(b));
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, wantA), _mm_cmpeq_epi8(block, wantB)));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return nullptr;
}

// Moves n bytes from `from` down to `to` (to <= from, the ranges may overlap), sixteen at a
// time: each sixteen is loaded before it is stored, and no store reaches a byte not loaded
// yet. Inline, unlike memmove, whose start-up costs more than the short runs between
// escapes.
inline void MoveDown(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
#endif
  for (; i < n; ++i) to[i] = from[i];
}

// Whether the three bytes a, b, c follow each other somewhere in [p, p + length). Every
// beacon is searched for the year mark "201", so the search looks at sixteen places at once
// rather than stopping at every 'a'.
inline bool HoldsTriple(const std::uint8_t* p, std::size_t length, std::uint8_t a, std::uint8_t b,
                        std::uint8_t c) {
  if (length < 3) return false;
  const std::uint8_t* const last = p + length - 3;  // the last place a triple can start
#if defined(__SSE2__)
  if (last - p >= 15) {
    const __m128i wantA = _mm_set1_epi8(static_cast<char>(a));
    const __m128i wantB = _mm_set1_epi8(static_cast<char>(b));
    const __m128i wantC = _mm_set1_epi8(static_cast<char>(c));
    // Sixteen starts at once, p to p + 15; all eighteen bytes they need lie inside.
    const auto holdsAt = [&](const std::uint8_t* at) {
      const auto load = [](const std::uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      };
      const __m128i hits = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(load(at), wantA), _mm_cmpeq_epi8(load(at + 1), wantB)),
          _mm_cmpeq_epi8(load(at + 2), wantC));
      return _mm_movemask_epi8(hits) != 0;
    };
    for (; last - p >= 15; p += 16) {
      if (holdsAt(p)) return true;
    }
    // The starts left over are looked at by one more sixteen that overlaps the last.
    return p <= last && holdsAt(last - 15);
  }
#endif
  for (; p <= last; ++p) {
    if (p[0] == a && p[1] == b && p[2] == c) return true;
  }
  return false;
}

// Copies n bytes in a few wide moves; the last move may overlap the one before,
// but never touches a byte beyond n. A plain memcpy of a length known only at run time
// compiles to a library call or a "rep movs" whose start-up costs more than a short frame's
// copy (bench/README.md).
inline void CopyShort(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n >= 32) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) std::memcpy(to + i, from + i, 32);
    if (i < n) std::memcpy(to + n - 32, from + n - 32, 32);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace kelvor::capture
