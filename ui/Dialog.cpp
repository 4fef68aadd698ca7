// ui::Dialog: its menu helpers, its controls, the binding and dispatch of
// events to handlers, and its running (modal, modeless, the window's life).
// The user actions are in DialogActions.cpp, data exchange in
// DataExchange.cpp, property sheets in PropertySheet.cpp.
#include "ui/Dialog.h"

#include <algorithm>
#include <cstdio>

namespace ui {

namespace lay {
// Each builder sets only its own fields; the rest keep the MenuItem defaults, so a popup keeps
// command 0.
MenuItem Popup(const std::string& text, std::vector<MenuItem> items) {
  MenuItem m;
  m.text = text;
  m.items = std::move(items);
  return m;
}
MenuItem Cmd(const std::string& text, int command) {
  MenuItem m;
  m.text = text;
  m.command = command;
  return m;
}
MenuItem CheckCmd(const std::string& text, int command, bool checked) {
  MenuItem m = Cmd(text, command);
  m.checkable = true;
  m.checked = checked;
  return m;
}
MenuItem Separator() {
  MenuItem m;
  m.separator = true;
  return m;
}
}  // namespace lay

// ---- Dialog: controls ----

Dialog::Dialog(int resourceId, std::string title) : resourceId_(resourceId), title_(std::move(title)) {}

Dialog::~Dialog() {
  // A modeless window still open closes with its dialog object, so no window
  // outlives the state it shows.
  if (open_) CurrentHost().CloseModeless(*this);
}

// Both containers are cleared first so that the new tree's numbers do not count as duplicates.
// Notifying id 0 tells the view that the whole dialog changed.
void Dialog::SetLayout(Item root) {
  controls_.clear();
  order_.clear();
  layout_ = std::move(root);
  CreateControls(layout_);
  NotifyChanged(0);
}

void Dialog::CreateControls(const Item& item) {
  auto add = [this](int id, ControlKind kind, unsigned st, const std::string& text) -> Control* {
    // Unnumbered items, such as labels, get no control. For a duplicate number the first control
    // is kept and the later one is reported and skipped.
    if (id == 0 || id == IDC_STATIC) return nullptr;
    if (controls_.count(id)) {
      std::fprintf(stderr, "dialog %d: control %d appears twice in the layout\n", resourceId_, id);
      return nullptr;
    }
    auto c = std::make_unique<Control>(this, id, kind, st, text);
    Control* raw = c.get();
    controls_[id] = std::move(c);
    order_.push_back(id);
    return raw;
  };

  switch (item.type) {
    case Item::Type::Control: {
      Control* c = add(item.id, item.kind, item.style, item.text);
      if (!c) break;
      c->enabled_ = !item.disabled;
      c->visible_ = !item.hidden;
      c->items_ = item.items;
      c->image_ = item.image;
      c->over_ = item.over;
      c->size_ = {item.width, item.height};
      // Find sees only controls created so far, so the control underneath must come earlier in the
      // tree to lend its size.
      if (item.over) {
        // A chart takes the size of the control under it (its hint here, the
        // real one from the view).
        if (const Control* under = Find(item.over); under && !item.width && !item.height) c->size_ = under->size_;
      }
      // The spin is created right after its buddy, so it follows the buddy in reading order. It
      // starts at its lower bound and shares the buddy's disabled and hidden flags.
      if (item.spinId) {
        Control* spin = add(item.spinId, ControlKind::Spin, item.spinStyle, {});
        if (spin) {
          spin->buddy_ = item.id;
          spin->lower_ = item.spinLower;
          spin->upper_ = item.spinUpper;
          spin->pos_ = item.spinLower;
          spin->enabled_ = !item.disabled;
          spin->visible_ = !item.hidden;
        }
      }
      break;
    }
    case Item::Type::Group:
      // A group without a number gets no box; its children are still created by the loop below.
      if (item.id) {
        Control* g = add(item.id, ControlKind::GroupBox, 0, item.text);
        if (g) {
          g->enabled_ = !item.disabled;
          g->visible_ = !item.hidden;
        }
      }
      break;
    default: break;
  }

  // Consecutive radio buttons among the children form one group, named by
  // the number of the first.
  int group = 0;
  for (const auto& child : item.children) {
    if (child.type == Item::Type::Control && child.kind == ControlKind::Radio) {
      // For children radio 1001, radio 1002, an edit and radio 1003, the first two form group 1001
      // and the last forms group 1003. The group is set after the recursive call because that call
      // creates the radio.
      if (!group) group = child.id;
      CreateControls(child);
      if (Control* r = Find(child.id)) r->radioGroup_ = group;
    } else {
      group = 0;
      CreateControls(child);
    }
  }
}

// An existing control with the same number is replaced but keeps its place in reading order;
// references to the old one are no longer valid.
Control& Dialog::AddControl(int id, ControlKind kind, unsigned st, const std::string& text) {
  auto c = std::make_unique<Control>(this, id, kind, st, text);
  Control& ref = *c;
  if (!controls_.count(id)) order_.push_back(id);
  controls_[id] = std::move(c);
  return ref;
}

Control* Dialog::Find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.get();
}

const Control* Dialog::Find(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.get();
}

Control& Dialog::Ctl(int id) {
  if (Control* c = Find(id)) return *c;
  if (std::find(missing_.begin(), missing_.end(), id) == missing_.end()) {
    missing_.push_back(id);
    std::fprintf(stderr, "dialog %d: no control %d\n", resourceId_, id);
  }
  auto& standIn = standIns_[id];
  if (!standIn) standIn = std::make_unique<Control>(nullptr, id, ControlKind::Static, 0, std::string());
  return *standIn;
}

// The first marked button in reading order wins. IDOK is the fallback only when such a control
// exists.
int Dialog::DefaultButton() const {
  for (int id : order_) {
    const Control* c = Find(id);
    if (c->Kind() == ControlKind::Button && c->Has(style::DefaultButton)) return id;
  }
  return Find(IDOK) ? IDOK : 0;
}

// This works by number range, not by radio group: every radio numbered first..last is set, and
// other kinds of control are ignored.
void Dialog::CheckRadioButton(int first, int last, int check) {
  for (int id : order_) {
    Control* c = Find(id);
    if (c->Kind() == ControlKind::Radio && id >= first && id <= last) c->SetCheck(id == check ? 1 : 0);
  }
}

int Dialog::GetCheckedRadioButton(int first, int last) {
  for (int id : order_) {
    const Control* c = Find(id);
    if (c->Kind() == ControlKind::Radio && id >= first && id <= last && c->GetCheck()) return id;
  }
  return 0;
}

void Dialog::SetWindowText(const std::string& title) {
  title_ = title;
  NotifyChanged(0);
}

void Dialog::GotoDlgCtrl(int id) {
  focus_ = id;
  NotifyChanged(0);
}

void Dialog::SetMenu(Menu menu) {
  menu_ = std::move(menu);
  NotifyChanged(0);
}

namespace {
// The search is depth first, in menu order, and matches only leaf commands. Popups and separators
// are excluded here as well as by FindMenuItem refusing command 0.
MenuItem* FindIn(std::vector<MenuItem>& items, int command) {
  for (auto& m : items) {
    if (!m.separator && m.command == command && m.items.empty()) return &m;
    if (MenuItem* sub = FindIn(m.items, command)) return sub;
  }
  return nullptr;
}
}  // namespace

MenuItem* Dialog::FindMenuItem(int command) { return command ? FindIn(menu_, command) : nullptr; }

// An absent command returns false and does not notify the view.
bool Dialog::EnableMenuItem(int command, bool on) {
  MenuItem* m = FindMenuItem(command);
  if (!m) return false;
  m->enabled = on;
  NotifyChanged(0);
  return true;
}

bool Dialog::CheckMenuItem(int command, bool on) {
  MenuItem* m = FindMenuItem(command);
  if (!m) return false;
  m->checked = on;
  NotifyChanged(0);
  return true;
}

// Without a view, for example before rendering, changes are kept silently.
void Dialog::NotifyChanged(int id) {
  if (view_) view_->Changed(id);
}

// ---- Dialog: events ----

void Dialog::On(int id, Event event, Handler handler) { handlers_[{id, event}] = std::move(handler); }

// Binding the same control and event again replaces the earlier handler.
void Dialog::OnClick(int id, std::function<void()> handler) {
  handlers_[{id, Event::Click}] = [h = std::move(handler)](const Notification&) { h(); };
}

bool Dialog::Dispatch(const Notification& n) {
  const std::pair<int, Event> key{n.id, n.event};
  // The guard is per control and event: a Click handler of 1041 that clicks 1041 again gets false,
  // while another event of the same control still runs.
  if (std::find(running_.begin(), running_.end(), key) != running_.end()) return false;
  // Typing into a field applied by a button leaves it pending; the click of
  // that button applies it.
  if (n.event == Event::Change && appliedBy_.count(n.id) &&
      std::find(pending_.begin(), pending_.end(), n.id) == pending_.end())
    pending_.push_back(n.id);
  // This runs before the handler lookup, so a click on an applying button clears its fields even
  // when nothing is bound to it. The map lookup cannot insert, because only mapped fields are ever
  // pending.
  if (n.event == Event::Click)
    std::erase_if(pending_, [this, &n](int field) { return appliedBy_[field] == n.id; });
  auto it = handlers_.find(key);
  if (it == handlers_.end()) {
    // Without a handler, only clicks on IDOK and IDCANCEL have a default action.
    if (n.event != Event::Click) return false;
    if (n.id == IDOK) {
      OnOK();
      return true;
    }
    if (n.id == IDCANCEL) {
      OnCancel();
      return true;
    }
    return false;
  }
  // Copy the handler: it may rebind itself or others while it runs.
  Handler h = it->second;
  // Pop's destructor removes the key even when the handler throws. Nested dispatches push and pop
  // in stack order.
  running_.push_back(key);
  struct Pop {
    std::vector<std::pair<int, Event>>& r;
    ~Pop() { r.pop_back(); }
  } pop{running_};
  h(n);
  return true;
}

// ---- Dialog: running ----

int Dialog::DoModal() {
  // The reset lets one dialog object run modally more than once.
  ended_ = false;
  result_ = 0;
  return CurrentHost().RunModal(*this);
}

std::string Dialog::CloseQuestion(const std::string& unsaved) {
  return unsaved + "\n\nClose without saving them?";
}

std::vector<int> Dialog::PendingFields() const {
  std::vector<int> fields = pending_;
  // The cast relies on IsPropertySheet being true only for PropertySheet objects. Pages never
  // opened have no typing to report.
  if (IsPropertySheet()) {
    const auto* sheet = static_cast<const PropertySheet*>(this);
    for (int i = 0; i < sheet->GetPageCount(); ++i)
      if (const PropertyPage* page = sheet->GetPage(i); page && page->Initialised())
        fields.insert(fields.end(), page->pending_.begin(), page->pending_.end());
  }
  return fields;
}

bool Dialog::SettleTypedValues() {
  if (PendingFields().empty()) return true;
  const int answer = MessageBox(kTypedQuestion, Buttons::YesNoCancel, Icon::Question);
  // Cancel keeps the dialog open. No clears every pending list without clicking. Yes clicks the
  // buttons.
  if (answer == IDCANCEL) return false;
  std::vector<Dialog*> dialogs = {this};
  if (IsPropertySheet()) {
    auto* sheet = static_cast<PropertySheet*>(this);
    for (int i = 0; i < sheet->GetPageCount(); ++i)
      if (PropertyPage* page = sheet->GetPage(i); page && page->Initialised()) dialogs.push_back(page);
  }
  for (Dialog* d : dialogs) {
    if (answer == IDNO) {
      d->pending_.clear();
      continue;
    }
    // Each field's button once, in the order the fields were typed into.
    while (!d->pending_.empty()) {
      // The click itself removes every field applied by that button (see Dispatch), so fields 1045
      // and 1046 both applied by 1041 cost one click. If the click is refused as re-entrant,
      // nothing shrinks and the front field is dropped by hand so the loop ends.
      const int button = d->appliedBy_[d->pending_.front()];
      const size_t before = d->pending_.size();
      d->Dispatch({button, Event::Click});
      if (d->pending_.size() == before) d->pending_.erase(d->pending_.begin());
    }
  }
  return true;
}

std::string Dialog::SaveQuestion(const std::string& unsaved) { return unsaved + "\n\nSave them before closing?"; }

void Dialog::EndDialog(int result) {
  // Asked once per attempt: a handler that ends the dialog again while the
  // question is open does not ask twice.
  if (open_ && !ended_ && !askingToClose_) {
    askingToClose_ = true;
    const bool settled = SettleTypedValues();
    askingToClose_ = false;
    if (!settled) return;
    const std::string unsaved = UnsavedResults();
    if (!unsaved.empty() && SavesResults()) {
      askingToClose_ = true;
      const int answer = MessageBox(SaveQuestion(unsaved), Buttons::YesNoCancel, Icon::Question);
      // Yes closes only if SaveResults succeeds and nothing is reported unsaved afterwards; a
      // failed save keeps the dialog open. No closes without saving.
      const bool saved = answer == IDYES && SaveResults() && UnsavedResults().empty();
      askingToClose_ = false;
      if (answer == IDCANCEL || (answer == IDYES && !saved)) return;
    } else if (!unsaved.empty()) {
      askingToClose_ = true;
      // A dialog that cannot save itself asks a Yes/No question whose default is No; No keeps it
      // open.
      const bool close = AskYesNoDefaultNo(CloseQuestion(unsaved));
      askingToClose_ = false;
      if (!close) return;
    }
  }
  EndDialogUnasked(result);
}

int Dialog::RunWithoutWindow() {
  OpenWindow(nullptr);
  // The cancel may still ask about unsaved results. If it is refused, the dialog is closed anyway
  // and the result is the 0 set by OpenWindow.
  if (!Ended()) EndDialog(IDCANCEL);
  CloseWindow();
  return Result();
}

void Dialog::EndDialogUnasked(int result) {
  ended_ = true;
  result_ = result;
  NotifyChanged(0);
}

// An open dialog is not opened again; the call reports success.
bool Dialog::Create(Dialog* owner) {
  if (open_) return true;
  ended_ = false;
  result_ = 0;
  return CurrentHost().OpenModeless(*this, owner);
}

void Dialog::DestroyWindow() {
  if (open_) CurrentHost().CloseModeless(*this);
}

void Dialog::ShowWindow(bool show) {
  // An unchanged state does not notify the view.
  if (windowVisible_ == show) return;
  windowVisible_ = show;
  NotifyChanged(0);
}

void Dialog::EnableWindow(bool on) {
  if (windowEnabled_ == on) return;
  windowEnabled_ = on;
  NotifyChanged(0);
}

// Size is kept: a rect of 10,10,210,110 moved to 50,60 becomes 50,60,250,160. The request stays
// until MoveRequested consumes it, once.
void Dialog::MoveWindow(int x, int y) {
  moveRequested_ = true;
  moveTo_ = {x, y};
  rect_ = {x, y, x + rect_.Width(), y + rect_.Height()};
  NotifyChanged(0);
}

bool Dialog::MoveRequested(Point& to) {
  if (!moveRequested_) return false;
  moveRequested_ = false;
  to = moveTo_;
  return true;
}

// Per-run state, including typing pending from a previous run, is reset before OnInitDialog, so
// that call sees a fresh dialog and may end it.
void Dialog::OpenWindow(Dialog* owner) {
  owner_ = owner;
  open_ = true;
  windowVisible_ = true;
  ended_ = false;
  result_ = 0;
  focus_ = 0;
  pending_.clear();
  OnInitDialog();
}

void Dialog::CloseWindow() {
  if (!open_) return;
  // OnDestroy runs while the dialog still counts as open.
  OnDestroy();
  open_ = false;
  if (IsPropertySheet()) {
    // The pages close with their sheet; the next run initialises them again.
    auto* sheet = static_cast<PropertySheet*>(this);
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      PropertyPage* page = sheet->GetPage(i);
      if (page->initialised_) {
        page->CloseWindow();
        page->initialised_ = false;
      }
    }
  }
}

bool Dialog::UpdateData(bool saveAndValidate) {
  // Each call uses a fresh exchange, so a failure in one call does not carry over to the next.
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.Failed();
}

// Loads the members into the controls.
bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  // On a failed validation the message has already been shown and the dialog stays open.
  if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

// With no exchange at all, UpdateData always succeeds.
void Dialog::DoDataExchange(DataExchange&) {}

}  // namespace ui
