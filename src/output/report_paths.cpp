// The report naming rule.
#include "output/report_paths.h"

namespace kelvor::output {

std::string ReportPath(const std::string& inputFile, std::string_view extension) {
#ifdef _WIN32
  constexpr std::string_view kFolderSeparators = "/\\";
#else
  constexpr std::string_view kFolderSeparators = "/";
#endif
  const std::size_t lastSeparator = inputFile.find_last_of(kFolderSeparators);
  const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
  // Searching for the dot from nameStart leaves dots in folders alone, so a.b/pass.17.kss gives
  // a.b/pass plus the extension; with no dot, npos makes substr keep the whole path.
  const std::size_t dot = inputFile.find('.', nameStart);
  std::string path = inputFile.substr(0, dot);
  path += extension;
  return path;
}

}  // namespace kelvor::output
