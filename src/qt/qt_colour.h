// The core's named colours as Qt paints them.
#pragma once

#include <QColor>

#include "platform/colours.h"

namespace kelvor {

inline QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace kelvor
