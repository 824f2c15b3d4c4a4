// ReadFrames: one capture file, block by block, through the KISS framer.
#include "capture/capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "capture/kiss_framer.h"

namespace kelvor {
namespace {

constexpr std::size_t kReadBlock = 1u << 20;

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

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

}  // namespace

FileReadResult ReadFrames(const std::string& path, FrameSink& sink, const ReadProgress& progress) {
  FileReadResult result;
  std::string reason;
  std::uint64_t size = 0;
  FileHandle file(OpenCapture(path, reason, size));
  if (file.Get() < 0) {
    result.error = reason;
    return result;
  }
  result.opened = true;

  const auto deliver = [&sink](std::span<const std::uint8_t> frame) { sink.OnFrame(frame); };
  KissFramer framer;
  try {
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBlock);
    std::uint64_t done = 0;
    for (;;) {
      const ssize_t got = ::read(file.Get(), block.get(), kReadBlock);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result.error = std::strerror(errno);
        framer.Reset();
        break;
      }
      if (got == 0) break;
      framer.Feed(std::span(block.get(), static_cast<std::size_t>(got)), deliver);
      done += static_cast<std::uint64_t>(got);
      if (progress) progress(done, size);
    }
    framer.Finish(deliver);
  } catch (const std::bad_alloc&) {
    // Only a frame too long for memory gets here; the file ends as after a read error.
    result.error = std::strerror(ENOMEM);
  }
  return result;
}

}  // namespace kelvor
