// A canvas: an area the dialog paints through ui::Canvas; it reports the mouse.
#include <QMouseEvent>
#include <QPainter>

#include "gui/Binder.h"
#include "gui/controls/CanvasWidget.h"
#include "gui/ControlKit.h"
#include "gui/QtCanvas.h"
#include "gui/RenderSupport.h"

namespace gui {

// The widget keeps references to the binder and the control, so both must outlive it.
CanvasWidget::CanvasWidget(Binder& binder, ui::Control& c, QWidget* parent)
    : QWidget(parent), binder_(binder), control_(c) {
  // Every paint covers the whole widget, with either the kept image drawn at 0,0 at the widget's
  // size or a white fill, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CanvasWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The control learns the new size in logical pixels, the same size the canvas is later given to
  // paint in.
  control_.SetSizeFromView({width(), height()});
}

void CanvasWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (keepsPicture && control_.GetPainter()) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    const int dpi = logicalDpiX();
    // The kept image is sized in device pixels: a 200x100 widget at ratio 1.5 needs a 300x150
    // image, and a change of ratio or DPI alone also remakes it.
    const bool resized = kept_.size() != pixels || kept_.devicePixelRatio() != ratio || keptDpi_ != dpi;
    // The picture is replayed into the kept image only when it was remade or the control asked for
    // paints since the last replay; otherwise uncovering the widget just copies its pixels.
    if (resized || keptPaints_ != control_.PaintRequests()) {
      if (resized) {
        kept_ = QImage(pixels, QImage::Format_RGB32);
        kept_.setDevicePixelRatio(ratio);
        keptDpi_ = dpi;
        // Text widths measured on the old image no longer hold for the new one.
        layer_.Forget();
      }
      layer_.image = &kept_;
      QPainter onKept(&kept_);
      QtCanvas canvas(onKept, {width(), height()}, dpi, &layer_);
      // White is handed to the canvas as its blank colour before the painter runs, and FillBlank
      // is called once it has finished.
      canvas.SetBlank(Qt::white);
      control_.GetPainter()(canvas);
      canvas.FillBlank();
      keptPaints_ = control_.PaintRequests();
    }
    p.drawImage(0, 0, kept_);
    return;
  }
  // Without keepsPicture, no pixels or measurements are held, and each paint event replays the
  // picture straight onto the widget.
  kept_ = QImage();
  layer_.Forget();
  p.fillRect(rect(), Qt::white);
  if (control_.GetPainter()) {
    QtCanvas canvas(p, {width(), height()}, logicalDpiX());
    control_.GetPainter()(canvas);
  }
}

void CanvasWidget::mousePressEvent(QMouseEvent* e) {
  // Every button other than the right one, middle included, reports a plain MouseDown.
  Send(e->button() == Qt::RightButton ? ui::Event::RightMouseDown : ui::Event::MouseDown, e->position().toPoint());
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent* e) {
  // Only the left button reports a release; the right button has a down event but no up event.
  if (e->button() == Qt::LeftButton) Send(ui::Event::MouseUp, e->position().toPoint());
}

// Mouse tracking is off, so moves arrive only while a button is held.
void CanvasWidget::mouseMoveEvent(QMouseEvent* e) { Send(ui::Event::MouseMove, e->position().toPoint()); }

void CanvasWidget::Send(ui::Event ev, QPoint p) {
  ui::Notification n(control_.Id(), ev);
  n.point = {p.x(), p.y()};
  binder_.Dispatch(n);
}

void ApplyCanvas(ui::Control& c, QWidget* w) {
  auto* cw = dynamic_cast<CanvasWidget*>(w);
  // The repaint is asked for only when the control's paint request count moved past the count this
  // widget last saw.
  if (cw && cw->paints != c.PaintRequests()) {
    cw->paints = c.PaintRequests();
    cw->update();
  }
}

namespace {

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item& item) {
  auto* cw = new CanvasWidget(binder, c, binder.Body());
  // When the item gives no size, the minimum is 320 by 200 before Px scales it.
  cw->setMinimumSize(Px(item.width ? item.width : 320), Px(item.height ? item.height : 200));
  return cw;
}

void Apply(Binder&, ui::Control& c, QWidget* w) { ApplyCanvas(c, w); }

}  // namespace

const ControlKit kCanvasKit{Make, Apply, ControlKit::Fit::FillRow, false};

}  // namespace gui
