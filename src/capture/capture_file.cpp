// ReadFrames: one capture file, block by block, through the KISS framer.
#include "capture/capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/kiss_framer.h"
#include "platform/file_handle.h"

namespace kelvor::capture {
namespace {

constexpr std::size_t kReadBlock = 1u << 20;
// From this size on a file is read ahead on a thread of its own; for a smaller one the
// thread would cost more than it saves.
constexpr std::uint64_t kReadAheadFrom = std::uint64_t{8} << 20;

// Opens path for reading when it is a regular file; otherwise says why not. A folder opens
// fine on Linux, so the kind of file is checked on the open descriptor; O_NONBLOCK keeps a
// named pipe from blocking the open (it changes nothing for a regular file).
int OpenCapture(const std::string& path, std::string& reason, std::uint64_t& size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    reason = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    reason = "Not a regular file";
  } else {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
  }
  ::close(fd);
  return -1;
}

// A block of the file as read: its bytes (none at the end of the file or at an error) and
// the errno of a read that failed there, or 0.
struct ReadBlock {
  std::span<std::uint8_t> bytes;
  int error = 0;
};

ReadBlock ReadInto(int fd, std::uint8_t* block) {
  ssize_t got = 0;
  do {
    got = ::read(fd, block, kReadBlock);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return {{}, errno};
  return {std::span(block, static_cast<std::size_t>(got)), 0};
}

// One block read and cut into frames, as the thread below hands it over: the frames that
// ended in it, the bytes it held, and whether the file ends with it.
struct FramedBlock {
  // A frame lies in the block itself (unescaped where it stood) or, when it began in an
  // earlier block, in `spanning`.
  struct Frame {
    std::size_t offset;
    std::size_t length;
    bool spanning;
  };
  std::unique_ptr<std::uint8_t[]> data;
  std::vector<Frame> frames;
  std::vector<std::uint8_t> spanning;
  std::size_t bytes = 0;
  int error = 0;  // errno of the read (or ENOMEM of the framing) that ended the file here
  bool last = false;
  // The framer's counts once the file has ended here (last).
  std::uint64_t bytesOutsideFrames = 0;
  bool cutFrame = false;

  std::span<const std::uint8_t> FrameAt(const Frame& frame) const {
    const std::uint8_t* base = frame.spanning ? spanning.data() : data.get();
    return {base + frame.offset, frame.length};
  }
};

// Reads a file on a thread of its own a few blocks ahead of the caller and cuts the blocks
// into frames there, so that the kernel's copy out of the page cache and the framing run
// beside what the caller does with the frames.
class FramingReadAhead {
 public:
  explicit FramingReadAhead(int fd) : fd_(fd) {
    for (auto& slot : slots_)
      slot.data = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBlock);
    thread_ = std::thread([this] { Run(); });  // std::system_error when no thread can be had
  }
  ~FramingReadAhead() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  FramingReadAhead(const FramingReadAhead&) = delete;
  FramingReadAhead& operator=(const FramingReadAhead&) = delete;

  // The next block in file order; the one handed out before is given back.
  const FramedBlock& Next() {
    std::unique_lock lock(mutex_);
    if (handedOut_) {
      handedOut_ = false;
      ++released_;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return filled_ > released_; });
    handedOut_ = true;
    return slots_[released_ % kSlots];
  }

 private:
  static constexpr std::size_t kSlots = 4;

  // Fills the slots in turn, each once the caller has given it back; ends after the block
  // that holds the end of the file or an error.
  void Run() {
    KissFramer framer;
    for (std::uint64_t n = 0;; ++n) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || n - released_ < kSlots; });
        if (stop_) return;
      }
      FramedBlock& slot = slots_[n % kSlots];
      Fill(slot, framer);
      {
        const std::lock_guard lock(mutex_);
        ++filled_;
      }
      changed_.notify_all();
      if (slot.last) return;
    }
  }

  void Fill(FramedBlock& slot, KissFramer& framer) {
    slot.frames.clear();
    slot.spanning.clear();
    slot.bytes = 0;
    slot.cutFrame = false;
    std::uint8_t* const begin = slot.data.get();
    const auto collect = [&](std::span<const std::uint8_t> frame) {
      if (frame.data() >= begin && frame.data() < begin + kReadBlock) {
        slot.frames.push_back(
            {static_cast<std::size_t>(frame.data() - begin), frame.size(), false});
      } else {
        slot.frames.push_back({slot.spanning.size(), frame.size(), true});
        slot.spanning.insert(slot.spanning.end(), frame.begin(), frame.end());
      }
    };
    const ReadBlock block = ReadInto(fd_, begin);
    slot.bytes = block.bytes.size();
    slot.error = block.error;
    slot.last = block.error != 0 || block.bytes.empty();
    try {
      if (block.error != 0) {
        framer.Reset();  // the frame being collected was cut by the error: it is dropped
      } else if (block.bytes.empty()) {
        slot.cutFrame = framer.Finish(collect);
      } else {
        framer.Feed(block.bytes, collect);
      }
    } catch (const std::bad_alloc&) {
      // Only a frame too long for memory gets here; the file ends as after a read error.
      slot.error = ENOMEM;
      slot.last = true;
    }
    slot.bytesOutsideFrames = framer.BytesOutsideFrames();
  }

  int fd_;
  FramedBlock slots_[kSlots];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t filled_ = 0;    // blocks read so far
  std::uint64_t released_ = 0;  // blocks the caller has given back
  bool handedOut_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The caller's side of FramingReadAhead: the frames in order, progress after every block.
void ReadAhead(FramingReadAhead& ahead, FrameSink& sink, const ReadProgress& progress,
               std::uint64_t size, FileReadResult& result) {
  std::uint64_t done = 0;
  for (;;) {
    const FramedBlock& block = ahead.Next();
    for (const FramedBlock::Frame& frame : block.frames) sink.OnFrame(block.FrameAt(frame));
    result.bytes += block.bytes;
    if (block.last) {
      result.bytesOutsideFrames = block.bytesOutsideFrames;
      result.cutFrame = block.cutFrame;
    }
    if (block.error != 0) {
      result.error = std::strerror(block.error);
      return;
    }
    if (block.last) return;
    done += block.bytes;
    if (progress) progress(done, size);
  }
}

// The same on the caller's thread alone, one block at a time.
void ReadHere(int fd, FrameSink& sink, const ReadProgress& progress, std::uint64_t size,
              FileReadResult& result) {
  const auto deliver = [&sink](std::span<const std::uint8_t> frame) { sink.OnFrame(frame); };
  KissFramer framer;
  auto data = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBlock);
  std::uint64_t done = 0;
  for (;;) {
    const ReadBlock block = ReadInto(fd, data.get());
    if (block.error != 0) {
      result.error = std::strerror(block.error);
      framer.Reset();
      break;
    }
    if (block.bytes.empty()) break;
    framer.Feed(block.bytes, deliver);
    done += block.bytes.size();
    if (progress) progress(done, size);
  }
  result.cutFrame = framer.Finish(deliver);
  result.bytes = done;
  result.bytesOutsideFrames = framer.BytesOutsideFrames();
}

}  // namespace

FileReadResult ReadFrames(const std::string& path, FrameSink& sink, const ReadProgress& progress) {
  FileReadResult result;
  std::string reason;
  std::uint64_t size = 0;
  platform::FileHandle file(OpenCapture(path, reason, size));
  if (file.Get() < 0) {
    result.error = reason;
    return result;
  }
  result.opened = true;

  try {
    std::optional<FramingReadAhead> ahead;
    if (size >= kReadAheadFrom) {
      try {
        ahead.emplace(file.Get());
      } catch (const std::system_error&) {
        // No second thread: the file is read on this one.
      }
    }
    if (ahead) {
      ReadAhead(*ahead, sink, progress, size, result);
    } else {
      ReadHere(file.Get(), sink, progress, size, result);
    }
  } catch (const std::bad_alloc&) {
    // Only a frame too long for memory gets here; the file ends as after a read error.
    result.error = std::strerror(ENOMEM);
  }
  return result;
}

}  // namespace kelvor::capture
