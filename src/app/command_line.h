// The paths kelvor1's and kelvor1-decode's arguments stand for.
#pragma once

#include <string>

namespace kelvor::app {

// The path from `folder` (absolute) when it is relative, with "." and ".." parts and
// doubled slashes taken out, as the file dialog would name the file.
std::string AbsolutePath(const std::string& path, const std::string& folder);
// The same from the current folder.
std::string AbsolutePath(const std::string& path);

}  // namespace kelvor::app
