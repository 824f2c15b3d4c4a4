// KISS framing without I/O: whoever has bytes (a file, a socket or a serial line) feeds
// them in blocks of any size and gets each frame, escapes undone, as it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "capture/byte_scan.h"

namespace kelvor::capture {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// Undoes the escapes of a whole frame in place and returns its new length (below).
inline std::size_t UndoEscapes(std::uint8_t* frame, std::size_t length);
inline std::size_t UndoEscapesFrom(std::uint8_t* frame, std::size_t length, std::size_t firstFesc);

// Delimits frames in three states. A FEND opens a frame only between frames: the FEND
// that closes a frame never opens the next, and a run of other bytes after a frame (or
// at the start) is dropped together with the FEND that ends it.
class KissFramer {
 public:
  enum class State { BetweenFrames, InFrame, Skipping };

  State CurrentState() const { return state_; }

  // Bytes dropped so far as lying outside any frame: the runs skipped between frames, each
  // with the FEND that ends it.
  std::uint64_t BytesOutsideFrames() const { return outside_; }

  // Feeds one block. onFrame(std::span<const std::uint8_t>) gets every frame that ends in
  // it, escapes undone. The block is used as scratch space: frames that lie wholly inside
  // it are unescaped where they stand, with no copy.
  template <class OnFrame>
  void Feed(std::span<std::uint8_t> block, OnFrame&& onFrame) {
    std::uint8_t* p = block.data();
    std::uint8_t* const end = p + block.size();
    while (p < end) {
      switch (state_) {
        case State::BetweenFrames:
          if (*p == kFend) {
            state_ = State::InFrame;
          } else {
            state_ = State::Skipping;
            ++outside_;
          }
          ++p;
          break;
        case State::Skipping: {
          std::uint8_t* fend = FindByte(p, end, kFend);
          if (fend == nullptr) {
            outside_ += static_cast<std::uint64_t>(end - p);
            return;
          }
          outside_ += static_cast<std::uint64_t>(fend + 1 - p);
          p = fend + 1;
          state_ = State::BetweenFrames;
          break;
        }
        case State::InFrame: {
          // One pass finds the frame's end and, on the way, its first escape.
          std::uint8_t* fend = FindEither(p, end, kFend, kFesc);
          std::uint8_t* fesc = nullptr;
          if (fend != nullptr && *fend == kFesc) {
            fesc = fend;
            fend = FindByte(fesc + 1, end, kFend);
          }
          if (fend == nullptr) {
            collected_.insert(collected_.end(), p, end);
            return;
          }
          if (collected_.empty()) {
            const auto length = static_cast<std::size_t>(fend - p);
            onFrame(std::span<const std::uint8_t>(
                p, fesc == nullptr
                       ? length
                       : UndoEscapesFrom(p, length, static_cast<std::size_t>(fesc - p))));
          } else {
            collected_.insert(collected_.end(), p, fend);
            EmitCollected(onFrame);
          }
          p = fend + 1;
          state_ = State::BetweenFrames;
          break;
        }
      }
    }
  }

  // The input has ended: a frame cut off by the end counts, with the bytes that are there.
  // Returns whether there was such a frame.
  template <class OnFrame>
  bool Finish(OnFrame&& onFrame) {
    const bool cut = state_ == State::InFrame;
    if (cut) EmitCollected(onFrame);
    state_ = State::BetweenFrames;
    return cut;
  }

  // Forgets any frame being collected and starts between frames. The count of bytes
  // outside frames goes on.
  void Reset() {
    collected_.clear();
    state_ = State::BetweenFrames;
  }

 private:
  template <class OnFrame>
  void EmitCollected(OnFrame& onFrame) {
    const std::size_t length = UndoEscapes(collected_.data(), collected_.size());
    onFrame(std::span<const std::uint8_t>(collected_.data(), length));
    collected_.clear();  // keeps its capacity for the next long frame
  }

  State state_ = State::BetweenFrames;
  std::uint64_t outside_ = 0;
  std::vector<std::uint8_t> collected_;  // a frame that began in an earlier block
};

// How escapes are undone, in place, for the framer above.

// Undoes the escapes in place in one pass, starting at the frame's first FESC (offset
// firstFesc), and returns the frame's new length. FESC TFEND gives 192 and FESC TFESC 219;
// a FESC before any other byte stays and that byte is taken up afresh; a byte an escape
// produced never pairs with the byte after it.
inline std::size_t UndoEscapesFrom(std::uint8_t* frame, std::size_t length, std::size_t firstFesc) {
  std::size_t in = firstFesc;
  std::size_t out = in;
  for (;;) {
    // frame[in] is a FESC.
    const std::uint8_t next = in + 1 < length ? frame[in + 1] : 0;
    if (next == kTfend) {
      frame[out++] = kFend;
      in += 2;
    } else if (next == kTfesc) {
      frame[out++] = kFesc;
      in += 2;
    } else {
      frame[out++] = kFesc;  // the byte after it, if any, is taken up afresh
      in += 1;
    }
    if (in >= length) return out;
    // Plain bytes up to the next FESC move down in one piece.
    std::uint8_t* fesc = FindByte(frame + in, frame + length, kFesc);
    const std::size_t stop = fesc == nullptr ? length : static_cast<std::size_t>(fesc - frame);
    MoveDown(frame + out, frame + in, stop - in);
    out += stop - in;
    in = stop;
    if (fesc == nullptr) return out;
  }
}

inline std::size_t UndoEscapes(std::uint8_t* frame, std::size_t length) {
  if (length == 0) return 0;
  std::uint8_t* fesc = FindByte(frame, frame + length, kFesc);
  if (fesc == nullptr) return length;
  return UndoEscapesFrom(frame, length, static_cast<std::size_t>(fesc - frame));
}

}  // namespace kelvor::capture
