// The capture guard and the picture-kind check.
#include "output/capture_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kelvor::output {

bool NamesACapture(const std::string& path, const std::vector<std::string>& captures) {
  const std::filesystem::path candidate(path);
  return std::any_of(captures.begin(), captures.end(), [&](const std::string& capture) {
    if (capture.empty()) return false;
    if (capture == path) return true;
    const std::filesystem::path other(capture);
    if (candidate.lexically_normal() == other.lexically_normal()) return true;
    std::error_code error;
    return std::filesystem::equivalent(candidate, other, error) && !error;
  });
}

std::string NamesCaptureText(const std::string& path, std::string_view output) {
  std::string text = path;
  text += " is a loaded capture file. The ";
  text += output;
  text += " was not written, so that the capture is not overwritten.";
  return text;
}

bool MayReplaceWithPicture(const std::string& path, PictureKind kind) {
  static constexpr std::array<unsigned char, 2> kBmp{'B', 'M'};
  static constexpr std::array<unsigned char, 8> kPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A path with a NUL names no file at all; the writer refuses it with its own reason, and
  // the system calls here would look at the path cut short at the NUL instead.
  if (path.find('\0') != std::string::npos) return true;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  // A link is followed to what it names, as the writer would follow it.
  if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::array<unsigned char, 8> head{};
  const ssize_t got = ::read(fd, head.data(), head.size());
  ::close(fd);
  if (kind == PictureKind::Bmp) {
    return got >= static_cast<ssize_t>(kBmp.size()) &&
           std::equal(kBmp.begin(), kBmp.end(), head.begin());
  }
  return got == static_cast<ssize_t>(kPng.size()) && head == kPng;
}

std::string NotAPictureText(const std::string& path, PictureKind kind) {
  std::string text = path;
  text += kind == PictureKind::Bmp ? " is not a BMP picture." : " is not a PNG picture.";
  text += " The snapshot was not written, so that the file is not overwritten.";
  return text;
}

}  // namespace kelvor::output
