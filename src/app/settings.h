// The optional settings file beside the program: where snapshots go, whether the snapshot
// button shows and whether peer timestamps count. Read once at start-up; never written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvor::app {

inline constexpr const char* kSettingsFileName = "conf.ini";

// What the settings file may change. The caller fills in the defaults first; a key the
// file does not set keeps them.
struct Settings {
  std::string imagePath;
  bool snapshotButtonVisible = true;
  // PEER_TIMESTAMPS = YES: a 9-byte frame of type 9 (a peer's reception time in
  // milliseconds) sets the reception time, as gr-satellites records it.
  bool peerTimestamps = false;
};

// The default ImagePath: the program's folder with a trailing separator, so that a
// snapshot's file name can be appended directly.
std::string DefaultImagePath(const std::string& programFolder);

// Applies one line (without its line end). Lines are upper-cased as a whole before they
// are split, so keys, "YES" and the path all end up in capitals.
void ApplySettingsLine(std::string_view line, Settings& settings);

// Applies every line of a whole file's text in order; CR LF, LF, a CR alone and a last
// line without an ending are all accepted, and a UTF-8 byte-order mark is skipped.
void ApplySettingsText(std::string_view text, Settings& settings);

// Reads the file and applies it. A file that is missing or cannot be read changes nothing
// and is not reported: the settings file is optional.
void ReadSettingsFile(const std::filesystem::path& file, Settings& settings);

// Reads "conf.ini" in the program's folder.
void ReadSettings(const std::filesystem::path& programFolder, Settings& settings);

}  // namespace kelvor::app
