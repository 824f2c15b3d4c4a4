// A text file of one-record-per-line journals (the sent memory, the pending queue) that
// survives a crash mid-write: every line carries its own checksum, new lines are appended
// and flushed, and a rewrite goes to a temporary file renamed over the old one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::forward {

struct JournalRead {
  std::vector<std::string> records;  // the intact lines' payloads, in file order
  int damaged = 0;                   // lines skipped: cut short, bad checksum
  std::string error;                 // why the file could not be read; empty if it is absent
};

class Journal {
 public:
  explicit Journal(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const { return path_; }

  // Payloads must not hold a line feed.
  JournalRead Read() const;
  // Both return false and set error on failure; the file is then as before (a rewrite)
  // or holds at most one damaged last line (an append).
  bool Append(std::string_view payload, std::string& error);
  bool Rewrite(const std::vector<std::string>& payloads, std::string& error);

 private:
  std::filesystem::path path_;
};

// An exclusive lock on a file (created if missing) for as long as the object lives, so two
// programs never rewrite the same queue under each other. Released when the process ends.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Another holder has it (rather than the file being impossible to create or open).
  bool Busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

}  // namespace kelvor::forward
