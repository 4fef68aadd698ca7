// Helpers of the widget tests: a screenshot for a look at a window, and a
// check that a window's controls lie inside it without overlapping.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <string>

#include "gui/Renderer.h"

namespace gui::test {

inline void SaveShot(QWidget& w, const std::string& name) {
  QDir().mkpath(QStringLiteral(KAVRA_SHOT_DIR));
  QApplication::processEvents();
  w.grab().save(QStringLiteral(KAVRA_SHOT_DIR "/") + QString::fromStdString(name) + QStringLiteral(".png"));
}

// Every visible control of every binder of the window lies inside the window,
// has a usable size, and no two overlap (unless one contains the other, as a
// group box its controls).
inline void ExpectTidy(QWidget& window, int minWidth = 8, int minHeight = 8) {
  QApplication::processEvents();
  std::vector<std::pair<int, QRect>> rects;
  const QRect inside = window.rect();
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    const QVariant id = w->property("controlId");
    if (!id.isValid()) continue;
    QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
    EXPECT_TRUE(inside.contains(r)) << "control " << id.toInt() << " leaves the window";
    EXPECT_GE(r.width(), minWidth) << "control " << id.toInt();
    EXPECT_GE(r.height(), minHeight) << "control " << id.toInt();
    rects.emplace_back(id.toInt(), r);
  }
  for (size_t i = 0; i < rects.size(); ++i) {
    for (size_t j = i + 1; j < rects.size(); ++j) {
      const QRect& a = rects[i].second;
      const QRect& b = rects[j].second;
      if (a.contains(b) || b.contains(a)) continue;
      EXPECT_FALSE(a.intersects(b)) << "controls " << rects[i].first << " and " << rects[j].first << " overlap";
    }
  }
}

}  // namespace gui::test
