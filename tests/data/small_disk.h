// A disk that fills up, for the tests of a full one, with or without root. Where the test
// may mount (as root) it is a small tmpfs of its own, and Full() fills it with a filler
// file; elsewhere it is a plain folder, and Full() limits every file this process and the
// programs it starts write (RLIMIT_FSIZE, SIGXFSZ ignored so that the write fails rather
// than killing), which fails a write past the limit as a full disk would, only with "File
// too large" (EFBIG) instead of "No space left on device" (ENOSPC).
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvor::testdata {

class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& where) : where_(where) {
    std::filesystem::create_directories(where_);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::filesystem::path& Path() const { return where_; }
  std::string PathOf(const std::string& name) const { return (where_ / name).string(); }
  // Why a write fails while the disk is full.
  std::string FullReason() const { return std::strerror(mounted_ ? ENOSPC : EFBIG); }

  // While it lives, the disk has room for `room` more bytes (whole pages on the tmpfs; for
  // one file only under the limit, which only a file's size counts) and then fails writes.
  class Full {
   public:
    Full(const SmallDisk& disk, std::size_t room) : disk_(disk) {
      if (disk_.mounted_) {
        FillAllBut(room);
      } else {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = room;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
    }
    ~Full() {
      if (disk_.mounted_) {
        std::filesystem::remove(Filler());
      } else {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
      }
    }
    Full(const Full&) = delete;
    Full& operator=(const Full&) = delete;

   private:
    std::string Filler() const { return disk_.PathOf(".filler"); }
    void FillAllBut(std::size_t room) const {
      constexpr std::size_t kPage = 4096;
      const int fd = ::open(Filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) return;
      const std::vector<char> page(kPage, 'x');
      off_t written = 0;
      while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
        written += static_cast<off_t>(kPage);
      }
      const auto freed = static_cast<off_t>((room + kPage - 1) / kPage * kPage);
      (void)::ftruncate(fd, written > freed ? written - freed : 0);
      ::close(fd);
    }

    const SmallDisk& disk_;
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
  };

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace kelvor::testdata
