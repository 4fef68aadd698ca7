#include "ui/Dialog.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace ui {

namespace lay {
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

void Dialog::SetLayout(Item root) {
  controls_.clear();
  order_.clear();
  layout_ = std::move(root);
  CreateControls(layout_);
  NotifyChanged(0);
}

void Dialog::CreateControls(const Item& item) {
  auto add = [this](int id, ControlKind kind, unsigned st, const std::string& text) -> Control* {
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
      if (item.over) {
        // A chart takes the size of the control under it (its hint here, the
        // real one from the view).
        if (const Control* under = Find(item.over); under && !item.width && !item.height) c->size_ = under->size_;
      }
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
      if (!group) group = child.id;
      CreateControls(child);
      if (Control* r = Find(child.id)) r->radioGroup_ = group;
    } else {
      group = 0;
      CreateControls(child);
    }
  }
}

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

int Dialog::DefaultButton() const {
  for (int id : order_) {
    const Control* c = Find(id);
    if (c->Kind() == ControlKind::Button && c->Has(style::DefaultButton)) return id;
  }
  return Find(IDOK) ? IDOK : 0;
}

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
MenuItem* FindIn(std::vector<MenuItem>& items, int command) {
  for (auto& m : items) {
    if (!m.separator && m.command == command && m.items.empty()) return &m;
    if (MenuItem* sub = FindIn(m.items, command)) return sub;
  }
  return nullptr;
}
}  // namespace

MenuItem* Dialog::FindMenuItem(int command) { return command ? FindIn(menu_, command) : nullptr; }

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

void Dialog::NotifyChanged(int id) {
  if (view_) view_->Changed(id);
}

// ---- Dialog: events ----

void Dialog::On(int id, Event event, Handler handler) { handlers_[{id, event}] = std::move(handler); }

void Dialog::OnClick(int id, std::function<void()> handler) {
  handlers_[{id, Event::Click}] = [h = std::move(handler)](const Notification&) { h(); };
}

bool Dialog::Dispatch(const Notification& n) {
  const std::pair<int, Event> key{n.id, n.event};
  if (std::find(running_.begin(), running_.end(), key) != running_.end()) return false;
  auto it = handlers_.find(key);
  if (it == handlers_.end()) {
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
  running_.push_back(key);
  struct Pop {
    std::vector<std::pair<int, Event>>& r;
    ~Pop() { r.pop_back(); }
  } pop{running_};
  h(n);
  return true;
}

bool Dialog::Usable(int id) {
  const Control* c = Find(id);
  return c && c->Enabled() && c->Visible() && windowEnabled_;
}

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
  if (c.Kind() == ControlKind::Combo) c.curSel_ = c.FindStringExact(text);
  Dispatch({id, Event::Change});
  return true;
}

bool Dialog::Select(int id, int index) {
  if (!Usable(id)) return false;
  Control& c = *Find(id);
  if (c.Kind() != ControlKind::Combo || index < 0 || index >= c.GetCount()) return false;
  c.SetCurSel(index);
  Dispatch({id, Event::SelChange});
  return true;
}

bool Dialog::SelectText(int id, const std::string& item) {
  const Control* c = Find(id);
  return c && Select(id, c->FindStringExact(item));
}

bool Dialog::ClickRow(int id, int row, bool right, bool onImage) {
  if (!Usable(id)) return false;
  Control& c = *Find(id);
  if (c.Kind() != ControlKind::ReportList && c.Kind() != ControlKind::TreeList) return false;
  ReportList& list = c.List();
  if (row >= list.GetItemCount()) return false;
  const int before = list.GetNextItem(-1, state::Selected);
  if (row >= 0) {
    list.SetItemState(row, state::Selected | state::Focused, state::Selected | state::Focused);
  } else if (!right) {
    for (int i = 0; i < list.GetItemCount(); ++i) list.SetItemState(i, 0, state::Selected);
  }
  if (list.GetNextItem(-1, state::Selected) != before) Dispatch({id, Event::ListSelChange, row});
  Notification n{id, right ? Event::ListRightClick : Event::ListClick, row, 0};
  n.onImage = onImage;
  Dispatch(n);
  return true;
}

bool Dialog::DoubleClickRow(int id, int row) {
  if (!ClickRow(id, row)) return false;
  Dispatch({id, Event::ListDoubleClick, row, 0});
  return true;
}

bool Dialog::ClickHeader(int id, int column) {
  if (!Usable(id)) return false;
  Control& c = *Find(id);
  if (c.Kind() != ControlKind::ReportList && c.Kind() != ControlKind::TreeList) return false;
  if (column < 0 || column >= c.List().GetColumnCount() || (c.List().Style() & style::NoHeader)) return false;
  return Dispatch({id, Event::ListHeaderClick, -1, column});
}

bool Dialog::Focus(int id) {
  if (!Usable(id)) return false;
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
  Dispatch({command, Event::Click});
  return true;
}

bool Dialog::IsTypingField(int id) const {
  const Control* c = id ? Find(id) : nullptr;
  if (!c || c->Has(style::ReadOnly)) return false;
  if (c->Kind() == ControlKind::Edit) return !(c->Has(style::Multiline) && c->Has(style::WantReturn));
  return c->Kind() == ControlKind::Combo && c->Has(style::Editable);
}

int Dialog::NextTabStop(int id) const {
  const auto at = std::find(order_.begin(), order_.end(), id);
  if (at == order_.end()) return 0;
  const size_t start = static_cast<size_t>(at - order_.begin());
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
  if (where->IsTypingField(where->FocusedControl())) {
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
  if (c && !(c->Enabled() && c->Visible())) return;
  Dispatch({id, Event::Click});
}

void Dialog::PressEscape() {
  if (!windowEnabled_) return;
  const Control* c = Find(IDCANCEL);
  if (c && !c->Enabled()) return;
  Dispatch({IDCANCEL, Event::Click});
}

bool Dialog::SpinBy(int spinId, int steps) {
  if (!Usable(spinId)) return false;
  Control& spin = *Find(spinId);
  if (spin.Kind() != ControlKind::Spin) return false;
  spin.SpinBy(steps);
  if (spin.Buddy()) Dispatch({spin.Buddy(), Event::Change});
  return true;
}

// ---- Dialog: running ----

int Dialog::DoModal() {
  ended_ = false;
  result_ = 0;
  return CurrentHost().RunModal(*this);
}

std::string Dialog::CloseQuestion(const std::string& unsaved) {
  return unsaved + "\n\nClose without saving them?";
}

void Dialog::EndDialog(int result) {
  // Asked once per attempt: a handler that ends the dialog again while the
  // question is open does not ask twice.
  if (open_ && !ended_ && !askingToClose_) {
    const std::string unsaved = UnsavedResults();
    if (!unsaved.empty()) {
      askingToClose_ = true;
      const bool close = AskYesNoDefaultNo(CloseQuestion(unsaved));
      askingToClose_ = false;
      if (!close) return;
    }
  }
  EndDialogUnasked(result);
}

int Dialog::RunWithoutWindow() {
  OpenWindow(nullptr);
  if (!Ended()) EndDialog(IDCANCEL);
  CloseWindow();
  return Result();
}

void Dialog::EndDialogUnasked(int result) {
  ended_ = true;
  result_ = result;
  NotifyChanged(0);
}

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
  if (windowVisible_ == show) return;
  windowVisible_ = show;
  NotifyChanged(0);
}

void Dialog::EnableWindow(bool on) {
  if (windowEnabled_ == on) return;
  windowEnabled_ = on;
  NotifyChanged(0);
}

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

void Dialog::OpenWindow(Dialog* owner) {
  owner_ = owner;
  open_ = true;
  windowVisible_ = true;
  ended_ = false;
  result_ = 0;
  focus_ = 0;
  OnInitDialog();
}

void Dialog::CloseWindow() {
  if (!open_) return;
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
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.Failed();
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::DoDataExchange(DataExchange&) {}

// ---- Data exchange ----

namespace ddx {
const char* const kInteger = "Please enter an integer.";
const char* const kNumber = "Please enter a number.";
const char* const kPositive = "Please enter a positive integer.";

std::string IntegerRange(int64_t lower, int64_t upper) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Please enter an integer between %lld and %lld.", static_cast<long long>(lower),
                static_cast<long long>(upper));
  return buf;
}

std::string UnsignedRange(uint64_t lower, uint64_t upper) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Please enter an integer between %llu and %llu.",
                static_cast<unsigned long long>(lower), static_cast<unsigned long long>(upper));
  return buf;
}

std::string FormatReal(double value, bool single) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", single ? FLT_DIG : DBL_DIG, value);
  return buf;
}

std::string NumberRange(double lower, double upper, bool single) {
  return "Please enter a number between " + FormatReal(lower, single) + " and " + FormatReal(upper, single) + ".";
}

std::string MaxChars(size_t count) {
  return "Please enter no more than " + std::to_string(count) + " characters.";
}
}  // namespace ddx

namespace {

// The text without surrounding blanks; the classic parser skips them too.
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

enum class Parse { Ok, Unreadable, OutOfRange };

Parse ParseSigned(const std::string& text, long long& out) {
  std::string t = Trim(text);
  if (t.empty()) return Parse::Unreadable;
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size()) return Parse::Unreadable;
  if (errno == ERANGE) return Parse::OutOfRange;
  return Parse::Ok;
}

Parse ParseUnsigned(const std::string& text, unsigned long long& out) {
  std::string t = Trim(text);
  if (t.empty() || t[0] == '-') return Parse::Unreadable;  // a negative number is no unsigned value
  errno = 0;
  char* end = nullptr;
  out = std::strtoull(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size()) return Parse::Unreadable;
  if (errno == ERANGE) return Parse::OutOfRange;
  return Parse::Ok;
}

}  // namespace

void DataExchange::Fail(int id, const std::string& message) {
  if (failed_) return;
  failed_ = true;
  MessageBox(message, Buttons::Ok, Icon::Warning);
  dlg_.GotoDlgCtrl(id);
}

template <typename T>
void DataExchange::Integer(int id, T& value) {
  if (failed_) return;
  Control& c = dlg_.Ctl(id);
  if (!save_) {
    c.SetText(std::to_string(value));
    return;
  }
  using L = std::numeric_limits<T>;
  if constexpr (std::is_signed_v<T>) {
    long long v = 0;
    Parse p = ParseSigned(c.Text(), v);
    if (p == Parse::Unreadable) return Fail(id, ddx::kInteger);
    if (p == Parse::OutOfRange || v < L::min() || v > L::max()) return Fail(id, ddx::IntegerRange(L::min(), L::max()));
    value = static_cast<T>(v);
  } else {
    unsigned long long v = 0;
    Parse p = ParseUnsigned(c.Text(), v);
    // A byte field has one message for every fault, as the classic library has.
    if (sizeof(T) == 1 && p != Parse::Ok) return Fail(id, ddx::UnsignedRange(0, L::max()));
    if (p == Parse::Unreadable) return Fail(id, ddx::kPositive);
    if (p == Parse::OutOfRange || v > L::max()) return Fail(id, ddx::UnsignedRange(0, L::max()));
    value = static_cast<T>(v);
  }
}

template <typename T>
void DataExchange::Real(int id, T& value) {
  if (failed_) return;
  Control& c = dlg_.Ctl(id);
  constexpr bool single = std::is_same_v<T, float>;
  if (!save_) {
    c.SetText(ddx::FormatReal(value, single));
    return;
  }
  std::string t = Trim(c.Text());
  char* end = nullptr;
  errno = 0;
  double v = t.empty() ? 0.0 : std::strtod(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(v) ||
      (single && std::fabs(v) > static_cast<double>(FLT_MAX)))
    return Fail(id, ddx::kNumber);
  value = static_cast<T>(v);
}

void DataExchange::Text(int id, int8_t& value) { Integer(id, value); }
void DataExchange::Text(int id, uint8_t& value) { Integer(id, value); }
void DataExchange::Text(int id, int16_t& value) { Integer(id, value); }
void DataExchange::Text(int id, uint16_t& value) { Integer(id, value); }
void DataExchange::Text(int id, int32_t& value) { Integer(id, value); }
void DataExchange::Text(int id, uint32_t& value) { Integer(id, value); }
void DataExchange::Text(int id, int64_t& value) { Integer(id, value); }
void DataExchange::Text(int id, uint64_t& value) { Integer(id, value); }
void DataExchange::Text(int id, float& value) { Real(id, value); }
void DataExchange::Text(int id, double& value) { Real(id, value); }

void DataExchange::Text(int id, std::string& value) {
  if (failed_) return;
  if (save_) value = dlg_.Ctl(id).Text();
  else dlg_.Ctl(id).SetText(value);
}

void DataExchange::MinMaxSigned(int id, int64_t value, int64_t lower, int64_t upper) {
  if (!save_ || failed_) return;
  if (value < lower || value > upper) Fail(id, ddx::IntegerRange(lower, upper));
}

void DataExchange::MinMaxUnsigned(int id, uint64_t value, uint64_t lower, uint64_t upper) {
  if (!save_ || failed_) return;
  if (value < lower || value > upper) Fail(id, ddx::UnsignedRange(lower, upper));
}

void DataExchange::MinMax(int id, float value, float lower, float upper) {
  if (!save_ || failed_) return;
  if (value < lower || value > upper) Fail(id, ddx::NumberRange(lower, upper, true));
}

void DataExchange::MinMax(int id, double value, double lower, double upper) {
  if (!save_ || failed_) return;
  if (value < lower || value > upper) Fail(id, ddx::NumberRange(lower, upper, false));
}

void DataExchange::MaxChars(int id, const std::string& value, size_t count) {
  if (!save_ || failed_) return;
  if (value.size() > count) Fail(id, ddx::MaxChars(count));
}

void DataExchange::Check(int id, int& value) {
  if (failed_) return;
  if (save_) value = dlg_.Ctl(id).GetCheck();
  else dlg_.Ctl(id).SetCheck(value);
}

void DataExchange::Radio(int firstId, int& value) {
  if (failed_) return;
  const int group = dlg_.Ctl(firstId).RadioGroup();
  if (!group) return;
  int index = 0;
  if (save_) value = -1;
  for (int id : dlg_.ControlOrder()) {
    Control& c = dlg_.Ctl(id);
    if (c.Kind() != ControlKind::Radio || c.RadioGroup() != group) continue;
    if (save_) {
      if (c.GetCheck() && value < 0) value = index;
    } else {
      c.SetCheck(index == value ? 1 : 0);
    }
    ++index;
  }
}

void DataExchange::ComboIndex(int id, int& value) {
  if (failed_) return;
  if (save_) value = dlg_.Ctl(id).GetCurSel();
  else dlg_.Ctl(id).SetCurSel(value);
}

void DataExchange::ComboString(int id, std::string& value) {
  if (failed_) return;
  Control& c = dlg_.Ctl(id);
  if (save_) {
    value = c.Text();
  } else if (c.SelectString(value) < 0) {
    if (c.Has(style::Editable)) c.SetText(value);
    else c.SetCurSel(-1);
  }
}

void DataExchange::ListIndex(int id, int& value) {
  if (failed_) return;
  ReportList& list = dlg_.Ctl(id).List();
  if (save_) {
    value = list.GetNextItem(-1, state::Selected);
  } else if (value >= 0 && value < list.GetItemCount()) {
    list.SetItemState(value, state::Selected | state::Focused, state::Selected | state::Focused);
  }
}

// ---- Property sheets ----

bool PropertyPage::OnSetActive() {
  if (!initialised_) {
    initialised_ = true;
    OpenWindow(sheet_);
  }
  return true;
}

bool PropertyPage::OnKillActive() { return UpdateData(true); }

PropertySheet::PropertySheet(int resourceId, std::string caption) : Dialog(resourceId, std::move(caption)) {
  SetLayout(lay::ButtonRow(
      {lay::DefButton(IDOK, "OK"), lay::Button(IDCANCEL, "Cancel"), lay::Button(ID_APPLY_NOW, "&Apply")}));
  OnClick(ID_APPLY_NOW, [this] { OnApply(); });
}

void PropertySheet::AddPage(PropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
  if (IsOpen() && active_ < 0) SetActivePage(0);
  NotifyChanged(0);
}

bool PropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  PropertyPage* page = pages_[index];
  if (page->initialised_) {
    page->CloseWindow();
    page->initialised_ = false;
  }
  page->sheet_ = nullptr;
  pages_.erase(pages_.begin() + index);
  if (active_ == index) {
    active_ = -1;
    if (IsOpen() && !pages_.empty()) {
      active_ = std::min(index, GetPageCount() - 1);
      pages_[active_]->OnSetActive();
    } else if (!pages_.empty()) {
      active_ = std::min(index, GetPageCount() - 1);
    }
  } else if (active_ > index) {
    --active_;
  }
  NotifyChanged(0);
  return true;
}

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

bool PropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  if (index == active_) return true;
  if (!IsOpen()) {
    start_ = active_ = index;  // the page to start with
    return true;
  }
  if (PropertyPage* current = GetActivePage()) {
    if (!current->OnKillActive()) return false;
  }
  active_ = index;
  pages_[index]->OnSetActive();
  NotifyChanged(0);
  return true;
}

int PropertySheet::FindPage(const std::string& caption) const {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (pages_[i]->Title() == caption) return i;
  }
  return -1;
}

bool PropertySheet::OnInitDialog() {
  for (auto* page : pages_) page->sheet_ = this;
  // Every run starts on the start page (the first unless chosen before the run).
  active_ = pages_.empty() ? -1 : std::clamp(start_, 0, GetPageCount() - 1);
  if (PropertyPage* page = GetActivePage()) page->OnSetActive();
  return true;
}

void PropertySheet::OnOK() {
  if (PropertyPage* page = GetActivePage()) {
    if (!page->OnKillActive()) return;
  }
  for (auto* page : pages_) {
    if (page->initialised_) page->OnSheetOK();
  }
  EndDialog(IDOK);
}

void PropertySheet::OnCancel() {
  for (auto* page : pages_) {
    if (page->initialised_) page->OnSheetCancel();
  }
  EndDialog(IDCANCEL);
}

std::string PropertySheet::UnsavedResults() const {
  for (const PropertyPage* page : pages_)
    if (page->initialised_)
      if (std::string unsaved = page->UnsavedResults(); !unsaved.empty()) return unsaved;
  return {};
}

void PropertySheet::OnApply() {
  if (PropertyPage* page = GetActivePage()) {
    if (!page->OnKillActive()) return;
  }
  for (auto* page : pages_) {
    if (page->initialised_) page->OnSheetOK();
  }
}

}  // namespace ui
