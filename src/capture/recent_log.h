// FrameLog and RxTimeList: only the most recent entries are kept, and a frame's log text
// is formed when it is read, not for every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace kelvor {

inline constexpr std::size_t kRecentLogEntries = 100000;

class RxTimeLog {
 public:
  void Append(const std::string& rxTime);
  std::size_t Count() const { return entries_.size(); }
  // Entry i (0 = oldest kept).
  const std::string& Entry(std::size_t i) const { return entries_[i]; }
  std::uint64_t TotalAppended() const { return total_; }

 private:
  std::deque<std::string> entries_;
  std::uint64_t total_ = 0;
};

class FrameLog {
 public:
  void Append(std::span<const std::uint8_t> frame);
  std::size_t Count() const { return entries_.size(); }
  // "length | HEX" of entry i (0 = oldest kept).
  std::string EntryText(std::size_t i) const;
  std::uint64_t TotalAppended() const { return total_; }

 private:
  std::deque<std::vector<std::uint8_t>> entries_;
  std::uint64_t total_ = 0;
};

// The FrameLog text of one frame: length in decimal, " | ", the bytes as upper-case hex.
std::string FrameLogText(std::span<const std::uint8_t> frame);

}  // namespace kelvor
