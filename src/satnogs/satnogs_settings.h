// Where the SatNOGS DB token lives: a file the user names, or satnogs.ini in the user's
// config folder, which only its owner may read, as the import dialog writes it.
#pragma once

#include <QString>
#include <optional>
#include <string>

namespace kelvor::satnogs {

// ~/.config/kelvor1/satnogs.ini (XDG_CONFIG_HOME when set).
QString DefaultSettingsPath();

struct Settings {
  std::string token;
  int norad = 0;    // the satellite imported last; 0: none
  std::string url;  // empty: the default API
};

Settings LoadSettings(const QString& path = DefaultSettingsPath());
// Written with mode 0600 from the first byte on; false, with error set, when it failed.
bool SaveSettings(const Settings& settings, QString& error,
                  const QString& path = DefaultSettingsPath());

// The token a file holds: its first line, without the blanks around it, read no further
// than a token could reach (a device without end is no token file). Nothing, with error
// set, when the file cannot be read or holds no token. warning is set when others than
// its owner may read it; the token is still used.
std::optional<std::string> ReadTokenFile(const std::string& path, std::string& error,
                                         std::string& warning);

}  // namespace kelvor::satnogs
