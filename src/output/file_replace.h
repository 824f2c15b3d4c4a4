// Replacing a file so that a reader sees either the old file or the new one, never a part.
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

struct ReplaceResult {
  bool written = false;
  std::string error;  // why not, in the system's words ("Permission denied")
};

// Writes bytes to a temporary file in path's folder and renames it over path. On any
// failure the temporary file is removed and an existing file at path is left as it was.
// A new file gets the usual permissions (0666 less the umask); a replaced one keeps its own.
// A pipe or device at path (/dev/stdout, a script's process substitution) is written into.
ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace kelvor
