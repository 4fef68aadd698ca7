// Report lists and tree lists: a table view over the list's rows whose
// selection and clicks become list notifications.
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

#include "gui/Binder.h"
#include "gui/CellDelegate.h"
#include "gui/ControlKit.h"
#include "gui/ListModel.h"
#include "gui/RenderSupport.h"
#include "gui/TreeDelegate.h"

namespace gui {

namespace {

using ui::ControlKind;

// The list's vertical scroll bar. Rows coming at the end of a list that
// follows them change the bar's range and position for each batch: the bar
// repaints only where its handle was painted and is now, and its arrows when
// one of them comes to or leaves its end, not the whole bar. A whole repaint
// of a tall bar costs many times a row's painting.
class ListScrollBar : public QScrollBar {
 public:
  explicit ListScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    // Its background filled by itself, in the window's colour as its
    // container's: a moved handle repaints the bar alone, not the container.
    setAutoFillBackground(true);
  }

 protected:
  void sliderChange(SliderChange change) override {
    if (change == SliderOrientationChange || !isVisible() || painted_.isEmpty()) {
      QScrollBar::sliderChange(change);
      return;
    }
    const QRect handle = Part(QStyle::SC_ScrollBarSlider);
    if (handle.isEmpty()) {
      QScrollBar::sliderChange(change);
      return;
    }
    QRegion dirty = QRegion(painted_).united(handle);
    if ((value() <= minimum()) != paintedAtMin_) dirty += Part(QStyle::SC_ScrollBarSubLine);
    if ((value() >= maximum()) != paintedAtMax_) dirty += Part(QStyle::SC_ScrollBarAddLine);
    update(dirty);
  }
  void paintEvent(QPaintEvent* e) override {
    if (!PaintHandleOverGround(*e)) QScrollBar::paintEvent(e);
    painted_ = Part(QStyle::SC_ScrollBarSlider);
    paintedAtMin_ = value() <= minimum();
    paintedAtMax_ = value() >= maximum();
  }
  void resizeEvent(QResizeEvent* e) override {
    painted_ = QRect();
    QScrollBar::resizeEvent(e);
  }
  void hideEvent(QHideEvent* e) override {
    painted_ = QRect();
    QScrollBar::hideEvent(e);
  }

 private:
  QRect Part(QStyle::SubControl part) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
  }

  // The bar as the style paints it, in two layers: the groove, painted once
  // and kept while the bar's size, state and palette and its ends stay, then
  // the handle and the arrows over it. The style fills and frames the
  // whole groove whatever part of the bar is repainted, and has the fills of
  // so tall a shape shared out among the paint threads: a moving handle
  // cost a whole bar's painting. Only under Fusion (whose bar is painted in
  // that order: groove, handle, arrows) and while the mouse is
  // neither over nor pressing the bar (then the style marks the part under it).
  bool PaintHandleOverGround(const QPaintEvent& e) {
    if (isSliderDown() || underMouse() || style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
      return false;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const bool atMin = value() <= minimum(), atMax = value() >= maximum();
    const qreal ratio = devicePixelRatio();
    const Ground key{style(), size(), static_cast<int>(opt.state), opt.palette.cacheKey(), atMin, atMax, ratio};
    if (!(key == groundKey_) || ground_.isNull()) {
      ground_ = QPixmap(size() * ratio);
      ground_.setDevicePixelRatio(ratio);
      ground_.fill(Qt::transparent);
      QPainter gp(&ground_);
      QStyleOptionSlider groove = opt;
      groove.subControls = QStyle::SubControls(QStyle::SC_All) & ~kOver;
      style()->drawComplexControl(QStyle::CC_ScrollBar, &groove, &gp, this);
      groundKey_ = key;
    }
    QPainter p(this);
    const QRect r = e.rect();
    p.drawPixmap(r, ground_, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
    opt.subControls = kOver;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
    return true;
  }
  // What is painted over the groove: the handle, then the arrows (the ends of
  // the handle and of the arrows' frames share a line).
  static constexpr QStyle::SubControls kOver{QStyle::SC_ScrollBarSlider | QStyle::SC_ScrollBarAddLine |
                                            QStyle::SC_ScrollBarSubLine | QStyle::SC_ScrollBarFirst |
                                            QStyle::SC_ScrollBarLast};
  struct Ground {
    const QStyle* style = nullptr;
    QSize size;
    int state = 0;
    qint64 palette = 0;
    bool atMin = false, atMax = false;
    qreal ratio = 0;
    bool operator==(const Ground& o) const {
      return style == o.style && size == o.size && state == o.state && palette == o.palette && atMin == o.atMin && atMax == o.atMax &&
             ratio == o.ratio;
    }
  };
  Ground groundKey_;
  QPixmap ground_;

  QRect painted_;  // the handle as last painted (empty: the next change repaints the whole bar)
  bool paintedAtMin_ = false, paintedAtMax_ = false;
};

class ListView : public QTableView {
 public:
  ListView(ui::Control& c, QWidget* parent) : QTableView(parent), control_(c), model_(c.List()) {
    setModel(&model_);
    setVerticalScrollBar(new ListScrollBar(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + Px(6));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    // The last column takes what is left, so no empty strip stays beside it.
    horizontalHeader()->setStretchLastSection(true);
    setEditTriggers(NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(ScrollPerPixel);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setItemDelegate(new CellDelegate(c.List(), this));
    if (c.Kind() == ControlKind::TreeList) setItemDelegateForColumn(0, new TreeDelegate(c.List(), this));
  }
  ListModel& Model() { return model_; }
  ui::ReportList& List() { return control_.List(); }

  // The size the list asks for: its columns (known once the dialog has
  // made them, usually when it opens) and some rows.
  QSize hint;
  int fixedWidth = 0, fixedHeight = 0, lines = 8;
  // The list's revision shown, and the column count whose widths are set.
  uint64_t revision = ~0ull;
  int widthsSet = -1;
  // The list's reshape count and rows deleted at its top when the view last
  // read it whole or followed it.
  uint64_t reshapesSeen = ~0ull, deletedSeen = 0;

  // The scroll range after rows came, without laying out the rows again.
  // Rows have one height: while the scroll bar shows, the range follows from
  // the row count alone, as the table's own layout would set it. Its layout
  // also places the scroll bar again, which repaints all of it.
  void UpdateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int rows = model_.rowCount(), height = verticalHeader()->defaultSectionSize();
    const int inView = height > 0 ? std::max(1, viewport()->height() / height) : 0;
    if (verticalScrollMode() == ScrollPerItem && inView > 0 && bar->isVisible() && rows > inView &&
        rows - inView >= bar->maximum() && verticalHeader()->hiddenSectionCount() == 0 &&
        verticalHeader()->count() == rows) {
      // The bar stays shown and its range only grows (the position is kept):
      // nobody need hear of it. The scroll area would place both scroll bars
      // again on hearing it, and repaint them whole.
      const QSignalBlocker quiet(bar);
      bar->setRange(0, rows - inView);
      bar->setPageStep(inView);
    } else {
      updateGeometries();
    }
    rangeFollowed = true;
  }
  // The scroll range already follows the rows (the layout need not set it again).
  bool rangeFollowed = false;
  // Rows from this one on came at the end since the view was last laid out,
  // and no other row moved (-1: none); wholeDue: the next layout is a whole one.
  int appendedFrom = -1;
  bool wholeDue = true;

  // A row count change lays out and paints the whole view. When rows only
  // came at the end, the scroll range follows and only the new rows are
  // painted: the rows already shown are neither laid out nor drawn again.
  void doItemsLayout() override {
    if (wholeDue || appendedFrom < 0) {
      wholeDue = false;
      appendedFrom = -1;
      rangeFollowed = false;
      QTableView::doItemsLayout();
      return;
    }
    const int from = appendedFrom;
    appendedFrom = -1;
    if (!rangeFollowed) UpdateScrollRange();
    rangeFollowed = false;
    const int y = std::max(0, rowViewportPosition(from));
    if (y < viewport()->height()) viewport()->update(QRect(0, y, viewport()->width(), viewport()->height() - y));
  }

  QSize sizeHint() const override { return hint.isValid() ? hint : QTableView::sizeHint(); }
  void UpdateHint() {
    int width = fixedWidth;
    if (!width) {
      width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
      for (const auto& col : control_.List().Columns()) width += ColumnWidth(*this, col);
      width = std::max(width, Px(200));
    }
    const int height = fixedHeight ? fixedHeight
                                   : horizontalHeader()->sizeHint().height() +
                                         lines * verticalHeader()->defaultSectionSize() + 2 * frameWidth();
    if (hint != QSize(width, height)) {
      hint = QSize(width, height);
      updateGeometry();
    }
  }

  // Hit test in the notification's terms: row, column, x within the row,
  // and whether the point lies on the row's image.
  ui::Notification HitTest(QPoint pos, ui::Event ev) const {
    ui::Notification n(control_.Id(), ev);
    QModelIndex idx = indexAt(pos);
    n.row = idx.isValid() ? idx.row() : -1;
    n.column = idx.isValid() ? idx.column() : -1;
    const int x0 = columnViewportPosition(0);
    n.point = {pos.x() - x0, pos.y()};
    if (n.row >= 0 && n.column == 0 && control_.List().GetItemImage(n.row) >= 0 &&
        control_.List().Images() != ui::ImageSet::None) {
      n.onImage = TreeDelegate::OnImage(n.point.x, control_.List().GetItemIndent(n.row));
    }
    return n;
  }

  // The rows selected in the view, and its current row, into the list.
  void TakeSelection() {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    List().SetSelectionFromView(rows, currentIndex().isValid() ? currentIndex().row() : -1);
  }

 protected:
  // A cell too narrow for its text shows the whole text as a tooltip.
  bool viewportEvent(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      auto* h = static_cast<QHelpEvent*>(e);
      const QModelIndex idx = indexAt(h->pos());
      const QString text = idx.isValid() ? idx.data().toString() : QString();
      if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) + Px(8) > visualRect(idx).width())
        QToolTip::showText(h->globalPos(), text, viewport(), visualRect(idx));
      else
        QToolTip::hideText();
      return true;
    }
    return QTableView::viewportEvent(e);
  }

 private:
  ui::Control& control_;
  ListModel model_;
};

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item& item) {
  auto* v = new ListView(c, binder.Body());
  const int id = c.Id();
  const unsigned st = c.List().Style();
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(st & ui::style::MultiSelect ? QAbstractItemView::ExtendedSelection
                                                  : QAbstractItemView::SingleSelection);
  if (st & ui::style::NoHeader) v->horizontalHeader()->hide();
  // A list's width was chosen to hold its columns in the classic font: it
  // grows with them.
  v->fixedWidth = item.width ? static_cast<int>(item.width * ColumnScale(*v) + 0.5) : 0;
  v->lines = item.lines ? item.lines : 8;
  v->fixedHeight = item.height ? Px(item.height) : 0;
  v->UpdateHint();
  v->setMinimumSize(std::min(v->hint.width(), Px(160)), std::min(v->hint.height(), Px(80)));
  v->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  QObject::connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, binder.Guard(), [&binder, v, id] {
    if (binder.Applying()) return;
    v->TakeSelection();
    // The view is still inside its own selection handling: the handler's
    // changes reach the widgets at the next turn of the event loop.
    binder.Dlg().Dispatch({id, ui::Event::ListSelChange});
  });
  QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, binder.Guard(), [&binder, v] {
    if (binder.Applying()) return;
    v->TakeSelection();
  });
  QObject* guard = binder.Guard();
  // A header click sorts, in a list whose dialog handles it.
  if (binder.Dlg().Handles(id, ui::Event::ListHeaderClick)) {
    v->horizontalHeader()->setSectionsClickable(true);
    QObject::connect(v->horizontalHeader(), &QHeaderView::sectionClicked, guard, [&binder, id, guard](int column) {
      QTimer::singleShot(0, guard, [&binder, id, column] { binder.Dispatch({id, ui::Event::ListHeaderClick, -1, column}); });
    });
  }
  v->viewport()->installEventFilter(new Relay(v, [&binder, v, guard](QObject*, QEvent* e) {
    if (e->type() != QEvent::MouseButtonRelease && e->type() != QEvent::MouseButtonDblClick) return false;
    auto* m = static_cast<QMouseEvent*>(e);
    ui::Event ev;
    if (e->type() == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton) ev = ui::Event::ListDoubleClick;
    else if (e->type() == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) ev = ui::Event::ListClick;
    else if (e->type() == QEvent::MouseButtonRelease && m->button() == Qt::RightButton) ev = ui::Event::ListRightClick;
    else return false;
    // Let the view finish its own handling first (selection), then notify.
    const ui::Notification n = v->HitTest(m->position().toPoint(), ev);
    QTimer::singleShot(0, guard, [&binder, n] { binder.Dispatch(n); });
    return false;
  }));
  return v;
}

void Apply(Binder&, ui::Control&, QWidget* w) {
  auto* v = dynamic_cast<ListView*>(w);
  if (!v) return;
  ui::ReportList& list = v->List();
  if (!list.RedrawOn()) return;
  v->setShowGrid((list.Style() & ui::style::GridLines) != 0);
  if (v->revision == list.Revision()) return;
  v->revision = list.Revision();
  // A list that only lost rows at its top and grew at its end (a log): the
  // view takes away and adds just those rows. The rows it shows keep their
  // layout and are not painted again unless they changed; rows have one
  // height, so nothing is measured.
  auto applySelection = [v, &list] {
    QItemSelection sel;
    for (int r = 0; r < list.GetItemCount(); ++r) {
      if (list.GetItemState(r, ui::state::Selected))
        sel.select(v->Model().index(r, 0), v->Model().index(r, v->Model().columnCount() - 1));
    }
    v->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    const int focused = list.GetFocusedRow();
    if (focused >= 0)
      v->selectionModel()->setCurrentIndex(v->Model().index(focused, 0), QItemSelectionModel::NoUpdate);
  };
  const int firstChanged = list.TakeFirstChangedRow();
  const int dropped = static_cast<int>(list.RowsDeletedAtTop() - v->deletedSeen);
  const int rowsBefore = v->Model().rowCount();
  if (v->reshapesSeen == list.ReshapeCount() && v->widthsSet == list.GetColumnCount() &&
      v->Model().Follow(dropped, firstChanged)) {
    v->deletedSeen = list.RowsDeletedAtTop();
    if (v->Model().rowCount() != rowsBefore) v->rangeFollowed = false;
    // Rows taken from the top move every row: then the whole view again.
    if (dropped > 0) v->wholeDue = true;
    else if (v->Model().rowCount() > rowsBefore && !v->wholeDue)
      v->appendedFrom = v->appendedFrom < 0 ? rowsBefore : std::min(v->appendedFrom, rowsBefore);
    applySelection();
    if (list.VisibleRequest() >= 0) {
      v->UpdateScrollRange();
      v->scrollTo(v->Model().index(list.VisibleRequest(), 0));
    }
    return;
  }
  v->reshapesSeen = list.ReshapeCount();
  v->deletedSeen = list.RowsDeletedAtTop();
  v->wholeDue = true;
  const int hs = v->horizontalScrollBar()->value(), vs = v->verticalScrollBar()->value();
  const int columnsBefore = v->Model().columnCount();
  v->Model().Reset();
  // Column widths follow the model only when columns came or went (the user may drag them).
  if (columnsBefore != std::max(1, list.GetColumnCount()) || v->widthsSet != list.GetColumnCount()) {
    for (int i = 0; i < list.GetColumnCount(); ++i) {
      // A column of width 0 is not shown at all.
      v->setColumnHidden(i, list.Columns()[i].width <= 0);
      v->setColumnWidth(i, ColumnWidth(*v, list.Columns()[i]));
    }
    v->UpdateHint();
    v->widthsSet = list.GetColumnCount();
  }
  applySelection();
  v->horizontalScrollBar()->setValue(hs);
  v->verticalScrollBar()->setValue(vs);
  if (list.VisibleRequest() >= 0) {
    // The scroll range follows the new rows first, so a row just added at the
    // end comes wholly into sight.
    v->doItemsLayout();
    v->scrollTo(v->Model().index(list.VisibleRequest(), 0));
  }
}

}  // namespace

const ControlKit kListKit{Make, Apply, ControlKit::Fit::FillRow, false};

}  // namespace gui
