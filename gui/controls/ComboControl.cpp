// Drop-down lists, and drop-downs with an editable field.
#include <QComboBox>
#include <QLineEdit>

#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/RenderSupport.h"

namespace gui {

namespace {

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item& item) {
  const int id = c.Id();
  auto* cb = new QComboBox(binder.Body());
  cb->setEditable(c.Has(ui::style::Editable));
  // Typed text never becomes an item: the items come only from the control, through Apply.
  cb->setInsertPolicy(QComboBox::NoInsert);
  cb->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cb->setMaxVisibleItems(15);
  if (item.chars) cb->setMinimumWidth(CharsWidth(cb, item.chars) + Px(24));
  // activated fires only on the user's choice, not when Apply calls setCurrentIndex, so Apply's
  // changes are not reported back as events.
  QObject::connect(cb, &QComboBox::activated, binder.Guard(), [&binder, id](int index) {
    binder.Dlg().Ctl(id).SetCurSelFromView(index);
    binder.Dispatch({id, ui::Event::SelChange});
  });
  if (cb->isEditable()) {
    // textEdited, unlike textChanged, ignores setEditText, so only typing reaches the control.
    QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, binder.Guard(), [&binder, id](const QString& t) {
      binder.Dlg().Ctl(id).SetTextFromView(S(t));
      binder.Dispatch({id, ui::Event::Change});
    });
  }
  return cb;
}

// Compares count, then each text in order: the same texts in another order count as different and
// rebuild the list.
bool SameItems(const QComboBox& cb, const std::vector<std::string>& items) {
  if (cb.count() != static_cast<int>(items.size())) return false;
  for (int i = 0; i < cb.count(); ++i) {
    if (cb.itemText(i) != Q(items[static_cast<size_t>(i)])) return false;
  }
  return true;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  auto* cb = dynamic_cast<QComboBox*>(w);
  if (!cb) return;
  // The items are rebuilt only when they differ, so an unchanged list keeps its popup and index.
  if (!SameItems(*cb, c.Items())) {
    cb->clear();
    for (const auto& s : c.Items()) cb->addItem(Q(s));
  }
  cb->setCurrentIndex(c.GetCurSel());
  // The text is set only when it differs, so the cursor stays where it is while the user types.
  if (cb->isEditable() && S(cb->currentText()) != c.Text()) cb->setEditText(Q(c.Text()));
}

}  // namespace

const ControlKit kComboKit{Make, Apply, ControlKit::Fit::FillRow};

}  // namespace gui
