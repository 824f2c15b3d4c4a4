// Paints the frame itself instead of leaving it to the style: styles fill the inside with
// their own shade and put the border below the caption, where the layout has controls.
#include "shell/frame_box.h"

#include <QPainter>

namespace kelvor::shell {
namespace {

// The classic 3D edge: a shadow line with a highlight line one pixel right and below it.
constexpr QColor kShadow(160, 160, 160);
constexpr QColor kHighlight(255, 255, 255);
// The caption starts this far in from the left edge, with a gap in the border around it.
constexpr int kCaptionLeft = 8;
constexpr int kCaptionGap = 2;

}  // namespace

int FrameBox::TopEdge() const { return fontMetrics().height() / 2; }

void FrameBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const int top = TopEdge();
  const int right = width() - 1;
  const int bottom = height() - 1;
  const QString caption = title();
  const int captionWidth = caption.isEmpty() ? 0 : fontMetrics().horizontalAdvance(caption);
  const int gapLeft = kCaptionLeft - kCaptionGap;
  const int gapRight = kCaptionLeft + captionWidth + kCaptionGap;

  // Shadow and highlight rectangles, each with its top edge broken by the caption.
  auto edges = [&](const QColor& colour, int offset) {
    painter.setPen(colour);
    const int x0 = offset, y0 = top + offset;
    const int x1 = right - 1 + offset, y1 = bottom - 1 + offset;
    if (captionWidth == 0) {
      painter.drawLine(x0, y0, x1, y0);
    } else {
      painter.drawLine(x0, y0, gapLeft - 1, y0);
      painter.drawLine(gapRight, y0, x1, y0);
    }
    painter.drawLine(x0, y0, x0, y1);
    painter.drawLine(x0, y1, x1, y1);
    painter.drawLine(x1, y0, x1, y1);
  };
  edges(kShadow, 0);
  edges(kHighlight, 1);

  if (captionWidth > 0) {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(QRect(kCaptionLeft, 0, captionWidth, fontMetrics().height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
  }
}

}  // namespace kelvor::shell
