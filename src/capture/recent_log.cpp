// The bounded FrameLog and RxTimeList: a ring of bytes with a circle of entry spans.
#include "capture/recent_log.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

namespace kelvor::capture {
namespace {
constexpr std::size_t kFirstRingSize = 64u << 10;
constexpr char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

std::string HexByte(std::uint8_t value) {
  return std::string{kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

RecentBytes::RecentBytes(std::size_t maxEntries, std::size_t maxBytes)
    : maxEntries_(std::max<std::size_t>(maxEntries, 1)), maxBytes_(maxBytes) {}

const RecentBytes::Span& RecentBytes::At(std::size_t i) const {
  if (i >= count_) throw std::out_of_range("log entry out of range");
  return spans_[SpanIndex(i)];
}

void RecentBytes::CopyOut(std::uint64_t pos, std::size_t length, std::uint8_t* out) const {
  if (length == 0) return;
  const std::size_t at = RingIndex(pos);
  const std::size_t firstPart = std::min(length, ring_.size() - at);
  std::memcpy(out, ring_.data() + at, firstPart);
  std::memcpy(out + firstPart, ring_.data(), length - firstPart);
}

// Moves the live bytes into a ring of another size; positions stay as they are.
void RecentBytes::Relocate(std::size_t ringSize) {
  std::vector<std::uint8_t> ring(ringSize);
  const std::size_t used = Used();
  if (used > 0) {
    const std::uint64_t from = spans_[first_].pos;
    std::vector<std::uint8_t> live(used);
    CopyOut(from, used, live.data());
    const std::size_t at = static_cast<std::size_t>(from % ringSize);
    const std::size_t firstPart = std::min(used, ringSize - at);
    std::memcpy(ring.data() + at, live.data(), firstPart);
    std::memcpy(ring.data(), live.data() + firstPart, used - firstPart);
  }
  ring_.swap(ring);
  ringMask_ = std::has_single_bit(ringSize) ? ringSize - 1 : 0;
}

void RecentBytes::AppendMakingRoom(std::span<const std::uint8_t> bytes) {
  if (spans_.empty()) spans_.resize(maxEntries_);
  const std::size_t length = bytes.size();
  while (count_ > 0 && Used() + heldBytes_ + length > maxBytes_) PopOldest();

  const std::size_t need = Used() + length;  // above maxBytes_ only for one oversized entry
  std::size_t size = ring_.size();
  if (need > size) {
    size = need > maxBytes_
               ? need
               : std::min(maxBytes_, std::bit_ceil(std::max({need, 2 * size, kFirstRingSize})));
  } else if (size > maxBytes_ && need <= maxBytes_) {
    size = std::max(need, std::min(maxBytes_, kFirstRingSize));  // give an oversized ring back
  }
  if (size != ring_.size()) Relocate(size);
  Put(bytes);
}

void RecentBytes::AppendHeld(std::span<const std::uint8_t> bytes) {
  if (spans_.empty()) spans_.resize(maxEntries_);
  if (count_ == maxEntries_) PopOldest();
  const std::size_t length = bytes.size();
  while (count_ > 0 && Used() + heldBytes_ + length > maxBytes_) PopOldest();
  // An empty entry holds nothing anywhere: it reads the same from the ring.
  spans_[SpanIndex(count_)] = Span{head_, length, length > 0 ? bytes.data() : nullptr};
  heldBytes_ += length;
  ++count_;
  ++total_;
}

void RecentBytes::KeepHeld() noexcept {
  if (heldBytes_ == 0) return;
  // Every entry goes to a new ring in order, from the old ring or from where it is held.
  const std::size_t need = Used() + heldBytes_;
  const std::size_t size =
      need > maxBytes_ ? need : std::min(maxBytes_, std::bit_ceil(std::max(need, kFirstRingSize)));
  std::vector<std::uint8_t> ring;
  try {
    ring.resize(size);
  } catch (const std::bad_alloc&) {
    // Without room for them the held entries go, and the older ones with them: the log
    // keeps fewer entries, never one whose bytes have changed.
    while (heldBytes_ > 0) PopOldest();
    return;
  }
  std::uint64_t pos = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    Span& span = spans_[SpanIndex(i)];
    if (span.held != nullptr) {
      std::memcpy(ring.data() + pos, span.held, span.length);
    } else {
      CopyOut(span.pos, span.length, ring.data() + pos);
    }
    span = Span{pos, span.length, nullptr};
    pos += span.length;
  }
  ring_.swap(ring);
  ringMask_ = std::has_single_bit(size) ? size - 1 : 0;
  head_ = pos;
  heldBytes_ = 0;
}

std::string RecentBytes::Entry(std::size_t i) const {
  const Span& span = At(i);
  std::string text(span.length, '\0');
  if (span.held != nullptr) {
    std::memcpy(text.data(), span.held, span.length);
  } else {
    CopyOut(span.pos, span.length, reinterpret_cast<std::uint8_t*>(text.data()));
  }
  return text;
}

std::size_t RecentBytes::MemoryBytes() const {
  return ring_.capacity() + spans_.capacity() * sizeof(Span);
}

std::string FrameLog::EntryText(std::size_t i) const {
  const std::string bytes = entries_.Entry(i);
  return FrameLogText(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string FrameLogText(std::span<const std::uint8_t> frame) {
  std::string text = std::to_string(frame.size());
  text += " | ";
  text.reserve(text.size() + 2 * frame.size());
  for (std::uint8_t b : frame) {
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 0x0F];
  }
  return text;
}

}  // namespace kelvor::capture
