// A dialog driven as a user drives it (the renderer and tests call these):
// clicks, typing, choices in combos and lists, the focus, menu commands,
// Enter, Escape and the spin arrows. Each refuses what a user could not do.
#include <algorithm>

#include "ui/Dialog.h"

namespace ui {

// A control takes user input only when it exists, is enabled and visible, and the whole window is
// enabled; most actions below check this first and return false otherwise.
bool Dialog::Usable(int id) {
  const Control* c = Find(id);
  return c && c->Enabled() && c->Visible() && windowEnabled_;
}

// Buttons change no state, a check toggles between 0 and 1, and a radio checks itself and clears
// every other radio of its group in order_. The Click is dispatched after the change, so handlers
// see the new check state.
bool Dialog::Click(int id) {
  if (!Usable(id)) return false;
  Control& c = *Find(id);
  switch (c.Kind()) {
    case ControlKind::Button: break;
    case ControlKind::Check: c.SetCheck(c.GetCheck() ? 0 : 1); break;
    case ControlKind::Radio:
      for (int other : order_) {
        Control* r = Find(other);
        if (r->Kind() == ControlKind::Radio && r->RadioGroup() == c.RadioGroup()) r->SetCheck(other == id ? 1 : 0);
      }
      break;
    default: return false;
  }
  Dispatch({id, Event::Click});
  return true;
}

bool Dialog::SetText(int id, const std::string& text) {
  if (!Usable(id)) return false;
  Control& c = *Find(id);
  const bool editable = c.Kind() == ControlKind::Edit || (c.Kind() == ControlKind::Combo && c.Has(style::Editable));
  if (!editable || c.Has(style::ReadOnly)) return false;
  c.SetText(text);
  // The selection follows the typed text: text equal to an item selects that item, and any other
  // text sets whatever FindStringExact gives for no match.
  if (c.Kind() == ControlKind::Combo) c.curSel_ = c.FindStringExact(text);
  Dispatch({id, Event::Change});
  return true;
}

bool Dialog::Select(int id, int index) {
  if (!Usable(id)) return false;
  Control& c = *Find(id);
  // The index must lie in [0, count): with 3 items, 3 and -1 are refused and nothing is
  // dispatched.
  if (c.Kind() != ControlKind::Combo || index < 0 || index >= c.GetCount()) return false;
  c.SetCurSel(index);
  Dispatch({id, Event::SelChange});
  return true;
}

bool Dialog::SelectText(int id, const std::string& item) {
  const Control* c = Find(id);
  // An item that FindStringExact does not find gives an index that Select's range check refuses.
  return c && Select(id, c->FindStringExact(item));
}

bool Dialog::ClickRow(int id, int row, bool right, bool onImage) {
  if (!Usable(id)) return false;
  Control& c = *Find(id);
  // Row -1 is a click below the rows. A left click there clears every selection, and a right click
  // keeps it.
  if (c.Kind() != ControlKind::ReportList && c.Kind() != ControlKind::TreeList) return false;
  ReportList& list = c.List();
  if (row >= list.GetItemCount()) return false;
  const int before = list.GetNextItem(-1, state::Selected);
  if (row >= 0) {
    list.SetItemState(row, state::Selected | state::Focused, state::Selected | state::Focused);
  } else if (!right) {
    for (int i = 0; i < list.GetItemCount(); ++i) list.SetItemState(i, 0, state::Selected);
  }
  // ListSelChange goes out only when the first selected row changed. Clicking row 2 while row 2 is
  // already the first selected sends only the click event.
  if (list.GetNextItem(-1, state::Selected) != before) Dispatch({id, Event::ListSelChange, row});
  Notification n{id, right ? Event::ListRightClick : Event::ListClick, row, 0};
  n.onImage = onImage;
  Dispatch(n);
  return true;
}

bool Dialog::DoubleClickRow(int id, int row) {
  // A full single click runs first, so the selection events and ListClick come before
  // ListDoubleClick.
  if (!ClickRow(id, row)) return false;
  Dispatch({id, Event::ListDoubleClick, row, 0});
  return true;
}

bool Dialog::ClickHeader(int id, int column) {
  if (!Usable(id)) return false;
  Control& c = *Find(id);
  if (c.Kind() != ControlKind::ReportList && c.Kind() != ControlKind::TreeList) return false;
  // Columns outside [0, column count) and lists styled NoHeader are refused; otherwise Dispatch's
  // own result is returned.
  if (column < 0 || column >= c.List().GetColumnCount() || (c.List().Style() & style::NoHeader)) return false;
  return Dispatch({id, Event::ListHeaderClick, -1, column});
}

bool Dialog::Focus(int id) {
  if (!Usable(id)) return false;
  // Focusing the control that already has focus succeeds without events. Otherwise focus_ changes
  // first, then KillFocus goes to the old control (unless it was 0, meaning none) and SetFocus to
  // the new one.
  if (focus_ == id) return true;
  const int old = focus_;
  focus_ = id;
  if (old) Dispatch({old, Event::KillFocus});
  Dispatch({id, Event::SetFocus});
  return true;
}

bool Dialog::Command(int command) {
  MenuItem* m = FindMenuItem(command);
  if (!m || !m->enabled || !windowEnabled_) return false;
  // The command number is sent in place of a control id.
  Dispatch({command, Event::Click});
  return true;
}

bool Dialog::IsTypingField(int id) const {
  const Control* c = id ? Find(id) : nullptr;
  if (!c || c->Has(style::ReadOnly)) return false;
  // A multiline edit with WantReturn keeps Enter for new lines, so Enter is not treated as leaving
  // it.
  if (c->Kind() == ControlKind::Edit) return !(c->Has(style::Multiline) && c->Has(style::WantReturn));
  return c->Kind() == ControlKind::Combo && c->Has(style::Editable);
}

int Dialog::NextTabStop(int id) const {
  const auto at = std::find(order_.begin(), order_.end(), id);
  if (at == order_.end()) return 0;
  const size_t start = static_cast<size_t>(at - order_.begin());
  // The walk is circular and starts after id, so it never returns id itself. With order {4, 7, 9},
  // a start at 9 tries 4 and then 7.
  for (size_t k = 1; k < order_.size(); ++k) {
    const int next = order_[(start + k) % order_.size()];
    const Control* c = Find(next);
    if (!c || !c->Enabled() || !c->Visible()) continue;
    switch (c->Kind()) {
      case ControlKind::Edit:
      case ControlKind::Button:
      case ControlKind::Check:
      case ControlKind::Radio:
      case ControlKind::Combo:
      case ControlKind::ReportList:
      case ControlKind::TreeList: return next;
      default: break;
    }
  }
  return 0;
}

void Dialog::PressEnter() {
  if (!windowEnabled_) return;
  int id = DefaultButton();
  // With no default button, Enter targets IDOK.
  if (!id) id = IDOK;
  const Control* c = Find(id);
  // In an edit field (of this dialog or of a sheet's active page) Enter takes
  // the field; it goes on to the default button only where that loses
  // nothing: a shown default button, no unsaved results, and a dialog whose
  // edits do not ask for the field alone.
  Dialog* where = this;
  if (IsPropertySheet())
    if (PropertyPage* page = static_cast<PropertySheet*>(this)->GetActivePage(); page && page->FocusedControl())
      where = page;
  // A field applied by a button of its own: Enter clicks that button.
  if (const auto applied = where->appliedBy_.find(where->FocusedControl()); applied != where->appliedBy_.end()) {
    if (where->Usable(applied->second)) where->Dispatch({applied->second, Event::Click});
    return;
  }
  if (where->IsTypingField(where->FocusedControl())) {
    // Both this dialog and the page holding the field must allow pressing the default, and nothing
    // may be unsaved.
    const bool pressDefault = c && c->Enabled() && c->Visible() && enterInEdit_ == EnterInEdit::PressDefault &&
                              where->enterInEdit_ == EnterInEdit::PressDefault && UnsavedResults().empty();
    if (!pressDefault) {
      if (const int next = where->NextTabStop(where->FocusedControl())) {
        where->Focus(next);
        where->NotifyChanged(0);
      } else {
        where->Dispatch({where->FocusedControl(), Event::KillFocus});
      }
      return;
    }
  }
  // A target id with no control still gets its Click; a hidden or disabled control blocks Enter.
  if (c && !(c->Enabled() && c->Visible())) return;
  Dispatch({id, Event::Click});
}

void Dialog::PressEscape() {
  if (!windowEnabled_) return;
  const Control* c = Find(IDCANCEL);
  // Only a disabled Cancel control blocks Escape; with no such control the IDCANCEL click is still
  // dispatched.
  if (c && !c->Enabled()) return;
  Dispatch({IDCANCEL, Event::Click});
}

bool Dialog::SpinBy(int spinId, int steps) {
  if (!Usable(spinId)) return false;
  Control& spin = *Find(spinId);
  if (spin.Kind() != ControlKind::Spin) return false;
  spin.SpinBy(steps);
  // The buddy gets Change because the spin altered its value; a buddy of 0 gets nothing.
  if (spin.Buddy()) Dispatch({spin.Buddy(), Event::Change});
  return true;
}

}  // namespace ui
