// Draws the satellite over the Earth's limb with Qt's painter: space, fixed stars, the
// atmosphere's glow, the cube with its solar wings and antennas.
#include "shell/satellite_picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace kelvor::shell {

// Painted anew at each call, with no randomness, so every call gives the same image.
QPixmap SatellitePicture() {
  constexpr int kWidth = 299, kHeight = 170;
  QPixmap picture(kWidth, kHeight);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient space(0, 0, 0, kHeight);
  space.setColorAt(0.0, QColor(2, 4, 20));
  space.setColorAt(1.0, QColor(10, 24, 60));
  p.fillRect(picture.rect(), space);

  // Stars from a fixed sequence, so the picture is the same at every showing.
  unsigned seed = 1749u;
  // Each step is a linear congruential update on an unsigned value, which wraps modulo 2^32
  // without undefined behaviour. Dropping the lowest bits with the shift leaves the better-mixed
  // upper bits.
  for (int i = 0; i < 70; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int x = static_cast<int>((seed >> 8) % kWidth);
    seed = seed * 1103515245u + 12345u;
    // y stays below 120 (kHeight - 50), above the Earth's top edge at 128.
    const int y = static_cast<int>((seed >> 8) % (kHeight - 50));
    // The brightness comes from the same draw as y and ranges from 150 to 249.
    const int shade = 150 + static_cast<int>((seed >> 4) % 100);
    p.setPen(QColor(shade, shade, shade));
    p.drawPoint(x, y);
  }

  // The Earth's limb along the bottom, with a thin band of atmosphere.
  const QRectF earth(-120, 128, kWidth + 240, 420);
  // The gradient is transparent out to 0.93 of its radius, peaks at 0.97 and fades by the edge.
  QRadialGradient glow(earth.center(), earth.width() / 2 + 10);
  glow.setColorAt(0.93, QColor(90, 160, 255, 0));
  glow.setColorAt(0.97, QColor(120, 190, 255, 200));
  glow.setColorAt(1.0, QColor(120, 190, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  // The glow's ellipse reaches 12 pixels beyond the Earth on every side; the sea drawn over it
  // leaves only the outer band showing.
  p.drawEllipse(earth.adjusted(-12, -12, 12, 12));
  QLinearGradient sea(0, 128, 0, kHeight);
  sea.setColorAt(0.0, QColor(40, 110, 200));
  sea.setColorAt(1.0, QColor(10, 40, 110));
  p.setBrush(sea);
  p.drawEllipse(earth);
  p.setBrush(QColor(60, 130, 70));
  p.drawEllipse(QRectF(40, 140, 70, 18));
  p.drawEllipse(QRectF(170, 150, 90, 14));

  // The satellite: a small cube with its solar wings spread and a whip antenna.
  const QPointF centre(150, 72);
  auto solarPanel = [&p](const QRectF& panel) {
    p.setPen(QPen(QColor(170, 170, 180), 1));
    p.setBrush(QColor(25, 40, 110));
    p.drawRect(panel);
    p.setPen(QPen(QColor(70, 90, 170), 0.6));
    // For a panel 66 wide, dividers fall at 16.5, 33 and 49.5 from the left. The next, at 66, is
    // not below right - 1, so none doubles the border.
    for (double x = panel.left() + panel.width() / 4; x < panel.right() - 1;
         x += panel.width() / 4) {
      p.drawLine(QPointF(x, panel.top()), QPointF(x, panel.bottom()));
    }
    p.drawLine(QPointF(panel.left(), panel.center().y()),
               QPointF(panel.right(), panel.center().y()));
  };
  p.setPen(QPen(QColor(190, 190, 190), 1.5));
  // The boom is drawn first and runs from -95 to 95. The panels, covering -92 to -26 and 26 to 92,
  // hide all of it except 3 pixels at each end and the stretch behind the body.
  p.drawLine(QPointF(centre.x() - 95, centre.y()), QPointF(centre.x() + 95, centre.y()));
  solarPanel(QRectF(centre.x() - 92, centre.y() - 12, 66, 24));
  solarPanel(QRectF(centre.x() + 26, centre.y() - 12, 66, 24));

  QPainterPath top;
  top.moveTo(centre + QPointF(-20, -18));
  top.lineTo(centre + QPointF(-8, -28));
  top.lineTo(centre + QPointF(28, -28));
  top.lineTo(centre + QPointF(16, -18));
  top.closeSubpath();
  QPainterPath side;
  side.moveTo(centre + QPointF(16, -18));
  side.lineTo(centre + QPointF(28, -28));
  side.lineTo(centre + QPointF(28, 10));
  side.lineTo(centre + QPointF(16, 20));
  side.closeSubpath();
  p.setPen(QPen(QColor(90, 90, 95), 1));
  p.setBrush(QColor(200, 200, 205));
  // The top and side faces are drawn before the front, so the front's outline covers their shared
  // edges.
  p.drawPath(top);
  p.setBrush(QColor(120, 120, 130));
  p.drawPath(side);
  const QRectF front(centre.x() - 20, centre.y() - 18, 36, 38);
  p.setBrush(QColor(30, 45, 120));
  p.drawRect(front);
  p.setPen(QPen(QColor(200, 200, 205), 2));
  // Without a brush, the second rectangle draws only the light 2-pixel outline and leaves the
  // fill.
  p.setBrush(Qt::NoBrush);
  p.drawRect(front);
  p.setPen(QPen(QColor(230, 230, 230), 1));
  p.drawLine(centre + QPointF(-20, 20), centre + QPointF(-40, 52));
  p.drawLine(centre + QPointF(22, -24), centre + QPointF(40, -58));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 90, 60));
  p.drawEllipse(centre + QPointF(-2, 1), 2.0, 2.0);
  // Painting ends before the pixmap is returned.
  p.end();
  return picture;
}

}  // namespace kelvor::shell
