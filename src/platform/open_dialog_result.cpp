// Shapes a dialog selection into the single-path or folder-and-names text.
#include "platform/open_dialog_result.h"

#include <algorithm>

#include "platform/file_paths.h"

namespace kelvor::platform {

namespace {

// The longest folder that holds every path; a dialog normally returns names of one folder,
// but nothing stops a caller from handing in paths of sibling folders.
std::string CommonFolder(const std::vector<std::string>& paths) {
  std::string folder = FolderOf(paths.front());
  for (const std::string& path : paths) {
    while (!folder.empty() && folder != "/" &&
           !(path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
             path[folder.size()] == '/')) {
      folder = FolderOf(folder);
    }
  }
  return folder;
}

}  // namespace

std::size_t OpenDialogBufferChars(const std::string& fileName) {
  const auto continuation = std::count_if(fileName.begin(), fileName.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
  });
  return fileName.size() - static_cast<std::size_t>(continuation) + 1;
}

OpenDialogResult FormatOpenDialogResult(const std::vector<std::string>& chosenPaths) {
  OpenDialogResult result;
  if (chosenPaths.empty()) {
    result.error = OpenDialogResult::kCancelled;
    return result;
  }
  if (chosenPaths.size() == 1) {
    result.fileName = chosenPaths.front();
  } else {
    const std::string folder = CommonFolder(chosenPaths);
    const std::size_t skip = folder.empty() ? 0 : folder == "/" ? 1 : folder.size() + 1;
    result.fileName = folder;
    for (const std::string& path : chosenPaths) {
      result.fileName.push_back('\0');
      result.fileName.append(path, std::min(skip, path.size()));
    }
  }
  if (OpenDialogBufferChars(result.fileName) > kOpenDialogNameBuffer) {
    result.error = OpenDialogResult::kTooManyFiles;
    result.fileName.clear();
  }
  return result;
}

}  // namespace kelvor::platform
