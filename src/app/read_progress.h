// The status line during a long read: how far the file has come, shown once the read has
// taken longer than half a second, while the window gets to repaint now and then.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kelvor::app {

class ReadProgressStatus {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDelay{500};
  // How often the window repaints at most while the progress is shown.
  static constexpr std::chrono::milliseconds kRepaintEvery{50};

  ReadProgressStatus(std::function<void(const std::string&)> setStatus,
                     std::function<void()> letEventsThrough,
                     std::chrono::milliseconds delay = kDelay,
                     std::function<Clock::time_point()> now = Clock::now);

  // After every block of path: from delay after the first block on, "<path> <n>%" each time
  // the whole percentage changes, and the events let through at most every kRepaintEvery.
  void Progress(const std::string& path, std::uint64_t done, std::uint64_t size);
  // The file is done: a status that showed a percentage shows the path alone again.
  void End(const std::string& path);

 private:
  std::function<void(const std::string&)> setStatus_;
  std::function<void()> letEventsThrough_;
  std::chrono::milliseconds delay_;
  std::function<Clock::time_point()> now_;
  bool reading_ = false;
  Clock::time_point start_{};
  Clock::time_point lastEvents_{};
  int shownPercent_ = -1;
};

// The status text of a read under way: the path and the whole percentage read.
std::string ReadProgressText(const std::string& path, std::uint64_t done, std::uint64_t size);

}  // namespace kelvor::app
