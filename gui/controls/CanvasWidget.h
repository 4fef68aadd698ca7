// The widget of a canvas or a chart: paints through ui::Canvas, reports its
// size to the control and the mouse to the dialog.
#pragma once

#include <QImage>
#include <QWidget>

#include "gui/QtCanvas.h"
#include "ui/Controls.h"

namespace gui {

class Binder;

class CanvasWidget : public QWidget {
 public:
  CanvasWidget(Binder& binder, ui::Control& c, QWidget* parent);
  // Paint requests of the control shown so far.
  uint64_t paints = 0;
  // Keeps what the control painted and shows it again until the control
  // asks for a new paint or the size changes (a chart: uncovering the window
  // costs a copy of its pixels, not a new replay of its picture).
  bool keepsPicture = false;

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
  QImage kept_;
  int keptDpi_ = 0;
  uint64_t keptPaints_ = 0;
  // The layer of the picture and the text widths measured on kept_.
  KeptLayer layer_;
};

// Repaints the widget when the control asked for it.
void ApplyCanvas(ui::Control& c, QWidget* w);

}  // namespace gui
