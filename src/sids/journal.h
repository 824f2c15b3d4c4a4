// A text file of one-record-per-line journals (the sent memory, the pending queue) that
// survives a crash mid-write: every line carries its own checksum, new lines are appended
// and flushed, and a rewrite goes to a temporary file renamed over the old one. Both are
// the user's alone (mode 0600): they name the servers a station sends to.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::sids {

struct JournalRead {
  std::vector<std::string> records;  // the intact lines' payloads, in file order
  int damaged = 0;                   // lines skipped: cut short, bad checksum
  std::string error;                 // why the file could not be read; empty if it is absent
};

// The mode of every file forwarding keeps: the user's alone, whatever the umask.
inline constexpr unsigned kPrivateFileMode = 0600;

class Journal {
 public:
  explicit Journal(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const { return path_; }

  // Payloads must not hold a line feed. Anything at the path other than a plain file
  // (a folder, a device) is an error, not an empty journal.
  JournalRead Read() const;
  // Both return false and set error on failure; the file is then as before (a rewrite)
  // or holds at most one damaged last line (an append). A file an earlier version made
  // readable by others is made private on the first write.
  bool Append(std::string_view payload, std::string& error);
  // Creates the file if it is missing and checks that it can be appended to, writing
  // nothing: a journal that can be read but not written is found out before it is needed.
  bool Prepare(std::string& error);
  bool Rewrite(const std::vector<std::string>& payloads, std::string& error);

 private:
  std::filesystem::path path_;
  bool private_ = false;  // the mode is known to be kPrivateFileMode
};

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
