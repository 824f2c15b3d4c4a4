// Safe file replacement on POSIX: mkstemp, write, fsync, rename.
#include "reports/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvor {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t ModeFor(const std::string& path) {
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    return existing.st_mode & 07777;
  }
  // umask can only be read by setting it; the program runs one thread, so this is safe.
  const mode_t mask = umask(022);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

ReplaceResult Failed(int error) { return {false, std::strerror(error)}; }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace

ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes) {
  // The temporary name starts with a dot so a half-written file never looks like a report.
  std::string temp = FolderOf(path) + "/.kelvor-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Failed(errno);
  const mode_t mode = ModeFor(path);
  // fsync before rename: after a crash the name holds the old report or the whole new one.
  if (!WriteAll(fd, bytes) || fchmod(fd, mode) != 0 || fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    unlink(temp.c_str());
    return Failed(error);
  }
  if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    return Failed(error);
  }
  return {true, {}};
}

}  // namespace kelvor
