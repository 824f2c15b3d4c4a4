// kelvor1's command line: the capture files to read as one batch at start-up.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// The arguments left after the toolkit took its own options, each a capture path as given
// (bytes, unchanged). A first "--" only ends the options and is not a file.
std::vector<std::string> CaptureArguments(int argc, const char* const* argv);

// kelvor1's own options, which come first, then the capture paths as CaptureArguments takes
// them: `kelvor1 --limits FILE CAPTURE...` reads its limits from FILE.
struct WindowArguments {
  std::optional<std::string> limitsFile;
  std::vector<std::string> captures;
};
WindowArguments ParseWindowArguments(int argc, const char* const* argv);

// The path from `folder` (absolute) when it is relative, with "." and ".." parts and
// doubled slashes taken out, as the file dialog would name the file.
std::string AbsolutePath(const std::string& path, const std::string& folder);
// The same from the current folder.
std::string AbsolutePath(const std::string& path);

}  // namespace kelvor
