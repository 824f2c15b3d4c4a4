// The file-open dialog's answer in the form the batch load expects: one full path, or the
// folder and the chosen names separated by NULs, refused when it exceeds the name buffer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvor::platform {

// The dialog's answer in the form the file-open component gives it.
struct OpenDialogResult {
  static constexpr int kCancelled = 32755;
  static constexpr int kTooManyFiles = 20476;
  int error = 0;         // 0 when the user confirmed a selection
  std::string fileName;  // one full path, or the folder and the names separated by NULs
};

// Characters the dialog's name buffer holds.
inline constexpr std::size_t kOpenDialogNameBuffer = 2048;

// How many of the buffer's characters a returned name text takes: one per Unicode character
// of the text (paths are UTF-8 bytes here, so continuation bytes do not count), the NULs
// between folder and names included, plus the one NUL that ends the text.
std::size_t OpenDialogBufferChars(const std::string& fileName);

// The answer for the full paths the user chose (UTF-8 bytes, '/' as separator). No path
// means Cancel. One path is returned as it is; several become their common folder followed
// by each path relative to it, NUL between each two parts. A text that does not fit the
// buffer is refused with kTooManyFiles and no names.
OpenDialogResult FormatOpenDialogResult(const std::vector<std::string>& chosenPaths);

}  // namespace kelvor::platform
