// FileLock on flock(2).
#include "sids/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kelvor::sids {

FileLock::FileLock(const std::filesystem::path& path) {
  std::error_code code;
  // A bare file name has an empty parent path, so no folder is created for it.
  if (const std::filesystem::path folder = path.parent_path(); !folder.empty()) {
    std::filesystem::create_directories(folder, code);
    if (code) {
      error_ = folder.string() + ": " + code.message();
      return;
    }
  }
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd_ < 0) {
    error_ = path.string() + ": " + std::strerror(errno);
    return;
  }
  // LOCK_NB returns at once instead of waiting; EWOULDBLOCK means another process holds the lock.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    busy_ = errno == EWOULDBLOCK;
    if (!busy_) error_ = path.string() + ": " + std::strerror(errno);
    // At most 31 bytes are read, so the text stays zero-terminated; strtol takes the leading
    // digits, and an empty or unreadable file leaves the pid at 0.
    char text[32] = {};
    const ssize_t got = pread(fd_, text, sizeof text - 1, 0);
    if (busy_ && got > 0) holderPid_ = std::strtol(text, nullptr, 10);
    close(fd_);
    fd_ = -1;
    return;
  }
  // A holder that cannot write its id still holds the lock; others then just say so.
  const std::string pid = std::to_string(getpid()) + "\n";
  // Truncating first keeps a shorter pid from leaving an earlier holder's digits behind it.
  if (fchmod(fd_, kPrivateFileMode) == 0 && ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t written = pwrite(fd_, pid.data(), pid.size(), 0);
  }
}

// Closing the descriptor also releases the flock.
FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace kelvor::sids
