// Paths from the command line as "Open Kissfile" would have given them.
#include "app/command_line.h"

#include <filesystem>
#include <system_error>

namespace kelvor::app {

std::string AbsolutePath(const std::string& path, const std::string& folder) {
  const std::filesystem::path given(path);
  const std::filesystem::path full =
      given.is_absolute() ? given : std::filesystem::path(folder) / given;
  return full.lexically_normal().string();
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  // Without a current folder the path stays relative and opens, or fails, as it is.
  return AbsolutePath(path, error ? std::string() : here.string());
}

}  // namespace kelvor::app
