// FrameLog and RxTimeList: only the most recent entries are kept, and a frame's log text
// is formed when it is read, not for every frame.
//
// Design choice: both lists live for the program's whole run and nobody reads them, so
// kept whole they would grow with every capture loaded until memory ran out. They keep
// the newest kRecentLogEntries entries each, within a budget of bytes (the newest entry is
// always kept, however long), so that both together stay well inside 64 MB; a frame's text
// ("length | HEX") is formed only when someone asks for it, and a frame whose bytes are
// held elsewhere anyway (a beacon in the store) is not copied until they are about to change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "capture/byte_scan.h"

namespace kelvor::capture {

inline constexpr std::size_t kRecentLogEntries = 100000;
inline constexpr std::size_t kRecentLogBytes = 32u << 20;  // frames: 100,000 of 335 bytes
inline constexpr std::size_t kRxTimeLogBytes = 8u << 20;   // time lines: 100,000 of 83 bytes

// The newest byte strings of a stream, held in one ring of bytes so that appending costs
// a copy and no allocation once the ring has grown to its working size.
class RecentBytes {
 public:
  explicit RecentBytes(std::size_t maxEntries = kRecentLogEntries,
                       std::size_t maxBytes = kRecentLogBytes);

  void Append(std::span<const std::uint8_t> bytes) {
    if (count_ == maxEntries_) PopOldest();
    // The usual case once the ring has its working size: room, and within the budget.
    // (An oversized ring, left by an entry longer than the budget, is given back there.)
    const std::size_t used = Used();
    if (ringMask_ != 0 && ring_.size() <= maxBytes_ && used + bytes.size() <= ring_.size() &&
        used + heldBytes_ + bytes.size() <= maxBytes_) {
      Put(bytes);
    } else {
      AppendMakingRoom(bytes);
    }
  }
  // An entry whose bytes stay where they are, unchanged, until KeepHeld(): nothing is
  // copied now, but its length counts against the budget as if it were.
  void AppendHeld(std::span<const std::uint8_t> bytes);
  // The bytes of the held entries are about to change: copies them in, so every entry
  // reads as it was appended. Without memory for that, the held entries are dropped
  // together with the older ones instead.
  void KeepHeld() noexcept;
  std::size_t Count() const { return count_; }
  // Entry i (0 = oldest kept) as bytes, one char per byte.
  std::string Entry(std::size_t i) const;
  std::uint64_t TotalAppended() const { return total_; }
  // Bytes held for the ring and the entry table (for measurements).
  std::size_t MemoryBytes() const;

 private:
  struct Span {
    std::uint64_t pos;  // position in the stream of the ring's bytes (held: the head then)
    std::size_t length;
    const std::uint8_t* held;  // where a held entry's bytes are; nullptr in the ring
  };
  const Span& At(std::size_t i) const;
  std::size_t Used() const {
    return count_ == 0 ? 0 : static_cast<std::size_t>(head_ - spans_[first_].pos);
  }
  void PopOldest() {
    const Span& oldest = spans_[first_];
    if (oldest.held != nullptr) heldBytes_ -= oldest.length;
    first_ = first_ + 1 == maxEntries_ ? 0 : first_ + 1;
    --count_;
  }
  void AppendMakingRoom(std::span<const std::uint8_t> bytes);
  // Writes the entry at the head; the ring has room for it.
  void Put(std::span<const std::uint8_t> bytes) {
    const std::size_t length = bytes.size();
    if (length > 0) {
      const std::size_t at = RingIndex(head_);
      if (length <= ring_.size() - at) {
        CopyShort(ring_.data() + at, bytes.data(), length);
      } else {
        const std::size_t firstPart = ring_.size() - at;
        std::memcpy(ring_.data() + at, bytes.data(), firstPart);
        std::memcpy(ring_.data(), bytes.data() + firstPart, length - firstPart);
      }
    }
    spans_[SpanIndex(count_)] = Span{head_, length, nullptr};
    ++count_;
    head_ += length;
    ++total_;
  }
  void Relocate(std::size_t ringSize);
  void CopyOut(std::uint64_t pos, std::size_t length, std::uint8_t* out) const;
  std::size_t RingIndex(std::uint64_t pos) const {
    return static_cast<std::size_t>(ringMask_ != 0 ? pos & ringMask_ : pos % ring_.size());
  }
  std::size_t SpanIndex(std::size_t i) const {
    const std::size_t at = first_ + i;
    return at >= maxEntries_ ? at - maxEntries_ : at;
  }

  std::size_t maxEntries_;
  std::size_t maxBytes_;
  std::vector<std::uint8_t> ring_;
  std::uint64_t ringMask_ = 0;  // size - 1 when the ring's size is a power of two
  std::vector<Span> spans_;     // a circle of maxEntries_, made on first use
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::uint64_t head_ = 0;
  std::size_t heldBytes_ = 0;  // the lengths of the held entries kept
  std::uint64_t total_ = 0;
};

class RxTimeLog {
 public:
  explicit RxTimeLog(std::size_t maxEntries = kRecentLogEntries,
                     std::size_t maxBytes = kRxTimeLogBytes)
      : entries_(maxEntries, maxBytes) {}
  void Append(std::span<const std::uint8_t> rxTime) { entries_.Append(rxTime); }
  void Append(const std::string& rxTime) {
    Append(std::span(reinterpret_cast<const std::uint8_t*>(rxTime.data()), rxTime.size()));
  }
  std::size_t Count() const { return entries_.Count(); }
  // Entry i (0 = oldest kept).
  std::string Entry(std::size_t i) const { return entries_.Entry(i); }
  std::uint64_t TotalAppended() const { return entries_.TotalAppended(); }
  std::size_t MemoryBytes() const { return entries_.MemoryBytes(); }

 private:
  RecentBytes entries_;
};

class FrameLog {
 public:
  explicit FrameLog(std::size_t maxEntries = kRecentLogEntries,
                    std::size_t maxBytes = kRecentLogBytes)
      : entries_(maxEntries, maxBytes) {}
  void Append(std::span<const std::uint8_t> frame) { entries_.Append(frame); }
  // A frame whose bytes stay where they are, unchanged, until KeepHeld() (below).
  void AppendHeld(std::span<const std::uint8_t> frame) { entries_.AppendHeld(frame); }
  // The held frames' bytes are about to change: copies them in.
  void KeepHeld() noexcept { entries_.KeepHeld(); }
  std::size_t Count() const { return entries_.Count(); }
  // "length | HEX" of entry i (0 = oldest kept).
  std::string EntryText(std::size_t i) const;
  std::uint64_t TotalAppended() const { return entries_.TotalAppended(); }
  std::size_t MemoryBytes() const { return entries_.MemoryBytes(); }

 private:
  RecentBytes entries_;
};

// Two upper-case hex digits (10 gives "0A", 192 gives "C0").
std::string HexByte(std::uint8_t value);

// The FrameLog text of one frame: length in decimal, " | ", the bytes as upper-case hex.
std::string FrameLogText(std::span<const std::uint8_t> frame);

}  // namespace kelvor::capture
