// An open POSIX file descriptor that closes itself when it goes out of scope, on an
// exception too.
#pragma once

#include <unistd.h>

#include <utility>

namespace kelvor::platform {

class FileHandle {
 public:
  // Takes fd, which may be -1 for a file that did not open.
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int Get() const { return fd_; }
  // Closes now, for a caller that must know whether the close failed (a written file's
  // last error may only show there): close's own result, errno set when it is -1.
  int Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

}  // namespace kelvor::platform
