// Safe file replacement on POSIX: a fresh temporary file beside the target, written,
// flushed to disk, then renamed over the target.
#include "output/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/file_handle.h"
#include "platform/file_paths.h"

namespace kelvor::output {

namespace {

ReplaceResult Failed(int error) { return {false, std::strerror(error)}; }

// Created with mode 0666 so the umask gives a new report the usual permissions, which
// mkstemp's fixed 0600 would not. The name starts with a dot so a half-written file never
// looks like a report.
int CreateTemporary(const std::string& folder, std::string& name) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + "/.kelvor-" + std::to_string(getpid()) + "-" + std::to_string(ticks) + "-" +
           std::to_string(counter++);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A replaced report keeps the permissions its owner gave it.
bool KeepMode(int fd, const std::string& path) {
  struct stat existing {};
  if (stat(path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
  return fchmod(fd, existing.st_mode & 07777) == 0;
}

// Runs produce into fd and gives the first write error (0 when every piece was written).
// Pieces after a failed one are refused without being written.
int Produce(int fd, const ByteProducer& produce) {
  int error = 0;
  produce([&](std::string_view bytes) {
    if (error == 0 && !WriteAll(fd, bytes)) error = errno != 0 ? errno : EIO;
    return error == 0;
  });
  return error;
}

// Into an existing pipe or device as it stands: there is nothing to replace safely, and
// renaming over it would put a plain file where /dev/null or a script's pipe was.
ReplaceResult WriteThrough(const std::string& path, const ByteProducer& produce) {
  platform::FileHandle file(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.Get() < 0) return Failed(errno);
  const int error = Produce(file.Get(), produce);
  if (error != 0) return Failed(error);
  if (file.Close() != 0) return Failed(errno);
  return {true, {}};
}

// The temporary file a replacement is written to. Unless it was renamed over its target,
// it is closed and removed when it goes out of scope: after a failed write, and when the
// producer throws, so no half-written file is left behind either way.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& folder) : file_(CreateTemporary(folder, name_)) {}
  ~TemporaryFile() {
    if (created_ && !renamed_) {
      file_.Close();
      unlink(name_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // -1 when no temporary could be made, errno saying why.
  int Get() const { return file_.Get(); }
  // Closes the file and renames it over path: 0, or the error of the close or the rename.
  int RenameOver(const std::string& path) {
    if (file_.Close() != 0 || rename(name_.c_str(), path.c_str()) != 0) return errno;
    renamed_ = true;
    return 0;
  }

 private:
  std::string name_;
  platform::FileHandle file_;
  bool created_ = file_.Get() >= 0;
  bool renamed_ = false;
};

}  // namespace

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

ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes) {
  return ReplaceFileStreamed(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

ReplaceResult ReplaceFileStreamed(const std::string& path, const ByteProducer& produce) {
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISDIR(existing.st_mode)) {
    return WriteThrough(path, produce);
  }
  TemporaryFile temporary(platform::FolderOrHere(path));
  if (temporary.Get() < 0) return Failed(errno);
  int error = Produce(temporary.Get(), produce);
  // fsync before rename: after a crash the name holds the old report or the whole new one.
  if (error == 0 && (!KeepMode(temporary.Get(), path) || fsync(temporary.Get()) != 0)) {
    error = errno;
  }
  if (error == 0) error = temporary.RenameOver(path);
  if (error != 0) return Failed(error);
  return {true, {}};
}

}  // namespace kelvor::output
