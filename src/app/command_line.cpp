// Turns kelvor1's arguments into the paths "Open Kissfile" would have given.
#include "app/command_line.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kelvor {

std::vector<std::string> CaptureArguments(int argc, const char* const* argv) {
  std::vector<std::string> files;
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--") first = 2;
  for (int i = first; i < argc; ++i) files.emplace_back(argv[i]);
  return files;
}

WindowArguments ParseWindowArguments(int argc, const char* const* argv) {
  WindowArguments arguments;
  int next = 1;
  while (next < argc) {
    const std::string_view arg = argv[next];
    if (arg == "--limits" && next + 1 < argc) {
      arguments.limitsFile = argv[next + 1];
      next += 2;
    } else if (arg.starts_with("--limits=")) {
      arguments.limitsFile = std::string(arg.substr(9));
      next += 1;
    } else {
      break;
    }
  }
  std::vector<const char*> rest = {argc > 0 ? argv[0] : ""};
  for (int i = next; i < argc; ++i) rest.push_back(argv[i]);
  arguments.captures = CaptureArguments(static_cast<int>(rest.size()), rest.data());
  return arguments;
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
