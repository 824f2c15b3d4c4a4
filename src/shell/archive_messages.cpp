// The database library's few messages a user meets, each said as what it means here.
#include "shell/archive_messages.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kelvor::shell {

namespace {

// "unable to open database file" covers a missing folder, a folder without write access and
// a file without it alike: look which it is.
std::string WhyNotOpened(const std::string& archivePath) {
  namespace fs = std::filesystem;
  // With no path there is no folder or file to look at.
  if (archivePath.empty()) return "the file cannot be opened";
  const fs::path file(archivePath);
  // A bare file name has an empty parent, so the working folder "." is checked instead.
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::error_code error;
  // The error_code overload does not throw: a folder that cannot even be checked is reported as
  // missing.
  if (!fs::is_directory(folder, error)) {
    return "its folder " + folder.string() + " does not exist and could not be made";
  }
  // A new file can only be made in a folder that has both write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "its folder " + folder.string() + " cannot be written to";
  }
  // Only a file that exists is checked. A missing file in a writable folder falls through to the
  // general text.
  if (fs::exists(file, error) && ::access(file.c_str(), R_OK | W_OK) != 0) {
    return "the file cannot be read and written";
  }
  return "the file cannot be opened";
}

}  // namespace

// Only a known library text at the very end, after ": ", is replaced. For example, "…could not be
// opened: disk I/O error" becomes "…could not be opened: the disk reported an error". A text equal
// to the library words alone, with no ": " before them, stays as it is.
std::string ArchiveWords(const std::string& what, const std::string& archivePath) {
  struct Wording {
    std::string_view library, ours;
  };
  static constexpr std::array<Wording, 7> kWordings = {{
      {"database is locked", "another program is writing to it; try again once it has finished"},
      {"database or disk is full", "the disk is full"},
      {"disk I/O error", "the disk reported an error"},
      {"attempt to write a readonly database", "it is read-only"},
      {"database disk image is malformed", "it is damaged"},
      {"file is not a database", "it is damaged"},
      {"out of memory", "there is not enough memory"},
  }};
  std::string text = what;
  const auto endsWith = [&](std::string_view tail) {
    return text.size() >= tail.size() + 2 && text.ends_with(tail) &&
           text.compare(text.size() - tail.size() - 2, 2, ": ") == 0;
  };
  const auto replaceTail = [&](std::string_view tail, const std::string& ours) {
    text.replace(text.size() - tail.size(), tail.size(), ours);
  };
  constexpr std::string_view kNotOpened = "unable to open database file";
  if (endsWith(kNotOpened)) {
    replaceTail(kNotOpened, WhyNotOpened(archivePath));
  } else {
    // Only the first wording that matches is used.
    for (const Wording& wording : kWordings) {
      if (endsWith(wording.library)) {
        replaceTail(wording.library, std::string(wording.ours));
        break;
      }
    }
  }
  return text;
}

std::string ArchiveProblem(const std::string& what, const std::string& archivePath) {
  std::string text = ArchiveWords(what, archivePath);
  if (!text.empty()) {
    // toupper is given an unsigned char, because a negative char value is undefined for it. An
    // empty text gains neither a capital nor a full stop.
    text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    if (text.back() != '.') text += '.';
  }
  return text;
}

}  // namespace kelvor::shell
