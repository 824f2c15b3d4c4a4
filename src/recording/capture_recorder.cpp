// CaptureRecorder: append-only, one write(2) and one fdatasync per received frame.
#include "recording/capture_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "capture/kiss_framer.h"

namespace kelvor::live {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// Runs the file through the framer to learn whether it ends between frames. A file cut in
// the middle of a write ends inside a frame; its last byte alone cannot tell, since a FEND
// both opens and closes frames.
bool EndsInsideFrame(int fd, std::string& error) {
  KissFramer framer;
  std::vector<std::uint8_t> block(1u << 16);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = ErrnoText(errno);
      return false;
    }
    if (got == 0) break;
    offset += static_cast<std::uint64_t>(got);
    framer.Feed(std::span(block.data(), static_cast<std::size_t>(got)),
                [](std::span<const std::uint8_t>) {});
  }
  return framer.CurrentState() != KissFramer::State::BetweenFrames;
}

// A new file's name is durable only once its folder is synced.
void SyncFolderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  out.push_back(kFend);
  for (const std::uint8_t b : frame) {
    if (b == kFend) {
      out.push_back(kFesc);
      out.push_back(kTfend);
    } else if (b == kFesc) {
      out.push_back(kFesc);
      out.push_back(kTfesc);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(kFend);
}

std::unique_ptr<CaptureRecorder> CaptureRecorder::Open(const std::string& path, std::string& error,
                                                       WallClock clock) {
  error.clear();
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;
  // O_NONBLOCK keeps a named pipe without a reader from blocking the open; the kind of
  // file is checked on the descriptor, and only regular files are recorded into.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = ErrnoText(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = ErrnoText(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = "Not a regular file";
  } else if (::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0) {
    error = ErrnoText(errno);
  }
  bool tailOpen = false;
  if (error.empty() && info.st_size > 0) {
    // Reading needs a second descriptor: this one is write-only.
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) {
      error = ErrnoText(errno);
    } else {
      tailOpen = EndsInsideFrame(reader, error);
      ::close(reader);
    }
  }
  if (!error.empty()) {
    ::close(fd);
    return nullptr;
  }
  if (!existed) SyncFolderOf(path);
  return std::unique_ptr<CaptureRecorder>(new CaptureRecorder(
      fd, path, std::move(clock), static_cast<std::uint64_t>(info.st_size), tailOpen));
}

CaptureRecorder::CaptureRecorder(int fd, std::string path, WallClock clock, std::uint64_t size,
                                 bool tailOpen)
    : fd_(fd), path_(std::move(path)), clock_(std::move(clock)), size_(size), tailOpen_(tailOpen) {}

CaptureRecorder::~CaptureRecorder() { ::close(fd_); }

CaptureRecorder::Result CaptureRecorder::Record(std::span<const std::uint8_t> frame) {
  Result result;
  out_.clear();
  if (tailOpen_) out_.push_back(kFend);

  RxTimeTracker::Plan plan;
  const bool beacon = frame.size() == kBeaconLength;
  if (beacon) {
    plan = tracker_.PlanBeacon(clock_());
    result.rxTime = plan.rxTime;
    if (plan.needsTimeFrame) {
      result.timeFrame = TimeFrameOf(plan.rxTime);
      AppendKissFrame(out_, result.timeFrame);
    }
  }
  AppendKissFrame(out_, frame);

  if (!WriteDurably(result.error)) {
    // Whatever the file now holds about reception times is no longer known for sure.
    tracker_.Forget();
    return result;
  }
  tracker_.Met(beacon ? &plan : nullptr, frame);
  ++framesWritten_;
  result.written = true;
  return result;
}

bool CaptureRecorder::WriteDurably(std::string& error) {
  std::size_t done = 0;
  while (done < out_.size()) {
    const ssize_t put = ::write(fd_, out_.data() + done, out_.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      error = ErrnoText(errno);
      // Takes a partly written frame back off the end; where that fails too, the next
      // write opens with a FEND so the cut frame cannot swallow it.
      if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) tailOpen_ = true;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  size_ += done;
  tailOpen_ = false;
  if (::fdatasync(fd_) != 0) {
    error = ErrnoText(errno);
    return false;
  }
  return true;
}

}  // namespace kelvor::live
