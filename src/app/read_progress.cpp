// ReadProgressStatus: the half-second grace, the percentage text and the repaint pacing.
#include "app/read_progress.h"

#include <algorithm>
#include <utility>

namespace kelvor::app {

namespace {

int Percent(std::uint64_t done, std::uint64_t size) {
  if (size == 0) return 100;
  // A file that grew while it was read reads as done, never above.
  return static_cast<int>(std::min<std::uint64_t>(done, size) * 100 / size);
}

}  // namespace

std::string ReadProgressText(const std::string& path, std::uint64_t done, std::uint64_t size) {
  return path + ' ' + std::to_string(Percent(done, size)) + '%';
}

ReadProgressStatus::ReadProgressStatus(std::function<void(const std::string&)> setStatus,
                                       std::function<void()> letEventsThrough,
                                       std::chrono::milliseconds delay,
                                       std::function<Clock::time_point()> now)
    : setStatus_(std::move(setStatus)),
      letEventsThrough_(std::move(letEventsThrough)),
      delay_(delay),
      now_(std::move(now)) {}

void ReadProgressStatus::Progress(const std::string& path, std::uint64_t done, std::uint64_t size) {
  const Clock::time_point now = now_();
  if (!reading_) {
    // The first block took next to nothing: the read is timed from here.
    reading_ = true;
    start_ = now;
    shownPercent_ = -1;
  }
  if (now - start_ < delay_) return;
  const int percent = Percent(done, size);
  const bool changed = percent != shownPercent_;
  if (changed) {
    shownPercent_ = percent;
    setStatus_(ReadProgressText(path, done, size));
  }
  if (letEventsThrough_ && (changed || now - lastEvents_ >= kRepaintEvery)) {
    lastEvents_ = now;
    letEventsThrough_();
  }
}

void ReadProgressStatus::End(const std::string& path) {
  if (reading_ && shownPercent_ >= 0) setStatus_(path);
  reading_ = false;
  shownPercent_ = -1;
}

}  // namespace kelvor::app
