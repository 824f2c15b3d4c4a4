// Forwarding settings in the user's config folder (~/.config/kelvor1/forwarding.ini), kept
// apart from conf.ini, whose lines are upper-cased: a callsign or a URL must keep its case.
#pragma once

#include <QString>

#include "sids/sids.h"

namespace kelvor::forward {

QString DefaultSettingsPath();

// Missing keys keep ForwardSettings' defaults (off, SatNOGS DB's URL, nothing else set).
sids::ForwardSettings LoadForwardSettings(const QString& path = DefaultSettingsPath());

// False and error set when the file could not be written.
bool SaveForwardSettings(const sids::ForwardSettings& settings, QString& error,
                         const QString& path = DefaultSettingsPath());

}  // namespace kelvor::forward
