// Turns kelvor1's arguments into the paths "Open Kissfile" would have given.
#include "app/command_line.h"

#include <filesystem>
#include <system_error>

namespace kelvor {

std::vector<std::string> CaptureArguments(int argc, const char* const* argv) {
  std::vector<std::string> files;
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--") first = 2;
  for (int i = first; i < argc; ++i) files.emplace_back(argv[i]);
  return files;
}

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

}  // namespace kelvor
