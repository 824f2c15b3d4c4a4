// CaptureRecorder: the caller stamps and queues; one writer thread appends in arrival order
// and syncs in groups, so a burst of frames costs a few syncs, never one per frame.
#include "recording/capture_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "capture/kiss_framer.h"
#include "platform/file_paths.h"

namespace kelvor::recording {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// Finds where the file's last whole frame ends, by the file reader's rules: a FEND opens a
// frame only between frames, and bytes other than a FEND there are skipped up to the next
// FEND, which opens nothing. A file cut in the middle of a write ends inside a frame, and
// its last byte alone cannot tell, since a FEND both opens and closes frames.
class WholeFrameScanner {
 public:
  void Feed(const std::uint8_t* p, std::size_t size) {
    const std::uint8_t* const begin = p;
    const std::uint8_t* const end = p + size;
    while (p < end) {
      if (state_ == State::Between) {
        state_ = *p == capture::kFend ? State::InFrame : State::Skipping;
        ++p;
        continue;
      }
      const auto* fend = static_cast<const std::uint8_t*>(
          std::memchr(p, capture::kFend, static_cast<std::size_t>(end - p)));
      if (fend == nullptr) break;
      if (state_ == State::InFrame) {
        wholeLength_ = offset_ + static_cast<std::uint64_t>(fend - begin) + 1;
      }
      state_ = State::Between;
      p = fend + 1;
    }
    offset_ += size;
  }
  std::uint64_t WholeLength() const { return wholeLength_; }

 private:
  enum class State { Between, InFrame, Skipping };
  State state_ = State::Between;
  std::uint64_t offset_ = 0;
  std::uint64_t wholeLength_ = 0;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::size_t& done,
              std::string& error) {
  done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      error = ErrnoText(errno);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A new file's name is durable only once its folder is synced.
void SyncFolderOf(const std::string& path) {
  const int dir = ::open(platform::FolderOrHere(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// "20261213T101500Z" for a file name.
std::string CompactUtc(std::chrono::system_clock::time_point t) {
  std::string compact;
  for (const char c : UtcTimeText(t)) {
    if (c == ' ') {
      compact += 'T';
    } else if (c != '-' && c != ':') {
      compact += c;
    }
  }
  return compact + 'Z';
}

}  // namespace

void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  out.push_back(capture::kFend);
  for (const std::uint8_t b : frame) {
    if (b == capture::kFend) {
      out.push_back(capture::kFesc);
      out.push_back(capture::kTfend);
    } else if (b == capture::kFesc) {
      out.push_back(capture::kFesc);
      out.push_back(capture::kTfesc);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(capture::kFend);
}

std::unique_ptr<CaptureRecorder> CaptureRecorder::Open(const std::string& path, std::string& error,
                                                       WallClock clock) {
  Options options;
  options.clock = std::move(clock);
  return Open(path, error, std::move(options));
}

std::unique_ptr<CaptureRecorder> CaptureRecorder::Open(const std::string& path, std::string& error,
                                                       Options options) {
  error.clear();
  struct stat info {};
  if (path.empty()) {
    error = "No file name";
  } else if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      error = "Not a regular file";
    } else if (::access(path.c_str(), W_OK) != 0) {
      error = ErrnoText(errno);
    }
  } else if (errno != ENOENT) {
    error = ErrnoText(errno);
  } else {
    const std::string folder = platform::FolderOrHere(path);
    if (::stat(folder.c_str(), &info) != 0) {
      error = ErrnoText(errno);
    } else if (!S_ISDIR(info.st_mode)) {
      error = ErrnoText(ENOTDIR);
    } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      error = ErrnoText(errno);
    }
  }
  if (!error.empty()) return nullptr;
  if (!options.clock) options.clock = SystemNow;
  if (!options.sync) {
    options.sync = [](int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; };
  }
  return std::unique_ptr<CaptureRecorder>(new CaptureRecorder(path, std::move(options)));
}

CaptureRecorder::CaptureRecorder(std::string path, Options options)
    : path_(std::move(path)), options_(std::move(options)) {
  StartWriter();
}

void CaptureRecorder::StartWriter() {
  stop_ = false;
  writer_ = std::thread([this] { WriterLoop(); });
}

CaptureRecorder::~CaptureRecorder() { Close(); }

CaptureRecorder::Result CaptureRecorder::Record(std::span<const std::uint8_t> frame) {
  Result result;
  result.sequence = ++sequence_;
  // The live view needs the beacon's time now; the writer decides afresh what the file
  // needs, since a failed write can leave the file without the time frame planned here.
  RxTimeTracker::Stamp stamp = tracker_.Take(frame, options_.clock);
  result.rxTime = std::move(stamp.rxTime);
  result.timeFrame = std::move(stamp.timeFrame);

  if (!writer_.joinable()) StartWriter();
  Entry entry;
  entry.sequence = result.sequence;
  entry.rxTime = result.rxTime;
  {
    const std::lock_guard lock(mutex_);
    if (pendingBytes_ + frame.size() > options_.maxPendingBytes) {
      entry.dropped = true;
    } else {
      entry.frame.assign(frame.begin(), frame.end());
      pendingBytes_ += frame.size();
    }
    pending_.push_back(std::move(entry));
  }
  wake_.notify_one();
  return result;
}

void CaptureRecorder::SetNotify(std::function<void()> notify) {
  const std::lock_guard lock(notifyMutex_);
  notify_ = std::move(notify);
}

CaptureRecorder::Progress CaptureRecorder::TakeProgress() {
  const std::lock_guard lock(mutex_);
  Progress taken = progress_;
  progress_.runs.clear();
  return taken;
}

void CaptureRecorder::Close() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void CaptureRecorder::WriterLoop() {
  std::vector<Entry> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool unsynced = writtenThrough_ > syncedThrough_;
    const auto due = lastSync_ + options_.syncInterval;
    if (pending_.empty() && !stop_) {
      if (unsynced) {
        wake_.wait_until(lock, due);
      } else {
        wake_.wait(lock);
      }
    }
    batch.swap(pending_);
    pendingBytes_ = 0;
    const bool stopping = stop_;
    lock.unlock();

    if (!batch.empty()) WriteBatch(batch);
    batch.clear();
    if (writtenThrough_ > syncedThrough_ &&
        (stopping || std::chrono::steady_clock::now() >= lastSync_ + options_.syncInterval)) {
      SyncNow();
    }

    lock.lock();
    if (stopping && pending_.empty() && writtenThrough_ == syncedThrough_) return;
  }
}

void CaptureRecorder::WriteBatch(std::vector<Entry>& batch) {
  std::size_t next = 0;
  while (next < batch.size()) {
    if (batch[next].dropped) {
      // The frames before it settle first: the runs are in the recording's order.
      SyncNow();
      Settle(batch[next].sequence, false, "frames came faster than the disk took them");
      ++next;
      continue;
    }
    // The frames up to the next dropped one go out in one write.
    const std::size_t first = next;
    while (next < batch.size() && !batch[next].dropped) ++next;
    const std::uint64_t last = batch[next - 1].sequence;

    // Opened first: opening forgets what the file's reader holds.
    std::string error;
    std::size_t done = 0;
    bool ok = EnsureOpen(error);
    if (ok && tailBroken_) {
      if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0) {
        tailBroken_ = false;
      } else {
        error = "the end of a failed write could not be taken back: " + ErrnoText(errno);
        ok = false;
      }
    }
    out_.clear();
    ends_.clear();
    for (std::size_t i = first; ok && i < next; ++i) {
      const Entry& entry = batch[i];
      RxTimeTracker::Plan plan;
      const bool beacon = !entry.rxTime.empty();
      if (beacon) {
        plan = fileTracker_.PlanBeacon(entry.rxTime);
        if (plan.needsTimeFrame) AppendKissFrame(out_, TimeFrameOf(entry.rxTime));
      }
      AppendKissFrame(out_, entry.frame);
      fileTracker_.Met(beacon ? &plan : nullptr, entry.frame);
      ends_.push_back(out_.size());
    }
    if (ok) ok = WriteAll(fd_, out_.data(), out_.size(), done, error);
    if (ok) {
      size_ += out_.size();
      writtenThrough_ = last;
      continue;
    }

    // The frames written whole stay; the cut one after them is taken back off the end so
    // that the next write starts clean, and the rest count as not recorded.
    fileTracker_.Forget();
    std::size_t whole = 0;
    while (whole < ends_.size() && ends_[whole] <= done) ++whole;
    const std::uint64_t keep = whole == 0 ? 0 : ends_[whole - 1];
    if (done > keep && ::ftruncate(fd_, static_cast<off_t>(size_ + keep)) != 0) {
      tailBroken_ = true;
    }
    size_ += keep;
    if (whole > 0) writtenThrough_ = batch[first + whole - 1].sequence;
    SyncNow();
    Settle(last, false, error);
  }
}

bool CaptureRecorder::EnsureOpen(std::string& error) {
  if (fd_ >= 0) return true;
  struct stat before {};
  const bool existed = ::stat(path_.c_str(), &before) == 0;
  // O_NONBLOCK keeps a named pipe without a reader from blocking the open; the kind of
  // file is checked on the descriptor, and only regular files are recorded into.
  const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = ErrnoText(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = ErrnoText(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = "Not a regular file";
  } else if (::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    error = ErrnoText(errno);
  }
  if (!error.empty()) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  tailBroken_ = false;
  // What a reader of the file holds at its end is not known; the next beacon is stamped.
  fileTracker_.Forget();
  if (size_ > 0 && !RepairTail(error)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  if (!existed) SyncFolderOf(path_);
  return true;
}

bool CaptureRecorder::RepairTail(std::string& error) {
  WholeFrameScanner scanner;
  std::vector<std::uint8_t> block(1u << 16);
  for (std::uint64_t offset = 0; offset < size_;) {
    const ssize_t got = ::pread(fd_, block.data(), block.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "reading it failed: " + ErrnoText(errno);
      return false;
    }
    if (got == 0) break;
    scanner.Feed(block.data(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  const std::uint64_t whole = scanner.WholeLength();
  if (whole >= size_) return true;

  // Bytes after the last whole frame: a write cut off, or bytes between frames. Closing
  // them with a FEND could make a frame (even a beacon) that never was; thrown away they
  // would be lost. They go beside the recording, and the recording goes on from its last
  // whole frame.
  std::vector<std::uint8_t> tail(size_ - whole);
  std::size_t read = 0;
  while (read < tail.size()) {
    const ssize_t got =
        ::pread(fd_, tail.data() + read, tail.size() - read, static_cast<off_t>(whole + read));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = "its cut-off end could not be read: " + ErrnoText(got < 0 ? errno : EIO);
      return false;
    }
    read += static_cast<std::size_t>(got);
  }
  const std::string base = path_ + ".cut-" + CompactUtc(options_.clock());
  std::string cutPath = base;
  int cut = -1;
  for (int n = 2; cut < 0; ++n) {
    cut = ::open(cutPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (cut < 0 && errno != EEXIST) {
      error = "its cut-off end could not be moved to " + cutPath + ": " + ErrnoText(errno);
      return false;
    }
    if (cut < 0) cutPath = base + "-" + std::to_string(n);
  }
  std::size_t done = 0;
  bool ok = WriteAll(cut, tail.data(), tail.size(), done, error);
  if (ok && ::fsync(cut) != 0) {
    error = ErrnoText(errno);
    ok = false;
  }
  ::close(cut);
  if (!ok) {
    ::unlink(cutPath.c_str());
    error = "its cut-off end could not be moved to " + cutPath + ": " + error;
    return false;
  }
  SyncFolderOf(cutPath);
  if (::ftruncate(fd_, static_cast<off_t>(whole)) != 0 || options_.sync(fd_) != 0) {
    error = "its cut-off end could not be taken off: " + ErrnoText(errno);
    return false;
  }
  size_ = whole;
  return true;
}

void CaptureRecorder::SyncNow() {
  lastSync_ = std::chrono::steady_clock::now();
  if (writtenThrough_ == syncedThrough_) return;
  const int failed = options_.sync(fd_);
  if (failed != 0) {
    // What the file holds after a failed sync is not known; the next beacon is stamped.
    fileTracker_.Forget();
    Settle(writtenThrough_, false, "syncing it failed: " + ErrnoText(failed));
  } else {
    Settle(writtenThrough_, true, {});
  }
}

void CaptureRecorder::Settle(std::uint64_t through, bool durable, const std::string& error) {
  {
    const std::lock_guard lock(mutex_);
    const std::uint64_t count = through - syncedThrough_;
    if (durable) {
      progress_.durable += count;
    } else {
      progress_.failed += count;
      progress_.lastError = error;
    }
    if (!progress_.runs.empty() && progress_.runs.back().durable == durable) {
      progress_.runs.back().through = through;
    } else {
      progress_.runs.push_back({through, durable});
    }
  }
  syncedThrough_ = through;
  writtenThrough_ = std::max(writtenThrough_, through);
  Notify();
}

void CaptureRecorder::Notify() {
  const std::lock_guard lock(notifyMutex_);
  if (notify_) notify_();
}

}  // namespace kelvor::recording
