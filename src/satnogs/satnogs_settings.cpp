// The token's file and settings; the settings are private to their owner.
#include "satnogs/satnogs_settings.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "net/private_file.h"
#include "platform/file_paths.h"

namespace kelvor::satnogs {

using net::kPrivateFile;

namespace {

// A token is 40 characters; a file far longer than one is not a token file.
constexpr std::size_t kLongestTokenLine = 4096;

}  // namespace

QString DefaultSettingsPath() {
  return QString::fromStdString(platform::UserConfigFolder()) + QStringLiteral("/satnogs.ini");
}

// A missing file or key leaves the defaults: an empty token and URL, and norad 0. norad is kept
// only when it reads as a positive integer, so "abc" or "-5" give 0.
Settings LoadSettings(const QString& path) {
  Settings settings;
  QSettings file(path, QSettings::IniFormat);
  file.beginGroup("satnogs");
  settings.token = file.value("token").toString().trimmed().toStdString();
  bool ok = false;
  const int norad = file.value("norad").toInt(&ok);
  if (ok && norad > 0) settings.norad = norad;
  settings.url = file.value("url").toString().trimmed().toStdString();
  return settings;
}

bool SaveSettings(const Settings& settings, QString& error, const QString& path) {
  // A folder that cannot be made shows up as the open below failing, with its error text.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSettings replaces the file keeping its mode: made private first, the token is never
  // readable by others, not even for a moment.
  {
    QFile file(path);
    // ReadWrite creates a missing file with the private mode from the start. setPermissions
    // narrows an existing file whose mode was wider before any token is written into it.
    if (!file.open(QIODevice::ReadWrite, net::kPrivateFile) ||
        !file.setPermissions(net::kPrivateFile)) {
      error = path + QStringLiteral(" could not be written: ") + file.errorString();
      return false;
    }
  }
  QSettings file(path, QSettings::IniFormat);
  file.beginGroup("satnogs");
  file.setValue("token", QString::fromStdString(settings.token));
  file.setValue("norad", settings.norad);
  file.setValue("url", QString::fromStdString(settings.url));
  file.endGroup();
  file.sync();
  // The write errors that sync reports and a failure to set the mode again both give false.
  if (file.status() != QSettings::NoError || !QFile::setPermissions(path, net::kPrivateFile)) {
    error = path + QStringLiteral(" could not be written");
    return false;
  }
  return true;
}

std::optional<std::string> ReadTokenFile(const std::string& path, std::string& error,
                                         std::string& warning) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "the token file " + path + " could not be read: " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  // Only a regular file is judged by its mode, so a pipe or a device gives no warning. A stat that
  // fails is passed over silently, because the open already succeeded.
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    warning =
        "the token file " + path + " may be read by other users (mode " + mode + "); chmod 600 it";
  }
  std::string line;
  char c = 0;
  while (line.size() <= kLongestTokenLine && in.get(c) && c != '\n') line += c;
  const std::size_t first = line.find_first_not_of(" \t\r");
  const std::size_t last = line.find_last_not_of(" \t\r");
  // An empty file, a blank first line or an overlong one is refused. A 5000-character line stops
  // at 4097 characters and is refused; a 4096-character line is taken.
  if (first == std::string::npos || line.size() > kLongestTokenLine) {
    error = "the token file " + path + " holds no token on its first line";
    return std::nullopt;
  }
  // Spaces, tabs and a trailing CR are trimmed, so a file saved with CRLF line ends gives the same
  // token.
  return line.substr(first, last - first + 1);
}

}  // namespace kelvor::satnogs
