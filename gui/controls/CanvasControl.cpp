// A canvas: an area the dialog paints through ui::Canvas; it reports the mouse.
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "Binder.h"
#include "ControlKit.h"
#include "QtCanvas.h"
#include "RenderSupport.h"

namespace gui {

namespace {

class CanvasWidget : public QWidget {
 public:
  CanvasWidget(Binder& binder, ui::Control& c) : QWidget(binder.Body()), binder_(binder), control_(c) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  // Paint requests of the control shown so far.
  uint64_t paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (control_.GetPainter()) {
      QtCanvas canvas(p, {width(), height()}, logicalDpiX());
      control_.GetPainter()(canvas);
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    Send(e->button() == Qt::RightButton ? ui::Event::RightMouseDown : ui::Event::MouseDown, e->position().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Send(ui::Event::MouseUp, e->position().toPoint());
  }
  void mouseMoveEvent(QMouseEvent* e) override { Send(ui::Event::MouseMove, e->position().toPoint()); }

 private:
  void Send(ui::Event ev, QPoint p) {
    ui::Notification n(control_.Id(), ev);
    n.point = {p.x(), p.y()};
    binder_.Dispatch(n);
  }
  Binder& binder_;
  ui::Control& control_;
};

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item& item) {
  auto* cw = new CanvasWidget(binder, c);
  cw->setMinimumSize(Px(item.width ? item.width : 320), Px(item.height ? item.height : 200));
  return cw;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  auto* cw = dynamic_cast<CanvasWidget*>(w);
  if (cw && cw->paints != c.PaintRequests()) {
    cw->paints = c.PaintRequests();
    cw->update();
  }
}

}  // namespace

const ControlKit kCanvasKit{Make, Apply, ControlKit::Fit::FillRow, false};

}  // namespace gui
