// The widget of a canvas or a chart: paints through ui::Canvas, reports its
// size to the control and the mouse to the dialog.
#pragma once

#include <QWidget>

#include "ui/Controls.h"

namespace gui {

class Binder;

class CanvasWidget : public QWidget {
 public:
  CanvasWidget(Binder& binder, ui::Control& c, QWidget* parent);
  // Paint requests of the control shown so far.
  uint64_t paints = 0;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void Send(ui::Event ev, QPoint p);
  Binder& binder_;
  ui::Control& control_;
};

// Repaints the widget when the control asked for it.
void ApplyCanvas(ui::Control& c, QWidget* w);

}  // namespace gui
