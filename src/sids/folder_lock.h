// One program at a time works on forwarding's data folder.
#pragma once

#include <filesystem>
#include <string>

namespace kelvor::sids {

// The mode of every file forwarding keeps: the user's alone, whatever the umask.
inline constexpr unsigned kPrivateFileMode = 0600;

// An exclusive advisory lock (flock) on a file, created if missing, for as long as the
// object lives, so one program at a time works on a data folder. The holder writes its
// process id into the file for the message another program gives. Released when the
// process ends, however it ends.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Another holder has it (rather than the file being impossible to create or open).
  bool Busy() const { return busy_; }
  // The holder's process id when Busy, 0 when the file does not say (yet).
  long HolderPid() const { return holderPid_; }
  // Why the lock could not be taken, when neither Held nor Busy.
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
  long holderPid_ = 0;
  std::string error_;
};

}  // namespace kelvor::sids
