/*
 * Draws the two pictures in code rather than loading them: the program icon at any size and a
 * green tick. PictureFor picks between them by image number.
 */
#include "gui/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "gui/RenderSupport.h"

namespace gui {

namespace {

// The tick shown beside a finished step (the only picture the dialogs use).
QPixmap TickPixmap() {
  QPixmap pm(Px(16), Px(16));
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 140, 0), Px(2) + 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(Px(3), Px(8)), QPointF(Px(7), Px(12)), QPointF(Px(13), Px(4))}));
  return pm;
}

}  // namespace

QPixmap ProgramIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The icon is drawn on a 32-unit grid, so a size of 64 gives u = 2 and the 20 by 11 unit body
  // becomes 40 by 22 pixels.
  const double u = size / 32.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 90, 170));
  p.drawRoundedRect(QRectF(6 * u, 2 * u, 20 * u, 11 * u), 2 * u, 2 * u);
  p.setBrush(QColor(150, 150, 150));
  p.drawRect(QRectF(10 * u, 13 * u, 3 * u, 17 * u));
  p.drawRect(QRectF(19 * u, 13 * u, 3 * u, 17 * u));
  p.setBrush(QColor(40, 150, 230));
  QPainterPath drop;
  drop.moveTo(16 * u, 15 * u);
  drop.cubicTo(18 * u, 20 * u, 20 * u, 22 * u, 20 * u, 25 * u);
  // The arc runs clockwise from the circle's right point (20,25), where the curve ended, to its
  // left point (12,25), forming the drop's round bottom.
  drop.arcTo(QRectF(12 * u, 21 * u, 8 * u, 8 * u), 0, -180);
  drop.cubicTo(12 * u, 22 * u, 14 * u, 20 * u, 16 * u, 15 * u);
  p.drawPath(drop);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(static_cast<int>(8 * u));
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(6 * u, 2 * u, 20 * u, 11 * u), Qt::AlignCenter, QStringLiteral("K"));
  return pm;
}

// Image 128 gets the icon at Px(32); every other number gets the tick.
QPixmap PictureFor(int image) { return image == 128 ? ProgramIcon(Px(32)) : TickPixmap(); }

}  // namespace gui
