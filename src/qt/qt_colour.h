// The core's named colours as Qt paints them.
#pragma once

#include <QColor>

#include "platform/colours.h"

namespace kelvor::qt {

inline QColor ToQColor(platform::Rgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace kelvor::qt
