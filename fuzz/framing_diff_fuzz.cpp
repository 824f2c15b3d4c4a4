// The real framer against the plain reference framer, frame by frame, with the input cut
// into blocks at places the fuzzer chooses (a frame, or an escape, across two blocks).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "capture/kiss_framer.h"
#include "fuzz_check.h"
#include "hardening/reference_framer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Block lengths from a small generator seeded by the input's first byte: mostly short
// blocks, so that boundaries fall inside frames and between FESC and what follows it.
class BlockLengths {
 public:
  explicit BlockLengths(std::uint8_t seed) : state_(0x9E3779B9u ^ seed) {}
  std::size_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    const std::uint32_t r = state_;
    if ((r & 7) == 0) return 0;  // empty blocks happen too (a read of nothing)
    return 1 + (r >> 3) % ((r & 8) != 0 ? 4u : 300u);
  }

 private:
  std::uint32_t state_;
};

std::vector<Bytes> Frames(std::span<const std::uint8_t> capture, std::uint8_t seed, bool oneBlock) {
  std::vector<Bytes> frames;
  auto collect = [&](std::span<const std::uint8_t> frame) {
    frames.emplace_back(frame.begin(), frame.end());
  };
  kelvor::capture::KissFramer framer;
  Bytes scratch(capture.begin(), capture.end());  // the framer unescapes in place
  if (oneBlock) {
    framer.Feed(std::span<std::uint8_t>(scratch), collect);
  } else {
    BlockLengths lengths(seed);
    std::size_t at = 0;
    while (at < scratch.size()) {
      std::size_t length = std::min(lengths.Next(), scratch.size() - at);
      // Each block in its own allocation, so a read past the block's end is seen.
      Bytes block(scratch.begin() + static_cast<std::ptrdiff_t>(at),
                  scratch.begin() + static_cast<std::ptrdiff_t>(at + length));
      framer.Feed(std::span<std::uint8_t>(block), collect);
      at += length;
    }
  }
  framer.Finish(collect);
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> capture(data + 1, size - 1);

  kelvor::reference::Framer reference;
  reference.ReadCapture(capture);
  const std::vector<Bytes>& expected = reference.Result().frames;

  for (bool oneBlock : {true, false}) {
    const std::vector<Bytes> got = Frames(capture, data[0], oneBlock);
    FUZZ_CHECK(got.size() == expected.size(), "as many frames as the reference framer finds");
    for (std::size_t i = 0; i < got.size(); ++i) {
      FUZZ_CHECK(got[i] == expected[i], "every frame equal to the reference framer's");
    }
  }
  return 0;
}
