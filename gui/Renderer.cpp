#include "Renderer.h"

#include <QAbstractSpinBox>
#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "QtCanvas.h"

namespace gui {

namespace {
// Whether bytes form valid UTF-8 (file paths and program texts do; 8-bit
// texts from probes and old files may not).
bool IsUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (n < 0 || i + static_cast<size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) >> 6) != 0x2) return false;
    }
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}
}  // namespace

// Texts are UTF-8; an 8-bit text that is not is shown as Latin-1.
QString Q(const std::string& s) {
  const auto n = static_cast<qsizetype>(s.size());
  return IsUtf8(s) ? QString::fromUtf8(s.data(), n) : QString::fromLatin1(s.data(), n);
}
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

namespace {

using ui::ControlKind;
using ui::Item;

// Layout sizes are given for 96 dots per inch.
int Px(int v) {
  static const double scale = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return std::max(1.0, dpi / 96.0);
  }();
  return static_cast<int>(v * scale + 0.5);
}

// The classic multi-line edit keeps CR LF between lines; Qt uses LF.
QString ToWidgetText(const std::string& s) {
  QString q = Q(s);
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return q;
}
std::string FromWidgetText(const QString& q) {
  QString t = q;
  t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return S(t);
}

Qt::Alignment AlignOf(ui::Align a) {
  switch (a) {
    case ui::Align::Center: return Qt::AlignHCenter;
    case ui::Align::Right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
  }
}

std::set<Binder*>& AllBinders() {
  static std::set<Binder*> all;
  return all;
}

// An edit with an attached up-down control: the text stays free (data
// exchange checks it), the arrows, arrow keys and wheel step through the
// spin's range.
class SpinEdit : public QAbstractSpinBox {
 public:
  explicit SpinEdit(QWidget* parent = nullptr) : QAbstractSpinBox(parent) {}
  QLineEdit* Edit() const { return lineEdit(); }
  std::function<void(int)> onStep;
  void stepBy(int steps) override {
    if (onStep) onStep(steps);
  }
  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }

 protected:
  StepEnabled stepEnabled() const override { return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled); }
};

// Rows of a ui::ReportList as a Qt table model.
class ListModelImpl : public QAbstractTableModel {
 public:
  explicit ListModelImpl(ui::ReportList& list) : list_(list) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : list_.GetItemCount(); }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : std::max(1, list_.GetColumnCount());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return Q(list_.GetItemText(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole && index.column() < list_.GetColumnCount())
      return QVariant::fromValue(AlignOf(list_.Columns()[index.column()].align) | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section >= list_.GetColumnCount()) return {};
    if (role == Qt::DisplayRole) return Q(list_.Columns()[section].title);
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(AlignOf(list_.Columns()[section].align) | Qt::AlignVCenter);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  ui::ReportList& list_;
};

constexpr int kLevelIndent = 16;  // pixels per level in tree lists
constexpr int kImageWidth = 16;

// Column 0 of a tree list: the indent of the row's level, its expander image
// (plus for collapsed, minus for expanded), then the text.
class TreeDelegate : public QStyledItemDelegate {
 public:
  TreeDelegate(ui::ReportList& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.column() != 0) return QStyledItemDelegate::paint(p, option, index);
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, w);
    const int row = index.row();
    const int left = opt.rect.left() + Px(list_.GetItemIndent(row) * kLevelIndent);
    const int image = list_.GetItemImage(row);
    if (image >= 0) {
      const int box = Px(9);
      QRect r(left + (Px(kImageWidth) - box) / 2, opt.rect.center().y() - box / 2, box, box);
      p->save();
      const bool selected = opt.state & QStyle::State_Selected;
      p->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : QColor(128, 128, 128));
      p->setBrush(selected ? Qt::NoBrush : QBrush(Qt::white));
      p->drawRect(r);
      p->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : Qt::black);
      const int c = r.center().y(), m = r.center().x();
      p->drawLine(r.left() + 2, c, r.right() - 2, c);
      if (image == 0) p->drawLine(m, r.top() + 2, m, r.bottom() - 2);
      p->restore();
    }
    opt.rect.setLeft(left + Px(kImageWidth) + Px(2));
    opt.showDecorationSelected = true;
    // The panel is drawn already: draw the text only.
    opt.backgroundBrush = Qt::NoBrush;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
  }

 private:
  ui::ReportList& list_;
};

// Column widths are given in pixels for the classic 8-point dialog font,
// whose average character is 6 pixels wide at 96 dots per inch, measured as
// the classic dialog units measure it: over the 52 letters. The same measure
// of the list's own font gives the factor (it also follows the screen's
// resolution, as the font's pixel size does). QFontMetrics::averageCharWidth
// is not used: it is the font's declared average, rounded, and says 6 for
// fonts that set the digits of a time a quarter wider than the classic one.
double ColumnScale(const QWidget& w) {
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  constexpr double kClassicAverage = 6.0;
  return w.fontMetrics().horizontalAdvance(letters) / (52.0 * kClassicAverage);
}

// A column as wide as asked, scaled to the list's font, and never narrower
// than its title.
int ColumnWidth(const QTableView& v, const ui::ListColumn& col) {
  if (col.width <= 0) return 0;
  const int title = v.horizontalHeader()->fontMetrics().horizontalAdvance(Q(col.title)) + Px(12);
  const int scaled = static_cast<int>(col.width * ColumnScale(v) + 0.5);
  return std::max(scaled, col.title.empty() ? 0 : title);
}

// A list control: a table view whose clicks become list notifications.
class ListView : public QTableView {
 public:
  ListView(ui::Control& c, QWidget* parent) : QTableView(parent), control_(c), model_(c.List()) {
    setModel(&model_);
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
    if (c.Kind() == ControlKind::TreeList) setItemDelegateForColumn(0, new TreeDelegate(c.List(), this));
  }
  ListModelImpl& Model() { return model_; }
  ui::Control& Ctl() { return control_; }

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

 public:
  // The size the list asks for: its columns (known once the dialog has
  // made them, usually when it opens) and some rows.
  QSize hint;
  int fixedWidth = 0, fixedHeight = 0, lines = 8;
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
      const int indent = Px(control_.List().GetItemIndent(n.row) * kLevelIndent);
      n.onImage = n.point.x >= indent && n.point.x < indent + Px(kImageWidth);
    }
    return n;
  }

 private:
  ui::Control& control_;
  ListModelImpl model_;
};

// A canvas control: paints through ui::Canvas, reports the mouse.
class CanvasWidget : public QWidget {
 public:
  CanvasWidget(ui::Control& c, QWidget* parent) : QWidget(parent), control_(c) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  std::function<void(const ui::Notification&)> onMouse;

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
    if (onMouse) onMouse(n);
  }
  ui::Control& control_;
};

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

// The program's icon: a probe with its two rods over a moisture drop.
QPixmap MakeProgramIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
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

// Images by resource number: 128 the program's icon, any other the tick
// shown beside a finished step.
QPixmap PictureFor(int image) { return image == 128 ? MakeProgramIcon(Px(32)) : TickPixmap(); }

int CharsWidth(const QWidget* w, int chars) {
  return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + Px(14);
}

// Event filter that forwards focus and list mouse events.
class Relay : public QObject {
 public:
  Relay(QObject* parent, std::function<bool(QObject*, QEvent*)> f) : QObject(parent), f_(std::move(f)) {}
  bool eventFilter(QObject* o, QEvent* e) override { return f_(o, e); }

 private:
  std::function<bool(QObject*, QEvent*)> f_;
};

}  // namespace

QPixmap ProgramIcon(int size) { return MakeProgramIcon(size); }

// ---- Binder ----

Binder::Binder(ui::Dialog& dialog, QWidget* body) : dlg_(dialog), body_(body), guard_(new QObject(body)) {
  auto* box = new QVBoxLayout(body_);
  box->setContentsMargins(0, 0, 0, 0);
  AddItem(box, dlg_.Layout());
  AllBinders().insert(this);
  dlg_.SetView(this);
  for (auto& [id, b] : bound_) Apply(id);
  ApplyLabels();
  ApplyStacks();
  for (auto& set : labelSets_) {
    int w = 0;
    for (QLabel* l : set) w = std::max(w, l->sizeHint().width());
    for (QLabel* l : set) l->setMinimumWidth(w);
  }
  applying_ = false;
}

Binder::~Binder() {
  AllBinders().erase(this);
  if (dlg_.View() == this) dlg_.SetView(nullptr);
}

QWidget* Binder::WidgetFor(int id) const {
  auto it = bound_.find(id);
  return it == bound_.end() ? nullptr : it->second.widget;
}

QLabel* Binder::LabelFor(int id) const {
  auto it = bound_.find(id);
  return it == bound_.end() ? nullptr : it->second.label;
}

void Binder::AddItems(QBoxLayout* box, const std::vector<Item>& items) {
  QFormLayout* form = nullptr;
  // Field labels of one column, and of the group boxes stacked in it, share
  // one width, so their fields line up.
  std::vector<QLabel*> ownLabels;
  std::vector<QLabel*>* labels = inheritLabels_ ? inheritLabels_ : &ownLabels;
  inheritLabels_ = nullptr;
  const bool vertical = dynamic_cast<QVBoxLayout*>(box) != nullptr;
  // Push buttons stacked in a column share one width, the widest one's.
  const bool column = dynamic_cast<QVBoxLayout*>(box) != nullptr;
  std::vector<QWidget*> stack;
  auto endStack = [&] {
    if (stack.size() > 1) stacks_.push_back(stack);
    stack.clear();
  };
  for (const Item& item : items) {
    currentLabels_ = vertical ? labels : nullptr;
    const bool button = item.type == Item::Type::Control && item.kind == ControlKind::Button &&
                        !(item.style & ui::style::OwnerDraw);
    if (item.type != Item::Type::Field) {
      form = nullptr;
      AddItem(box, item);
      if (column && button && WidgetFor(item.id)) stack.push_back(WidgetFor(item.id));
      else endStack();
      continue;
    }
    endStack();
    if (!form) {
      form = new QFormLayout;
      form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
      form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      form->setRowWrapPolicy(QFormLayout::DontWrapRows);
      box->addLayout(form);
    }
    auto* label = new QLabel(Q(item.text), body_);
    labels->push_back(label);
    if (item.children.empty()) {
      form->addRow(label);
      continue;
    }
    const Item& control = item.children.front();
    if (control.type == Item::Type::Control) {
      QWidget* w = MakeControl(control);
      label->setBuddy(w);
      form->addRow(label, w);
      if (control.id) bound_[control.id].label = label;
    } else {
      auto* row = new QHBoxLayout;
      AddItem(row, control);
      form->addRow(label, row);
    }
  }
  endStack();
  if (labels == &ownLabels && ownLabels.size() > 1) labelSets_.push_back(std::move(ownLabels));
}

void Binder::AddItem(QBoxLayout* box, const Item& item) {
  // A label directly above a control (or a row of them) goes with it: it
  // hides when all of them hide.
  if (lastLabel_) {
    std::vector<int> ids;
    ui::ForEachItem(item, [&](const Item& i) {
      if (i.type == Item::Type::Control && dlg_.Find(i.id)) ids.push_back(i.id);
    });
    if (!ids.empty()) labelled_.push_back({lastLabel_, ids});
    lastLabel_ = nullptr;
  }
  switch (item.type) {
    case Item::Type::Control: {
      QWidget* w = MakeControl(item);
      const bool inRow = dynamic_cast<QHBoxLayout*>(box) != nullptr;
      Qt::Alignment a = {};
      int stretch = item.stretch;
      switch (item.kind) {
        case ControlKind::Button:
        case ControlKind::Check:
        case ControlKind::Radio:
        case ControlKind::Picture: a = inRow ? Qt::AlignVCenter : Qt::AlignLeft; break;
        case ControlKind::Edit:
        case ControlKind::Combo:
        case ControlKind::ReportList:
        case ControlKind::TreeList:
        case ControlKind::Canvas:
        case ControlKind::Progress:
          // In a row, the field takes the room, not the buttons beside it.
          if (inRow && !stretch && !item.chars) stretch = 1;
          break;
        default: break;
      }
      box->addWidget(w, stretch, a);
      break;
    }
    case Item::Type::Label: {
      auto* l = new QLabel(Q(item.text), body_);
      l->setWordWrap(item.width > 0);
      if (item.width) l->setMinimumWidth(Px(item.width));
      if (item.hidden) l->hide();
      box->addWidget(l, item.stretch);
      lastLabel_ = l;
      return;
    }
    case Item::Type::Group: {
      auto* g = new QGroupBox(Q(item.text), body_);
      auto* inner = item.children.size() == 1 && item.children[0].type == Item::Type::Row
                        ? static_cast<QBoxLayout*>(new QHBoxLayout(g))
                        : static_cast<QBoxLayout*>(new QVBoxLayout(g));
      if (item.children.size() == 1 && item.children[0].type == Item::Type::Row) {
        AddItems(inner, item.children[0].children);
      } else {
        // A group stacked in a column lines its fields up with the column's.
        if (dynamic_cast<QVBoxLayout*>(box)) inheritLabels_ = currentLabels_;
        AddItems(inner, item.children);
      }
      if (item.width) g->setMinimumWidth(Px(item.width));
      if (item.height) g->setMinimumHeight(Px(item.height));
      box->addWidget(g, item.stretch);
      if (item.id) {
        bound_[item.id].widget = g;
        g->setProperty("controlId", item.id);
      }
      break;
    }
    case Item::Type::Column:
    case Item::Type::Row: {
      QBoxLayout* inner = item.type == Item::Type::Column ? static_cast<QBoxLayout*>(new QVBoxLayout)
                                                          : static_cast<QBoxLayout*>(new QHBoxLayout);
      AddItems(inner, item.children);
      box->addLayout(inner, item.stretch);
      break;
    }
    case Item::Type::Field: AddItems(box, {item}); break;
    case Item::Type::Buttons: {
      auto* row = new QHBoxLayout;
      row->addStretch(1);
      for (const Item& b : item.children) AddItem(row, b);
      box->addLayout(row);
      break;
    }
    case Item::Type::Stretch: box->addStretch(std::max(1, item.stretch)); break;
    case Item::Type::Spacing: box->addSpacing(Px(item.width)); break;
  }
}

QWidget* Binder::MakeControl(const Item& item) {
  ui::Control* cp = dlg_.Find(item.id);
  if (!cp && item.kind == ControlKind::Picture) {
    auto* l = new QLabel(body_);
    l->setPixmap(PictureFor(item.image));
    l->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return l;
  }
  if (!cp) {
    // A control without a number (or a duplicate): shown, never addressed.
    auto* l = new QLabel(Q(item.text), body_);
    return l;
  }
  ui::Control& c = *cp;
  const int id = c.Id();
  QWidget* w = nullptr;
  switch (c.Kind()) {
    case ControlKind::Static: {
      auto* l = new QLabel(body_);
      l->setTextFormat(Qt::PlainText);
      if (c.Has(ui::style::Sunken)) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setMargin(Px(2));
      }
      l->setAlignment((c.Has(ui::style::AlignRight)    ? Qt::AlignRight
                       : c.Has(ui::style::AlignCenter) ? Qt::AlignHCenter
                                                       : Qt::AlignLeft) |
                      Qt::AlignVCenter);
      l->setWordWrap(c.Has(ui::style::Multiline));
      if (c.Has(ui::style::Bold)) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
      }
      w = l;
      break;
    }
    case ControlKind::Edit: {
      if (c.Has(ui::style::Multiline)) {
        auto* e = new QPlainTextEdit(body_);
        e->setReadOnly(c.Has(ui::style::ReadOnly));
        e->setTabChangesFocus(true);
        e->setMinimumHeight(e->fontMetrics().lineSpacing() * std::max(3, item.lines) + Px(10));
        if (!c.Has(ui::style::WantReturn)) {
          // As the classic multi-line edit: Enter presses the default
          // button, Ctrl+Enter makes a new line.
          e->installEventFilter(new Relay(e, [this, e](QObject*, QEvent* ev) {
            if (ev->type() != QEvent::KeyPress) return false;
            auto* k = static_cast<QKeyEvent*>(ev);
            if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
            if (k->modifiers() & Qt::ControlModifier) {
              e->insertPlainText(QStringLiteral("\n"));
            } else {
              dlg_.PressEnter();
              FlushAll();
            }
            return true;
          }));
        }
        QObject::connect(e, &QPlainTextEdit::textChanged, guard_, [this, e, id] {
          if (applying_) return;
          dlg_.Ctl(id).SetTextFromView(FromWidgetText(e->toPlainText()));
          Dispatch({id, ui::Event::Change});
        });
        w = e;
        break;
      }
      QLineEdit* e = nullptr;
      if (item.spinId) {
        auto* s = new SpinEdit(body_);
        e = s->Edit();
        const int spin = item.spinId;
        s->onStep = [this, spin](int steps) {
          dlg_.SpinBy(spin, steps);
          FlushAll();
        };
        s->setReadOnly(c.Has(ui::style::ReadOnly));
        w = s;
        bound_[spin].widget = s;
      } else {
        e = new QLineEdit(body_);
        e->setReadOnly(c.Has(ui::style::ReadOnly));
        w = e;
      }
      if (c.Has(ui::style::Password)) e->setEchoMode(QLineEdit::Password);
      if (c.Has(ui::style::Number))
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
      if (c.Has(ui::style::AlignRight)) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      QObject::connect(e, &QLineEdit::textEdited, guard_, [this, id](const QString& t) {
        dlg_.Ctl(id).SetTextFromView(S(t));
        Dispatch({id, ui::Event::Change});
      });
      if (item.chars && !item.stretch) w->setFixedWidth(CharsWidth(w, item.chars) + (item.spinId ? Px(18) : 0));
      else if (item.chars) w->setMinimumWidth(CharsWidth(w, item.chars));
      else w->setMinimumWidth(CharsWidth(w, item.spinId ? 10 : 12));
      break;
    }
    case ControlKind::Button: {
      auto* b = new QPushButton(body_);
      if (c.Has(ui::style::OwnerDraw)) {
        b->setFlat(true);
        b->setFixedSize(Px(item.width ? item.width : 12), Px(item.height ? item.height : 12));
        b->setFocusPolicy(Qt::NoFocus);
      } else {
        b->setMinimumWidth(Px(80));
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      }
      b->setAutoDefault(true);
      b->setDefault(c.Has(ui::style::DefaultButton));
      QObject::connect(b, &QPushButton::clicked, guard_, [this, id] { DispatchClick(id); });
      w = b;
      break;
    }
    case ControlKind::Check:
    case ControlKind::Radio: {
      QAbstractButton* b = nullptr;
      if (c.Has(ui::style::PushLike)) {
        auto* p = new QPushButton(body_);
        p->setCheckable(true);
        p->setAutoDefault(false);
        p->setMinimumWidth(Px(80));
        b = p;
      } else if (c.Kind() == ControlKind::Check) {
        b = new QCheckBox(body_);
      } else {
        b = new QRadioButton(body_);
      }
      if (c.Kind() == ControlKind::Radio) {
        b->setAutoExclusive(false);
        QButtonGroup*& g = radioGroups_[c.RadioGroup()];
        if (!g) g = new QButtonGroup(guard_);
        g->addButton(b, id);
      }
      QObject::connect(b, &QAbstractButton::clicked, guard_, [this, id, b] {
        ui::Control& me = dlg_.Ctl(id);
        if (me.Kind() == ControlKind::Radio) {
          for (int other : dlg_.ControlOrder()) {
            ui::Control* r = dlg_.Find(other);
            if (r->Kind() == ControlKind::Radio && r->RadioGroup() == me.RadioGroup())
              r->SetCheckFromView(other == id ? 1 : 0);
          }
        } else {
          me.SetCheckFromView(b->isChecked() ? 1 : 0);
        }
        DispatchClick(id);
      });
      w = b;
      break;
    }
    case ControlKind::Combo: {
      auto* cb = new QComboBox(body_);
      cb->setEditable(c.Has(ui::style::Editable));
      cb->setInsertPolicy(QComboBox::NoInsert);
      cb->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      cb->setMaxVisibleItems(15);
      if (item.chars) cb->setMinimumWidth(CharsWidth(cb, item.chars) + Px(24));
      QObject::connect(cb, &QComboBox::activated, guard_, [this, id](int index) {
        dlg_.Ctl(id).SetCurSelFromView(index);
        Dispatch({id, ui::Event::SelChange});
      });
      if (cb->isEditable()) {
        QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, guard_, [this, id](const QString& t) {
          dlg_.Ctl(id).SetTextFromView(S(t));
          Dispatch({id, ui::Event::Change});
        });
      }
      w = cb;
      break;
    }
    case ControlKind::ReportList:
    case ControlKind::TreeList: w = MakeList(c, item); break;
    case ControlKind::Spin: {
      // A spin without its edit in the layout: plain arrows.
      auto* s = new SpinEdit(body_);
      s->Edit()->setReadOnly(true);
      s->setFixedWidth(Px(20));
      s->onStep = [this, id](int steps) {
        dlg_.SpinBy(id, steps);
        FlushAll();
      };
      w = s;
      break;
    }
    case ControlKind::Progress: {
      auto* p = new QProgressBar(body_);
      p->setTextVisible(false);
      p->setMinimumWidth(Px(item.width ? item.width : 260));
      p->setFixedHeight(Px(18));
      w = p;
      break;
    }
    case ControlKind::Canvas: {
      auto* cw = new CanvasWidget(c, body_);
      cw->setMinimumSize(Px(item.width ? item.width : 320), Px(item.height ? item.height : 200));
      cw->onMouse = [this](const ui::Notification& n) { Dispatch(n); };
      w = cw;
      break;
    }
    case ControlKind::Picture: {
      auto* l = new QLabel(body_);
      l->setMinimumSize(Px(16), Px(16));
      w = l;
      break;
    }
    case ControlKind::GroupBox: {
      w = new QGroupBox(body_);
      break;
    }
  }
  if (item.width && c.Kind() != ControlKind::Canvas && c.Kind() != ControlKind::Progress &&
      c.Kind() != ControlKind::Button && c.Kind() != ControlKind::ReportList && c.Kind() != ControlKind::TreeList)
    w->setMinimumWidth(Px(item.width));
  bound_[id].widget = w;
  w->setProperty("controlId", id);
  WatchFocus(w, id);
  return w;
}

QWidget* Binder::MakeList(ui::Control& c, const Item& item) {
  auto* v = new ListView(c, body_);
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

  QObject::connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, guard_, [this, v, id] {
    if (applying_) return;
    std::vector<int> rows;
    for (const QModelIndex& i : v->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    v->Ctl().List().SetSelectionFromView(rows, v->currentIndex().isValid() ? v->currentIndex().row() : -1);
    // The view is still inside its own selection handling: the handler's
    // changes reach the widgets at the next turn of the event loop.
    dlg_.Dispatch({id, ui::Event::ListSelChange});
  });
  QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, guard_, [this, v] {
    if (applying_) return;
    std::vector<int> rows;
    for (const QModelIndex& i : v->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    v->Ctl().List().SetSelectionFromView(rows, v->currentIndex().isValid() ? v->currentIndex().row() : -1);
  });
  v->viewport()->installEventFilter(new Relay(v, [this, v](QObject*, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease) {
      auto* m = static_cast<QMouseEvent*>(e);
      const bool right = m->button() == Qt::RightButton;
      if (m->button() == Qt::LeftButton || right) {
        // Let the view finish its own handling first (selection), then notify.
        const ui::Notification n =
            v->HitTest(m->position().toPoint(), right ? ui::Event::ListRightClick : ui::Event::ListClick);
        QTimer::singleShot(0, guard_, [this, n] { Dispatch(n); });
      }
    } else if (e->type() == QEvent::MouseButtonDblClick) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::LeftButton) {
        const ui::Notification n = v->HitTest(m->position().toPoint(), ui::Event::ListDoubleClick);
        QTimer::singleShot(0, guard_, [this, n] { Dispatch(n); });
      }
    }
    return false;
  }));
  return v;
}

void Binder::WatchFocus(QWidget* w, int id) {
  w->installEventFilter(new Relay(w, [this, id](QObject*, QEvent* e) {
    if (e->type() == QEvent::FocusIn && !applying_) {
      focusApplied_ = id;
      if (dlg_.FocusedControl() != id) {
        dlg_.Focus(id);
        focusApplied_ = dlg_.FocusedControl();
        FlushAll();
      }
    }
    return false;
  }));
}

void Binder::Dispatch(const ui::Notification& n) {
  dlg_.Dispatch(n);
  FlushAll();
}

void Binder::DispatchClick(int id) { Dispatch({id, ui::Event::Click}); }

void Binder::Changed(int id) {
  if (id == 0) dialogDirty_ = true;
  else dirty_.insert(id);
  if (!scheduled_) {
    scheduled_ = true;
    QTimer::singleShot(0, guard_, [this] { Flush(); });
  }
}

void Binder::FlushAll() {
  // A flush may close windows and so remove binders: work on a copy and
  // skip the ones that are gone.
  std::vector<Binder*> all(AllBinders().begin(), AllBinders().end());
  for (Binder* b : all) {
    if (AllBinders().count(b)) b->Flush();
  }
}

void Binder::Flush() {
  scheduled_ = false;
  std::set<int> dirty;
  dirty.swap(dirty_);
  for (int id : dirty) Apply(id);
  if (!dirty.empty()) {
    ApplyLabels();
    ApplyStacks();
  }
  if (dialogDirty_) {
    dialogDirty_ = false;
    if (onDialogChanged) onDialogChanged();
  }
}

void Binder::Apply(int id) {
  auto it = bound_.find(id);
  ui::Control* cp = dlg_.Find(id);
  if (it == bound_.end() || !cp || !it->second.widget) return;
  Bound& b = it->second;
  ui::Control& c = *cp;
  QWidget* w = b.widget;
  applying_ = true;
  if (c.Kind() != ControlKind::Spin || !dynamic_cast<SpinEdit*>(w) || WidgetFor(c.Buddy()) != w) {
    w->setEnabled(c.Enabled());
    w->setVisible(c.Visible());
    if (b.label) b.label->setVisible(c.Visible());
  }
  switch (c.Kind()) {
    case ControlKind::Static:
      if (auto* l = dynamic_cast<QLabel*>(w)) l->setText(Q(c.Text()));
      break;
    case ControlKind::GroupBox:
      if (auto* g = dynamic_cast<QGroupBox*>(w)) g->setTitle(Q(c.Text()));
      break;
    case ControlKind::Edit:
      if (auto* e = dynamic_cast<QPlainTextEdit*>(w)) {
        if (FromWidgetText(e->toPlainText()) != c.Text()) e->setPlainText(ToWidgetText(c.Text()));
      } else {
        QLineEdit* le = dynamic_cast<QLineEdit*>(w);
        if (auto* s = dynamic_cast<SpinEdit*>(w)) le = s->Edit();
        if (le && S(le->text()) != c.Text()) le->setText(Q(c.Text()));
      }
      break;
    case ControlKind::Button:
      if (auto* pb = dynamic_cast<QPushButton*>(w)) {
        if (!c.Has(ui::style::OwnerDraw)) pb->setText(Q(c.Text()));
      }
      break;
    case ControlKind::Check:
    case ControlKind::Radio:
      if (auto* ab = dynamic_cast<QAbstractButton*>(w)) {
        ab->setText(Q(c.Text()));
        QButtonGroup* g = ab->group();
        // An exclusive group lets no button be unchecked directly.
        if (g && ab->isChecked() && !c.GetCheck()) g->setExclusive(false);
        ab->setChecked(c.GetCheck() != 0);
        if (g) g->setExclusive(true);
      }
      break;
    case ControlKind::Combo:
      if (auto* cb = dynamic_cast<QComboBox*>(w)) {
        if (b.items != c.Items()) {
          cb->clear();
          for (const auto& s : c.Items()) cb->addItem(Q(s));
          b.items = c.Items();
        }
        cb->setCurrentIndex(c.GetCurSel());
        if (cb->isEditable() && S(cb->currentText()) != c.Text()) cb->setEditText(Q(c.Text()));
      }
      break;
    case ControlKind::ReportList:
    case ControlKind::TreeList: ApplyList(id, b); break;
    case ControlKind::Spin:
      if (auto* s = dynamic_cast<SpinEdit*>(w)) {
        if (WidgetFor(c.Buddy()) != w) s->setEnabled(c.Enabled());
      }
      break;
    case ControlKind::Progress:
      if (auto* p = dynamic_cast<QProgressBar*>(w)) {
        // The classic bar takes 16-bit bounds.
        const int lo = static_cast<int16_t>(c.Lower()), hi = static_cast<int16_t>(c.Upper());
        p->setRange(std::min(lo, hi), std::max(lo, hi));
        p->setValue(std::clamp(c.GetPos(), std::min(lo, hi), std::max(lo, hi)));
      }
      break;
    case ControlKind::Canvas:
      if (b.paints != c.PaintRequests()) {
        b.paints = c.PaintRequests();
        w->update();
      }
      break;
    case ControlKind::Picture:
      if (auto* l = dynamic_cast<QLabel*>(w)) {
        if (c.Image()) l->setPixmap(PictureFor(c.Image()));
        else l->clear();
      }
      break;
  }
  applying_ = false;
}

void Binder::ApplyStacks() {
  for (auto& stack : stacks_) {
    int w = Px(80);
    for (QWidget* b : stack) {
      b->setMinimumWidth(0);
      w = std::max(w, b->sizeHint().width());
    }
    for (QWidget* b : stack) b->setMinimumWidth(w);
  }
}


void Binder::ApplyLabels() {
  for (auto& [label, ids] : labelled_) {
    bool any = false;
    for (int id : ids) any = any || dlg_.Ctl(id).Visible();
    label->setVisible(any);
  }
}

void Binder::ApplyList(int, Bound& b) {
  auto* v = dynamic_cast<ListView*>(b.widget);
  if (!v) return;
  ui::ReportList& list = v->Ctl().List();
  if (!list.RedrawOn()) return;
  v->setShowGrid((list.Style() & ui::style::GridLines) != 0);
  if (b.revision == list.Revision()) return;
  b.revision = list.Revision();
  const int hs = v->horizontalScrollBar()->value(), vs = v->verticalScrollBar()->value();
  const int columnsBefore = v->Model().columnCount();
  v->Model().Reset();
  // Column widths follow the model only when columns came or went (the user may drag them).
  if (columnsBefore != std::max(1, list.GetColumnCount()) || v->property("widthsSet").toInt() != list.GetColumnCount()) {
    for (int i = 0; i < list.GetColumnCount(); ++i) {
      // A column of width 0 is not shown at all.
      v->setColumnHidden(i, list.Columns()[i].width <= 0);
      v->setColumnWidth(i, ColumnWidth(*v, list.Columns()[i]));
    }
    v->UpdateHint();
    v->setProperty("widthsSet", list.GetColumnCount());
  }
  QItemSelection sel;
  for (int r = 0; r < list.GetItemCount(); ++r) {
    if (list.GetItemState(r, ui::state::Selected))
      sel.select(v->Model().index(r, 0), v->Model().index(r, v->Model().columnCount() - 1));
  }
  v->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  const int focused = list.GetFocusedRow();
  if (focused >= 0) v->selectionModel()->setCurrentIndex(v->Model().index(focused, 0), QItemSelectionModel::NoUpdate);
  v->horizontalScrollBar()->setValue(hs);
  v->verticalScrollBar()->setValue(vs);
  if (list.VisibleRequest() >= 0) v->scrollTo(v->Model().index(list.VisibleRequest(), 0));
}

void Binder::ApplyTabOrder() {
  QWidget* prev = nullptr;
  for (int id : dlg_.ControlOrder()) {
    QWidget* w = WidgetFor(id);
    if (!w || w->focusPolicy() == Qt::NoFocus || dynamic_cast<QGroupBox*>(w) || dynamic_cast<QLabel*>(w)) continue;
    if (w == prev) continue;
    if (prev) QWidget::setTabOrder(prev, w);
    prev = w;
  }
}

void Binder::ApplyFocusRequest() {
  const int want = dlg_.FocusedControl();
  if (!want || want == focusApplied_) return;
  focusApplied_ = want;
  QWidget* w = WidgetFor(want);
  if (!w || !w->isEnabled()) return;
  applying_ = true;
  w->setFocus(Qt::OtherFocusReason);
  if (auto* le = dynamic_cast<QLineEdit*>(w)) le->selectAll();
  if (auto* s = dynamic_cast<SpinEdit*>(w)) s->selectAll();
  applying_ = false;
}

// ---- Menus ----

std::string MenuKey(const ui::Menu& menu) {
  std::string key;
  std::function<void(const std::vector<ui::MenuItem>&)> walk = [&](const std::vector<ui::MenuItem>& items) {
    for (const auto& m : items) {
      key += m.text + '\x1f' + std::to_string(m.command) + (m.separator ? "S" : "") + (m.enabled ? "E" : "D") +
             (m.checked ? "C" : "") + '{';
      walk(m.items);
      key += '}';
    }
  };
  walk(menu);
  return key;
}

namespace {
// Commands run from the event loop once the menu has closed; the menu bar
// (which lives as long as its window) keeps the call from outliving it.
void AddMenuItems(QMenu* menu, const std::vector<ui::MenuItem>& items, ui::Dialog& dialog, QObject* bar) {
  for (const auto& m : items) {
    if (m.separator) {
      menu->addSeparator();
    } else if (!m.items.empty() || m.command == 0) {
      QMenu* sub = menu->addMenu(Q(m.text));
      sub->setEnabled(m.enabled);
      AddMenuItems(sub, m.items, dialog, bar);
    } else {
      QAction* a = menu->addAction(Q(m.text));
      a->setEnabled(m.enabled);
      if (m.checked) {
        a->setCheckable(true);
        a->setChecked(true);
      }
      const int cmd = m.command;
      QObject::connect(a, &QAction::triggered, menu, [&dialog, cmd, bar] {
        // Let the menu close and repaint before a long command runs.
        QTimer::singleShot(0, bar, [&dialog, cmd] {
          dialog.Command(cmd);
          Binder::FlushAll();
        });
      });
    }
  }
}
}  // namespace

void BuildMenu(QMenuBar* bar, ui::Dialog& dialog) {
  bar->clear();
  for (const auto& top : dialog.GetMenu()) {
    if (top.items.empty() && top.command) {
      // A command directly on the bar.
      QAction* a = bar->addAction(Q(top.text));
      a->setEnabled(top.enabled);
      const int cmd = top.command;
      QObject::connect(a, &QAction::triggered, bar, [&dialog, cmd, bar] {
        QTimer::singleShot(0, bar, [&dialog, cmd] {
          dialog.Command(cmd);
          Binder::FlushAll();
        });
      });
      continue;
    }
    QMenu* m = bar->addMenu(Q(top.text));
    m->setEnabled(top.enabled);
    AddMenuItems(m, top.items, dialog, bar);
  }
}

// ---- DialogWindow ----

DialogWindow::DialogWindow(ui::Dialog& dialog, QWidget* parent) : QDialog(parent), dlg_(dialog) {
  auto* outer = new QVBoxLayout(this);
  outer->setSizeConstraint(QLayout::SetMinimumSize);
  if (dlg_.Title().empty() && !dlg_.IsFrame()) {
    // A window without caption (the "Please Wait..." window): a framed panel.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setGeometry(rect());
    frame->lower();
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    captionlessFrame_ = frame;
    outer->setContentsMargins(Px(24), Px(18), Px(24), Px(18));
  } else {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  }
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (dlg_.IsPropertySheet()) {
    tabs_ = new QTabWidget(this);
    tabs_->setUsesScrollButtons(false);
    tabs_->setDocumentMode(false);
    outer->addWidget(tabs_, 1);
    QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
      if (syncingTabs_) return;
      auto& sheet = static_cast<ui::PropertySheet&>(dlg_);
      if (!sheet.SetActivePage(index)) {
        // The page refused to be left: stay on it.
        syncingTabs_ = true;
        tabs_->setCurrentIndex(sheet.GetActiveIndex());
        syncingTabs_ = false;
      }
      Binder::FlushAll();
    });
  }
  body_ = new QWidget(this);
  outer->addWidget(body_, tabs_ ? 0 : 1);
  binder_ = new Binder(dlg_, body_);
  binder_->onDialogChanged = [this] { DialogChanged(); };
  if (tabs_) SyncPages();
  SyncMenu();
  setWindowTitle(Q(dlg_.Title()));
  binder_->ApplyTabOrder();
}

DialogWindow::~DialogWindow() {
  for (auto& p : pages_) delete p.second;
  pages_.clear();
  delete binder_;
  binder_ = nullptr;
}

Binder* DialogWindow::PageBinder(ui::Dialog* page) {
  for (auto& p : pages_) {
    if (p.first == page) return p.second;
  }
  return nullptr;
}

void DialogWindow::SyncPages() {
  auto& sheet = static_cast<ui::PropertySheet&>(dlg_);
  std::vector<ui::Dialog*> want;
  for (int i = 0; i < sheet.GetPageCount(); ++i) want.push_back(sheet.GetPage(i));
  std::vector<ui::Dialog*> have;
  for (auto& p : pages_) have.push_back(p.first);
  syncingTabs_ = true;
  if (want != have) {
    // Rebuild the tabs, keeping the widgets of pages that stay.
    std::vector<std::pair<ui::Dialog*, Binder*>> next;
    while (tabs_->count()) tabs_->removeTab(0);
    for (ui::Dialog* page : want) {
      Binder* b = PageBinder(page);
      if (!b) {
        auto* body = new QWidget;
        auto* wrap = new QVBoxLayout(body);
        auto* inner = new QWidget(body);
        wrap->addWidget(inner);
        wrap->addStretch(1);
        b = new Binder(*page, inner);
        b->onDialogChanged = [this] { DialogChanged(); };
        b->ApplyTabOrder();
        b->Body()->setProperty("page", QVariant::fromValue(static_cast<void*>(body)));
      }
      next.emplace_back(page, b);
      tabs_->addTab(static_cast<QWidget*>(b->Body()->property("page").value<void*>()), Q(page->Title()));
    }
    for (auto& p : pages_) {
      if (std::find(want.begin(), want.end(), p.first) == want.end()) {
        QWidget* body = static_cast<QWidget*>(p.second->Body()->property("page").value<void*>());
        delete p.second;
        delete body;
      }
    }
    pages_ = std::move(next);
  }
  if (sheet.GetActiveIndex() >= 0) tabs_->setCurrentIndex(sheet.GetActiveIndex());
  syncingTabs_ = false;
}

void DialogWindow::SyncMenu() {
  if (!menuBar_) {
    // Dialogs often attach their menu when they open.
    if (!dlg_.HasMenu()) return;
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    layout()->setMenuBar(menuBar_);
  }
  std::string key = MenuKey(dlg_.GetMenu());
  if (key == menuShown_) return;
  menuShown_ = key;
  BuildMenu(menuBar_, dlg_);
}

void DialogWindow::DialogChanged() {
  setWindowTitle(Q(dlg_.Title()));
  SyncMenu();
  if (tabs_) SyncPages();
  // A disabled window takes no input; its own child windows (a progress
  // window over it) still do. A disabled page (a loop runs in one of its
  // handlers) holds the whole sheet, so it cannot be closed under the loop.
  bool enabled = dlg_.IsWindowEnabled();
  for (auto& p : pages_) enabled = enabled && p.first->IsWindowEnabled();
  body_->setEnabled(enabled);
  if (menuBar_) menuBar_->setEnabled(enabled);
  if (tabs_) tabs_->setEnabled(enabled);
  blocked_ = !enabled;
  ui::Point to;
  if (dlg_.MoveRequested(to)) move(to.x, to.y);
  binder_->ApplyFocusRequest();
  for (auto& p : pages_) p.second->ApplyFocusRequest();
  if (!modal_ && isVisible() != dlg_.IsWindowVisible() && (dlg_.IsOpen() && shown_)) setVisible(dlg_.IsWindowVisible());
  if (dlg_.Ended() && modal_) done(dlg_.Result());
}

void DialogWindow::FitToContents() {
  // Lists ask for their columns' width; the layout does the rest.
  QSize want = sizeHint().expandedTo(QSize(captionlessFrame_ ? 0 : Px(240), 0));
  if (QScreen* s = screen()) {
    QSize avail = s->availableGeometry().size() * 0.95;
    want = want.boundedTo(avail);
  }
  resize(want.expandedTo(minimumSizeHint()));
}

int DialogWindow::RunModal() {
  modal_ = true;
  Binder::FlushAll();
  if (dlg_.Ended()) return dlg_.Result();
  FitToContents();
  binder_->ApplyFocusRequest();
  const int r = exec();
  modal_ = false;
  return dlg_.Ended() ? dlg_.Result() : r;
}

void DialogWindow::keyPressEvent(QKeyEvent* e) {
  if (blocked_) return;
  if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return QDialog::keyPressEvent(e);
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      dlg_.PressEnter();
      Binder::FlushAll();
      return;
    case Qt::Key_Escape:
      dlg_.PressEscape();
      Binder::FlushAll();
      return;
    default: QDialog::keyPressEvent(e);
  }
}

void DialogWindow::closeEvent(QCloseEvent* e) {
  // The close box presses Cancel; the dialog decides whether it ends.
  e->ignore();
  if (blocked_) return;
  dlg_.PressEscape();
  Binder::FlushAll();
}

void DialogWindow::reject() {
  if (blocked_) return;
  dlg_.PressEscape();
  Binder::FlushAll();
}

void DialogWindow::moveEvent(QMoveEvent* e) {
  QDialog::moveEvent(e);
  // The dialog keeps its window rectangle; MoveWindow asks for a new one.
  const QRect g = frameGeometry();
  dlg_.SetRectFromView({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
}

void DialogWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (captionlessFrame_) captionlessFrame_->setGeometry(rect());
  const QRect g = frameGeometry();
  dlg_.SetRectFromView({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
}

// ---- FrameWindow ----

FrameWindow::FrameWindow(ui::Frame& frame) : frame_(frame) {
  setWindowTitle(Q(frame_.Title()));
  menuBar()->setNativeMenuBar(false);
  auto* view = new QWidget(this);
  view->setAutoFillBackground(true);
  QPalette pal = view->palette();
  pal.setColor(QPalette::Window, Qt::white);
  view->setPalette(pal);
  setCentralWidget(view);
  auto* body = new QWidget(this);
  body->hide();
  binder_ = new Binder(frame_, body);
  binder_->onDialogChanged = [this] { FrameChanged(); };
  FrameChanged();
}

FrameWindow::~FrameWindow() { delete binder_; }

void FrameWindow::FrameChanged() {
  setWindowTitle(Q(frame_.Title()));
  std::string key = MenuKey(frame_.GetMenu());
  if (key != menuShown_) {
    menuShown_ = key;
    BuildMenu(menuBar(), frame_);
  }
  menuBar()->setEnabled(frame_.IsWindowEnabled());
  if (frame_.Ended()) {
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void FrameWindow::ShowCentered() {
  resize(Px(800), Px(560));
  if (QScreen* s = screen()) {
    QRect avail = s->availableGeometry();
    move(avail.center() - QPoint(width() / 2, height() / 2));
  }
  show();
}

void FrameWindow::closeEvent(QCloseEvent* e) {
  // The program ends when its main window closes, but not in the middle of
  // a scan (the frame is disabled under its progress window then).
  if (!frame_.Ended() && !frame_.IsWindowEnabled()) {
    e->ignore();
    return;
  }
  if (!frame_.Ended()) frame_.Close();
  e->accept();
  QApplication::quit();
}

}  // namespace gui
