// Checksummed journal lines on POSIX files.
#include "sids/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "output/file_replace.h"

namespace kelvor::forward {

namespace {

constexpr std::size_t kChecksumLength = 8;

std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string Line(std::string_view payload) {
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", Fnv1a(payload));
  std::string line(payload);
  line += '\t';
  line += sum;
  line += '\n';
  return line;
}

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
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    std::error_code code;
    if (std::filesystem::exists(path_, code)) result.error = path_.string() + " cannot be read";
    return result;
  }
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {  // the last write was cut off
      ++result.damaged;
      break;
    }
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.size() < kChecksumLength + 1 || line[line.size() - kChecksumLength - 1] != '\t') {
      ++result.damaged;
      continue;
    }
    const std::string_view payload = line.substr(0, line.size() - kChecksumLength - 1);
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08x", Fnv1a(payload));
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
  const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = path_.string() + ": " + std::strerror(errno);
    return false;
  }
  // One write call per line, so a second process appending never splits it.
  const bool ok = WriteAll(fd, Line(payload));
  const int writeError = errno;
  if (close(fd) != 0 || !ok) {
    error = path_.string() + ": " + std::strerror(ok ? errno : writeError);
    return false;
  }
  return true;
}

bool Journal::Rewrite(const std::vector<std::string>& payloads, std::string& error) {
  if (!MakeFolder(path_, error)) return false;
  std::string bytes;
  for (const std::string& payload : payloads) bytes += Line(payload);
  const ReplaceResult result = ReplaceFile(path_.string(), bytes);
  if (!result.written) error = path_.string() + ": " + result.error;
  return result.written;
}

FileLock::FileLock(const std::filesystem::path& path) {
  std::string ignored;
  if (!MakeFolder(path, ignored)) return;
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    busy_ = errno == EWOULDBLOCK;
    close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace kelvor::forward
