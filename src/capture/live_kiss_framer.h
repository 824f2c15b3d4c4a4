// KISS framing for a live TNC, beside the file framer: a FEND both ends the frame in
// progress and opens the next, and a frame too long to be real is thrown away as it comes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "capture/byte_scan.h"
#include "capture/kiss_framer.h"

namespace kelvor::capture {

// The longest live frame taken, counted with its escapes undone.
inline constexpr std::size_t kLiveFrameLimit = 65536;

// TNCs differ from capture files in two ways: many let one FEND close a frame and open the
// next, and some greet with text ("cmd:KISS ON") before their first FEND. So every FEND
// ends a frame, bytes before the first FEND and empty frames are ignored, and a frame that
// grows past the limit is counted and dropped whole: a TNC that never sends the closing
// FEND must not fill memory. Escapes are undone as the bytes arrive, so the length held
// is the frame's own and the buffer never holds more than the limit and one byte.
class LiveKissFramer {
 public:
  // Discarding: the frame in progress went past the limit; the rest of it is dropped up to
  // the next FEND, which opens a frame as any FEND does.
  enum class State { BeforeFirstFend, InFrame, Discarding };

  explicit LiveKissFramer(std::size_t limit = kLiveFrameLimit) : limit_(limit) {}

  State CurrentState() const { return state_; }
  // Frames dropped for their length since the framer was made (Reset does not clear it).
  std::uint64_t TooLong() const { return tooLong_; }
  // What the buffer for a frame crossing blocks holds room for: it stays within the limit.
  std::size_t CollectedCapacity() const { return collected_.capacity(); }

  // Feeds one block. onFrame(std::span<const std::uint8_t>) gets every frame a FEND in it
  // ends, escapes undone. The block is used as scratch space: a frame wholly inside it is
  // unescaped where it stands.
  template <class OnFrame>
  void Feed(std::span<std::uint8_t> block, OnFrame&& onFrame) {
    std::uint8_t* p = block.data();
    std::uint8_t* const end = p + block.size();
    while (p < end) {
      std::uint8_t* const fend = FindByte(p, end, kFend);
      if (state_ == State::InFrame) {
        if (fend != nullptr && !Collecting()) {
          EmitInPlace(p, static_cast<std::size_t>(fend - p), onFrame);
        } else if (Take(p, fend == nullptr ? end : fend) && fend != nullptr) {
          EmitCollected(onFrame);
        }
      }
      if (fend == nullptr) return;
      p = fend + 1;
      state_ = State::InFrame;
    }
  }

  // A new connection: a frame the old one left unfinished is dropped, and bytes before the
  // new one's first FEND are its greeting, not a frame.
  void Reset() {
    collected_.clear();
    pendingFesc_ = false;
    state_ = State::BeforeFirstFend;
  }

 private:
  bool Collecting() const { return !collected_.empty() || pendingFesc_; }

  template <class OnFrame>
  void EmitInPlace(std::uint8_t* frame, std::size_t raw, OnFrame& onFrame) {
    // No byte of a frame takes more than two on the wire: past twice the limit it is too
    // long whatever its escapes, and is not worth undoing.
    if (raw / 2 > limit_) {
      ++tooLong_;
      return;
    }
    const std::size_t length = UndoEscapes(frame, raw);
    if (length > limit_) {
      ++tooLong_;
    } else if (length > 0) {
      onFrame(std::span<const std::uint8_t>(frame, length));
    }
  }

  template <class OnFrame>
  void EmitCollected(OnFrame& onFrame) {
    if (pendingFesc_) collected_.push_back(kFesc);  // a FESC last in a frame stays
    pendingFesc_ = false;
    // Take has already dropped anything past the limit, the pending FESC counted.
    if (!collected_.empty())
      onFrame(std::span<const std::uint8_t>(collected_.data(), collected_.size()));
    collected_.clear();
  }

  // Adds the wire bytes [p, last) of the frame in progress, escapes undone, a few at a time
  // so that no more is held than the limit and one. Returns false, with the frame dropped
  // and the framer discarding, once it is longer than the limit.
  bool Take(const std::uint8_t* p, const std::uint8_t* last) {
    while (p < last) {
      if (pendingFesc_) {
        // The FESC that ended the previous piece pairs with this byte or stays on its own.
        pendingFesc_ = false;
        if (*p == kTfend) {
          collected_.push_back(kFend);
          ++p;
        } else if (*p == kTfesc) {
          collected_.push_back(kFesc);
          ++p;
        } else {
          collected_.push_back(kFesc);  // *p is taken up afresh
        }
        if (collected_.size() > limit_) return DropTooLong();
        continue;
      }
      // Each wire byte gives at most one frame byte, so this many cannot overshoot by more
      // than one.
      const std::size_t room = limit_ + 1 - collected_.size();
      const std::size_t n = std::min(static_cast<std::size_t>(last - p), room);
      const std::size_t at = collected_.size();
      if (at + n > collected_.capacity()) {
        collected_.reserve(std::min(limit_ + 1, std::max(at + n, 2 * collected_.capacity())));
      }
      collected_.insert(collected_.end(), p, p + n);
      p += n;
      // A FESC last in the piece is never the second of a pair: what it means depends on
      // the next byte, which has not come yet.
      if (collected_.back() == kFesc) {
        collected_.pop_back();
        pendingFesc_ = true;
      }
      collected_.resize(at + UndoEscapes(collected_.data() + at, collected_.size() - at));
      if (collected_.size() + (pendingFesc_ ? 1 : 0) > limit_) return DropTooLong();
    }
    return true;
  }

  bool DropTooLong() {
    ++tooLong_;
    collected_.clear();  // keeps its capacity, which is within the limit
    pendingFesc_ = false;
    state_ = State::Discarding;
    return false;
  }

  std::size_t limit_;
  State state_ = State::BeforeFirstFend;
  std::vector<std::uint8_t> collected_;  // a frame that began in an earlier block, unescaped
  bool pendingFesc_ = false;             // the last wire byte taken was a FESC, not yet paired
  std::uint64_t tooLong_ = 0;
};

}  // namespace kelvor::capture
