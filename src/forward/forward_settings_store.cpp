// QSettings INI for the forwarding settings.
#include "forward/forward_settings_store.h"

#include <QSettings>
#include <QStringList>

#include "platform/file_paths.h"

namespace kelvor::forward {

using sids::ForwardSettings;

// The file name is appended to platform::UserConfigFolder() with a slash, so the folder string is
// expected to come without a trailing separator.
QString DefaultSettingsPath() {
  return QString::fromStdString(platform::UserConfigFolder()) + QStringLiteral("/forwarding.ini");
}

sids::ForwardSettings LoadForwardSettings(const QString& path) {
  sids::ForwardSettings settings;
  QSettings file(path, QSettings::IniFormat);
  file.beginGroup("forwarding");
  // Each key falls back to the value a default-constructed ForwardSettings already holds, so a
  // missing file, group or key leaves that default as it was.
  settings.enabled = file.value("enabled", settings.enabled).toBool();
  settings.dryRun = file.value("dryRun", settings.dryRun).toBool();
  if (file.contains("urls")) {
    settings.urls.clear();
    for (const QString& url : file.value("urls").toStringList()) {
      if (!url.trimmed().isEmpty()) settings.urls.push_back(url.trimmed().toStdString());
    }
  }
  // The callsign has no fallback: a missing key gives an empty string.
  settings.callsign = file.value("callsign").toString().trimmed().toStdString();
  // ok reports whether the text parsed; an unparsable or missing value keeps the default, and a
  // NORAD id of 0 or less is ignored, e.g. "-5" keeps the default.
  bool ok = false;
  const double latitude = file.value("latitude").toDouble(&ok);
  if (ok) settings.latitude = latitude;
  const double longitude = file.value("longitude").toDouble(&ok);
  if (ok) settings.longitude = longitude;
  const int norad = file.value("noradId").toInt(&ok);
  if (ok && norad > 0) settings.noradId = norad;
  return settings;
}

bool SaveForwardSettings(const sids::ForwardSettings& settings, QString& error,
                         const QString& path) {
  QSettings file(path, QSettings::IniFormat);
  file.beginGroup("forwarding");
  file.setValue("enabled", settings.enabled);
  file.setValue("dryRun", settings.dryRun);
  QStringList urls;
  for (const std::string& url : settings.urls) urls << QString::fromStdString(url);
  file.setValue("urls", urls);
  file.setValue("callsign", QString::fromStdString(settings.callsign));
  file.setValue("latitude", settings.latitude);
  file.setValue("longitude", settings.longitude);
  file.setValue("noradId", settings.noradId);
  file.endGroup();
  // sync writes the file now, so status reflects this write before the function returns.
  file.sync();
  if (file.status() != QSettings::NoError) {
    error = path + QStringLiteral(" could not be written");
    return false;
  }
  return true;
}

}  // namespace kelvor::forward
