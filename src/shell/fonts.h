// The fonts the windows were laid out for, mapped to fonts a Linux desktop has.
#pragma once

#include <QFont>

namespace kelvor::shell {

// The windows' ordinary text (labels, value boxes, captions) in points.
inline constexpr double kSmallFontPoints = 8.25;

// "MS Sans Serif" and "Arial": Liberation Sans, Arial's metric twin. The layout's label
// widths were made for those narrow faces; the wider DejaVu Sans, Debian's default, cuts
// the reception time and long position texts. Any sans-serif face where it is missing.
QFont SansFont(double points, bool bold = false);

// "Arial Narrow": Liberation Sans Narrow has its widths; without it a condensed face.
QFont NarrowFont(double points);

}  // namespace kelvor::shell
