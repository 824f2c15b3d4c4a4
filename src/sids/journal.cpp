// Checksummed journal lines on POSIX files.
#include "sids/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "output/file_replace.h"

namespace kelvor::sids {

namespace {

// Eight lower-case hex digits, the width "%08x" gives a 32-bit sum; Read expects a tab just before
// them.
constexpr std::size_t kChecksumLength = 8;

// FNV-1a over the payload's bytes, each taken as unsigned so bytes above 0x7f hash the same
// whatever the signedness of char.
std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// A 5-byte payload becomes a 15-byte line: the payload, a tab, the 8-digit sum and the line feed
// Read splits on.
std::string Line(std::string_view payload) {
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", Fnv1a(payload));
  std::string line(payload);
  line += '\t';
  line += sum;
  line += '\n';
  return line;
}

// A bare file name has no folder to create; a folder that exists already is no error for
// create_directories.
bool MakeFolder(const std::filesystem::path& file, std::string& error) {
  std::error_code code;
  const std::filesystem::path folder = file.parent_path();
  if (folder.empty()) return true;
  std::filesystem::create_directories(folder, code);
  if (code) error = folder.string() + ": " + code.message();
  return !code;
}

}  // namespace

JournalRead Journal::Read() const {
  JournalRead result;
  const auto fail = [&](int error) {
    result.error = path_.string() + " cannot be read: " + std::strerror(error);
    return result;
  };
  // Not blocking: a pipe put in the file's place must not hang the program.
  const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A missing file is an empty journal with no error; any other open failure is reported with its
  // errno text.
  if (fd < 0) return errno == ENOENT ? result : fail(errno);
  struct stat info {};
  const bool statted = fstat(fd, &info) == 0;
  // Saved at once, since close below may change errno before fail reads it.
  const int statError = errno;
  if (!statted || !S_ISREG(info.st_mode)) {
    close(fd);
    if (!statted) return fail(statError);
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    result.error = path_.string() + " cannot be read: it is not a plain file";
    return result;
  }
  std::string text;
  // Only a hint: the loop reads until end of file whatever size fstat reported.
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return fail(error);
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {  // the last write was cut off
      ++result.damaged;
      break;
    }
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // Shorter than a tab plus the sum cannot hold one; an empty payload gives exactly 9 characters
    // and is still a record.
    if (line.size() < kChecksumLength + 1 || line[line.size() - kChecksumLength - 1] != '\t') {
      ++result.damaged;
      continue;
    }
    const std::string_view payload = line.substr(0, line.size() - kChecksumLength - 1);
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08x", Fnv1a(payload));
    // The sum is recomputed from the payload as read, so a changed byte in either marks the line
    // damaged instead of returning altered data.
    if (line.substr(line.size() - kChecksumLength) != sum) {
      ++result.damaged;
      continue;
    }
    result.records.emplace_back(payload);
  }
  return result;
}

bool Journal::Append(std::string_view payload, std::string& error) {
  if (!MakeFolder(path_, error)) return false;
  const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) {
    error = path_.string() + ": " + std::strerror(errno);
    return false;
  }
  // Once fchmod has worked the mode is known and later appends skip it; a failed fchmod does not
  // stop the write and is tried again next time.
  if (!private_) private_ = fchmod(fd, kPrivateFileMode) == 0;
  // One write call per line, so a second process appending never splits it.
  const bool ok = WriteAll(fd, Line(payload));
  // Taken before close so a failing close cannot hide why the write failed; when the write worked,
  // the close's own errno is the one reported.
  const int writeError = errno;
  if (close(fd) != 0 || !ok) {
    error = path_.string() + ": " + std::strerror(ok ? errno : writeError);
    return false;
  }
  return true;
}

bool Journal::Prepare(std::string& error) {
  if (!MakeFolder(path_, error)) return false;
  // Opening for append without writing checks the access Append will need, and fchmod makes an
  // older, readable file private.
  const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0 || fchmod(fd, kPrivateFileMode) != 0) {
    error = path_.string() + " cannot be written: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  private_ = true;
  return true;
}

bool Journal::Rewrite(const std::vector<std::string>& payloads, std::string& error) {
  if (!MakeFolder(path_, error)) return false;
  // The replacement takes the mode of the file it replaces: make that one private first.
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0 || fchmod(fd, kPrivateFileMode) != 0) {
    error = path_.string() + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  private_ = true;
  std::string bytes;
  for (const std::string& payload : payloads) bytes += Line(payload);
  const ReplaceResult result = ReplaceFile(path_.string(), bytes);
  if (!result.written) error = path_.string() + ": " + result.error;
  return result.written;
}

FileLock::FileLock(const std::filesystem::path& path) {
  if (!MakeFolder(path, error_)) return;
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd_ < 0) {
    error_ = path.string() + ": " + std::strerror(errno);
    return;
  }
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; only that counts
  // as Busy, any other errno is an error.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    busy_ = errno == EWOULDBLOCK;
    if (!busy_) error_ = path.string() + ": " + std::strerror(errno);
    char text[32] = {};
    // At most 31 bytes into a zeroed buffer keep the text terminated for strtol, which stops at
    // the line feed; an empty file leaves HolderPid at 0.
    const ssize_t got = pread(fd_, text, sizeof text - 1, 0);
    if (busy_ && got > 0) holderPid_ = std::strtol(text, nullptr, 10);
    close(fd_);
    fd_ = -1;
    return;
  }
  // A holder that cannot write its id still holds the lock; others then just say so.
  const std::string pid = std::to_string(getpid()) + "\n";
  // Truncating first keeps a shorter id from sharing the file with the tail of a longer one an
  // earlier holder wrote.
  if (fchmod(fd_, kPrivateFileMode) == 0 && ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t written = pwrite(fd_, pid.data(), pid.size(), 0);
  }
}

FileLock::~FileLock() {
  // The lock lives on this descriptor; closing it lets another FileLock on the same path take it.
  if (fd_ >= 0) close(fd_);
}

}  // namespace kelvor::sids
