// ReadCaptureFile: one capture file, block by block, through the KISS framer into the
// logs, the reception time and the beacon store; then the view is refreshed.
#include "capture/capture_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "capture/kiss_framer.h"

namespace kelvor {
namespace {

constexpr std::size_t kReadBlock = 1u << 20;
constexpr int kRefreshChannel = 3;  // "Battery Volt"

// Whether the bytes 50, 48, 49 ("201") stand side by side anywhere in the frame.
bool HoldsTimeMark(std::span<const std::uint8_t> frame) {
  const std::uint8_t* p = frame.data();
  const std::uint8_t* const end = p + frame.size();
  while (end - p >= 3) {
    auto* two = static_cast<const std::uint8_t*>(std::memchr(p, '2', end - p - 2));
    if (two == nullptr) return false;
    if (two[1] == '0' && two[2] == '1') return true;
    p = two + 1;
  }
  return false;
}

// Copies n bytes (n <= 512) in a few wide moves; the last move may overlap the one before,
// but never touches a byte beyond n, since slots past the frame keep what they held.
inline void CopyFramePrefix(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n >= 32) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) std::memcpy(to + i, from + i, 32);
    if (i < n) std::memcpy(to + n - 32, from + n - 32, 32);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Runs one step of a sequence whose failures are passed over.
template <class Step>
void Skipping(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Opens path for reading when it is a regular file; otherwise says why not. A folder opens
// fine on Linux, so the kind of file is checked on the open descriptor; O_NONBLOCK keeps a
// named pipe from blocking the open (it changes nothing for a regular file).
int OpenCapture(const std::string& path, std::string& reason) {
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
    return fd;
  }
  ::close(fd);
  return -1;
}

class FrameProcessor {
 public:
  FrameProcessor(CaptureState& state, BeaconStore& store, FrameObserver* observer)
      : state_(state), store_(store), observer_(observer) {}

  void operator()(std::span<const std::uint8_t> frame) {
    const std::size_t length = frame.size();
    // (An empty frame cut off by the file's end has no address at all: nothing is copied.)
    CopyFramePrefix(state_.frameBuffer.data(), frame.data(),
                    std::min<std::size_t>(length, kFrameBufferSlots));
    if (HoldsTimeMark(frame)) {
      Skipping([&] {
        state_.lastRxTime.assign(reinterpret_cast<const char*>(frame.data()) + 1, length - 1);
        state_.rxTimeList.Append(state_.lastRxTime);
        if (observer_ != nullptr) observer_->OnRxTime(state_.lastRxTime);
      });
    }
    Skipping([&] { state_.frameLog.Append(frame); });
    if (observer_ != nullptr) Skipping([&] { observer_->OnFrame(frame); });
    if (length == static_cast<std::size_t>(kBeaconFrameLength)) {
      Skipping(
          [&] { store_.Append(BeaconFrame(frame.data(), kBeaconFrameLength), state_.lastRxTime); });
    }
  }

 private:
  CaptureState& state_;
  BeaconStore& store_;
  FrameObserver* observer_;
};

}  // namespace

std::string HexByte(std::uint8_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[value >> 4], kDigits[value & 0x0F]};
}

ReadResult ReadCaptureFile(const std::string& path, CaptureState& state, BeaconStore& store,
                           ReaderHost& host, FrameObserver* observer) {
  ReadResult result;
  Skipping([&] { host.SetBusyPointer(true); });

  std::string reason;
  FileHandle file(OpenCapture(path, reason));
  if (file.Get() < 0) {
    Skipping([&] { host.SetBusyPointer(false); });
    result.error = reason;
    return result;
  }
  result.opened = true;

  FrameProcessor process(state, store, observer);
  KissFramer framer;
  try {
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBlock);
    for (;;) {
      const ssize_t got = ::read(file.Get(), block.get(), kReadBlock);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        // A read error ends the file. The frame being collected is dropped, not processed:
        // it was cut by the error, not by the file's end, and a cut frame could pass for
        // a beacon of 145 bytes that never was.
        result.error = std::strerror(errno);
        framer.Reset();
        break;
      }
      if (got == 0) break;
      framer.Feed(std::span(block.get(), static_cast<std::size_t>(got)), process);
    }
    framer.Finish(process);
  } catch (const std::bad_alloc&) {
    // Only a frame too long for memory gets here; the file ends as after a read error.
    result.error = std::strerror(ENOMEM);
  }

  file.Close();
  Skipping([&] { host.SetBusyPointer(false); });
  Skipping([&] { host.ChooseChannel(kRefreshChannel); });
  Skipping([&] { host.SetChannelMarked(kRefreshChannel, true); });
  Skipping([&] { host.PositionChanged(); });
  return result;
}

}  // namespace kelvor
