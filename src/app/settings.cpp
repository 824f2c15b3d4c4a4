// The settings file's line rules.
#include "app/settings.h"

#include <exception>
#include <fstream>
#include <iterator>

namespace kelvor::app {
namespace {

// Only the space character counts as a blank here: a tab beside a key keeps it from
// matching, which is how existing conf.ini files have always behaved.
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// ASCII letters only: the file is read as bytes, and changing bytes above 127 would break
// a UTF-8 path into something no file system holds.
std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

std::string DefaultImagePath(const std::string& programFolder) {
  if (!programFolder.empty() && programFolder.back() == '/') return programFolder;
  return programFolder + '/';
}

void ApplySettingsLine(std::string_view line, Settings& settings) {
  if (line.empty() || line.front() == '#') return;
  const std::string upper = UpperCase(line);
  const auto equals = upper.find('=');
  if (equals == std::string::npos) return;
  const std::string_view whole(upper);
  const std::string_view key = TrimBlanks(whole.substr(0, equals));
  const std::string_view value = TrimBlanks(whole.substr(equals + 1));
  if (key == "IMAGE_PATH") {
    settings.imagePath = std::string(value);
  } else if (key == "SCREENSHOT") {
    settings.snapshotButtonVisible = value == "YES";
  } else if (key == "PEER_TIMESTAMPS") {
    settings.peerTimestamps = value == "YES";
  }
}

void ApplySettingsText(std::string_view text, Settings& settings) {
  // Editors that save UTF-8 may put a byte-order mark first; left in place it would join
  // the first key, and that line would be ignored without a word.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // A CR alone ends a line too (old Mac editors, or a CR doubled by a conversion): kept
  // inside a line it would end up in ImagePath, naming a folder nobody can see.
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    ApplySettingsLine(text.substr(0, end), settings);
    if (end == std::string_view::npos) break;
    const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crLf ? 2 : 1));
  }
}

void ReadSettingsFile(const std::filesystem::path& file, Settings& settings) {
  std::string text;
  // A read that fails part-way (libstdc++ throws from the stream buffer, for instance when
  // conf.ini is a folder) leaves the settings as they were rather than half applied.
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return;
  } catch (const std::exception&) {
    return;
  }
  Settings read = settings;
  ApplySettingsText(text, read);
  settings = read;
}

void ReadSettings(const std::filesystem::path& programFolder, Settings& settings) {
  ReadSettingsFile(programFolder / kSettingsFileName, settings);
}

}  // namespace kelvor::app
