// Whether a one-line text box shows a text whole, and the font that makes a text fit a box
// whose place the layout fixes.
#pragma once

#include <QFont>
#include <QString>

class QLineEdit;

namespace kelvor::shell {

// True when `box` shows all of `text` in `font` without scrolling it.
bool ShowsWhole(const QLineEdit& box, const QString& text, const QFont& font);

// `regular` when the text fits in it; otherwise `narrow`, made smaller in quarter points
// until the text fits (or 4 points are reached). With `narrow` the same as `regular` the
// text keeps its face and only its size changes.
QFont FittingFont(const QLineEdit& box, const QString& text, const QFont& regular,
                  const QFont& narrow);

}  // namespace kelvor::shell
