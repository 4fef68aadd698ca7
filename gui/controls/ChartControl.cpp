// A chart: a canvas in the place of another control (its list). The binder
// puts both into one cell of the same size (Binder::WithCharts); this kit
// makes the chart's widget there. It takes no room of its own: the control
// under it sizes the cell, and both keep it while hidden.
#include "gui/Binder.h"
#include "gui/controls/CanvasWidget.h"
#include "gui/ControlKit.h"

namespace gui {

namespace {

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item&) {
  auto* cw = new CanvasWidget(binder, c, binder.Body());
  // A chart replays a whole picture: uncovering it shows the kept pixels.
  cw->keepsPicture = true;
  QSizePolicy p(QSizePolicy::Ignored, QSizePolicy::Ignored);
  p.setRetainSizeWhenHidden(true);
  cw->setSizePolicy(p);
  return cw;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  ApplyCanvas(c, w);
  if (c.Visible()) w->raise();
}

}  // namespace

const ControlKit kChartKit{Make, Apply, ControlKit::Fit::FillRow, false};

}  // namespace gui
