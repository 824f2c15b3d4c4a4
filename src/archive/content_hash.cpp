// ContentHash: eight bytes at a time with a multiply-rotate mix, fast enough to check the
// start of a quarter-gigabyte recording in a fraction of a second. Not for adversaries.
#include <cstring>

#include "archive/archive.h"

namespace kelvor::archive {
namespace {

constexpr std::uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t Rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

}  // namespace

std::uint64_t ContentHash(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
  std::uint64_t h = seed ^ (bytes.size() * kMul2);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    h = Rotate(h ^ (word * kMul1), 29) * kMul2;
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    h = Rotate(h ^ (word * kMul1), 29) * kMul2;
  }
  return Finish(h);
}

}  // namespace kelvor::archive
