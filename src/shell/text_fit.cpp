// Measures a text against the room a line edit gives it, as the line edit itself does.
#include "shell/text_fit.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <cmath>

namespace kelvor::shell {
namespace {

// A line edit keeps this many pixels free on either side of its text.
constexpr int kLineEditMargin = 2;
constexpr double kSmallestPoints = 4.0;

}  // namespace

bool ShowsWhole(const QLineEdit& box, const QString& text, const QFont& font) {
  const QMargins margins = box.textMargins();
  const int room =
      box.contentsRect().width() - 2 * kLineEditMargin - margins.left() - margins.right();
  // The line edit scrolls once the text and one pixel for its cursor exceed the room.
  const double used = std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
  return used <= room;
}

QFont FittingFont(const QLineEdit& box, const QString& text, const QFont& regular,
                  const QFont& narrow) {
  if (ShowsWhole(box, text, regular)) return regular;
  QFont font = narrow;
  while (!ShowsWhole(box, text, font) && font.pointSizeF() - 0.25 >= kSmallestPoints) {
    font.setPointSizeF(font.pointSizeF() - 0.25);
  }
  return font;
}

}  // namespace kelvor::shell
