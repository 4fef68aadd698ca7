#include "gui/Binder.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/ControlKit.h"
#include "gui/Pictures.h"
#include "gui/RenderSupport.h"
#include "gui/controls/SpinEdit.h"

namespace gui {

namespace {

using ui::ControlKind;
using ui::Item;

std::set<Binder*>& AllBinders() {
  static std::set<Binder*> all;
  return all;
}

}  // namespace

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

QButtonGroup* Binder::RadioGroup(int group) {
  QButtonGroup*& g = radioGroups_[group];
  if (!g) g = new QButtonGroup(guard_);
  return g;
}

void Binder::ShowAlsoIn(int id, QWidget* w) { bound_[id].widget = w; }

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
      // A chart was placed with the control under it.
      if (item.kind == ControlKind::Chart && WidgetFor(item.id)) break;
      QWidget* w = MakeControl(item);
      const bool inRow = dynamic_cast<QHBoxLayout*>(box) != nullptr;
      Qt::Alignment a = {};
      int stretch = item.stretch;
      switch (KitFor(item.kind).fit) {
        case ControlKit::Fit::KeepSize: a = inRow ? Qt::AlignVCenter : Qt::AlignLeft; break;
        case ControlKit::Fit::FillRow:
          // In a row, the field takes the room, not the buttons beside it.
          if (inRow && !stretch && !item.chars) stretch = 1;
          break;
        case ControlKit::Fit::Natural: break;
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
    return new QLabel(Q(item.text), body_);
  }
  ui::Control& c = *cp;
  const int id = c.Id();
  const ControlKit& kit = KitFor(c.Kind());
  QWidget* w = kit.make(*this, c, item);
  if (item.width && kit.widthIsMinimum) w->setMinimumWidth(Px(item.width));
  bound_[id].widget = w;
  w->setProperty("controlId", id);
  WatchFocus(w, id);
  return WithCharts(w, id);
}

QWidget* Binder::WithCharts(QWidget* w, int id) {
  // Charts laid over this control share its cell: same place, same size, one
  // of them shown at a time; each keeps the cell's size while hidden.
  std::vector<ui::Control*> charts;
  for (int other : dlg_.ControlOrder()) {
    ui::Control* c = dlg_.Find(other);
    if (c && c->Kind() == ControlKind::Chart && c->Over() == id && !WidgetFor(other)) charts.push_back(c);
  }
  if (charts.empty()) return w;
  auto* cell = new QWidget(body_);
  auto* grid = new QGridLayout(cell);
  grid->setContentsMargins(0, 0, 0, 0);
  QSizePolicy keep = w->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  w->setSizePolicy(keep);
  w->setParent(cell);
  grid->addWidget(w, 0, 0);
  for (ui::Control* c : charts) {
    ui::Item item;
    item.kind = ControlKind::Chart;
    item.id = c->Id();
    QWidget* cw = KitFor(ControlKind::Chart).make(*this, *c, item);
    cw->setParent(cell);
    grid->addWidget(cw, 0, 0);
    bound_[c->Id()].widget = cw;
    cw->setProperty("controlId", c->Id());
  }
  // A hidden widget gets its resize event only when it is shown, so a chart
  // drawn while hidden would take a stale size: the cell, which is shown,
  // tells the charts its size as it changes.
  cell->installEventFilter(new Relay(cell, [cell, charts](QObject*, QEvent* e) {
    if (e->type() == QEvent::Resize)
      for (ui::Control* c : charts) c->SetSizeFromView({cell->width(), cell->height()});
    return false;
  }));
  return cell;
}

Binder* Binder::Of(const ui::Dialog& dialog) {
  for (Binder* b : AllBinders())
    if (&b->dlg_ == &dialog) return b;
  return nullptr;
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

void Binder::Changed(int id) {
  if (id == 0) dialogDirty_ = true;
  else dirty_.insert(id);
  if (!scheduled_) {
    scheduled_ = true;
    QTimer::singleShot(0, guard_, [this] { Flush(); });
  }
}

void Binder::FlushAll() {
  // Called before every pump of a bus wait (a hundred a second): mostly
  // nothing waits to be applied.
  auto pending = [](const Binder* b) { return !b->dirty_.empty() || b->dialogDirty_; };
  if (std::none_of(AllBinders().begin(), AllBinders().end(), pending)) return;
  // A flush may close windows and so remove binders: work on a copy and
  // skip the ones that are gone.
  std::vector<Binder*> all(AllBinders().begin(), AllBinders().end());
  for (Binder* b : all) {
    if (AllBinders().count(b) && pending(b)) b->Flush();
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
  // A widget that shows another control as well (an edit with its spin)
  // is enabled and shown as that control is.
  if (w->property("controlId").toInt() == id) {
    w->setEnabled(c.Enabled());
    w->setVisible(c.Visible());
    if (b.label) b.label->setVisible(c.Visible());
  }
  KitFor(c.Kind()).apply(*this, c, w);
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

QWidget* Binder::ApplyTabOrder(QWidget* after) {
  QWidget* prev = after;
  for (int id : dlg_.ControlOrder()) {
    QWidget* w = WidgetFor(id);
    if (!w || w->focusPolicy() == Qt::NoFocus || dynamic_cast<QGroupBox*>(w) || dynamic_cast<QLabel*>(w)) continue;
    if (w == prev) continue;
    if (prev) QWidget::setTabOrder(prev, w);
    prev = w;
  }
  return prev;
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

}  // namespace gui
