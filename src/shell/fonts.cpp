// Font mapping shared by the main window and the Info window.
#include "shell/fonts.h"

#include <QFontInfo>

namespace kelvor::shell {

QFont SansFont(double points, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

QFont NarrowFont(double points) {
  for (const char* family : {"Liberation Sans Narrow", "DejaVu Sans Condensed"}) {
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    if (QFontInfo(font).family() == font.family()) return font;
  }
  QFont font = SansFont(points);
  font.setStretch(QFont::Condensed);
  return font;
}

}  // namespace kelvor::shell
