// A conf.ini text and the settings it must give, one row of the tables that check the
// settings file's rules (from text, from disk, against hostile files).
#pragma once

#include <string>

namespace kelvor::testdata {

// Where snapshots go as long as conf.ini does not say.
inline constexpr const char* kDefaultImagePath = "/opt/kelvor1/";

struct SettingsCase {
  const char* name;
  std::string text;  // the file's bytes
  std::string imagePath;
  bool buttonVisible;  // whether "S" shows
};

}  // namespace kelvor::testdata
