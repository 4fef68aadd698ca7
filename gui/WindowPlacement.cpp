// Where a modeless window (or a question) opens: over its owner or beside
// it, within the screen.
#include <algorithm>

#include "gui/QtHost.h"

namespace gui {

QPoint PlaceModeless(const QRect& owner, const QSize& size, const QRect& screen, bool beside) {
  constexpr int kGap = 8;
  const QRect area = screen.isValid() ? screen : QRect(QPoint(0, 0), size);
  // Within the area where it fits; the top-left corner always on screen.
  const auto keepIn = [&](QPoint p) {
    p.setX(std::max(area.left(), std::min(p.x(), area.right() + 1 - size.width())));
    p.setY(std::max(area.top(), std::min(p.y(), area.bottom() + 1 - size.height())));
    return p;
  };
  if (!owner.isValid() || owner.isEmpty()) return keepIn(area.center() - QPoint(size.width() / 2, size.height() / 2));
  if (beside) {
    const QRect tries[] = {
        QRect(QPoint(owner.right() + 1 + kGap, owner.top()), size),
        QRect(QPoint(owner.left() - kGap - size.width(), owner.top()), size),
        QRect(QPoint(owner.left(), owner.bottom() + 1 + kGap), size),
        QRect(QPoint(owner.left(), owner.top() - kGap - size.height()), size),
    };
    for (const QRect& t : tries) {
      // Slid along the owner's edge into the screen, it still must not cover the owner.
      const QRect moved(keepIn(t.topLeft()), size);
      if (area.contains(moved) && !moved.intersects(owner)) return moved.topLeft();
    }
    // No room beside it: the right-hand side, as far out as the screen allows.
    return keepIn(tries[0].topLeft());
  }
  return keepIn(owner.center() - QPoint(size.width() / 2, size.height() / 2));
}

}  // namespace gui
