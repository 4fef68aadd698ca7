/*
 * Keeps the toolkit-free state of dialog controls: KindName gives a readable name per kind,
 * ReportList holds a list's columns and rows, and Control holds the per-kind state of one control.
 * Each change made by program code ends in a Changed call. ReportList's counts a revision and,
 * while drawing is on, calls onChange. Control's constructor points onChange at Control::Changed,
 * which passes the control's number to the owning Dialog's NotifyChanged. The FromView setters
 * store what the user did without calling Changed, so writing input back raises no notice to the
 * view. Reshaped counts changes that make a view reread the list; Touched keeps the earliest row
 * changed in place.
 */
#include "ui/Controls.h"

#include <algorithm>

#include "ui/Dialog.h"

namespace ui {

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Static: return "static";
    case ControlKind::GroupBox: return "group box";
    case ControlKind::Edit: return "edit";
    case ControlKind::Button: return "button";
    case ControlKind::Check: return "check box";
    case ControlKind::Radio: return "radio button";
    case ControlKind::Combo: return "combo box";
    case ControlKind::ReportList: return "report list";
    case ControlKind::TreeList: return "tree list";
    case ControlKind::Spin: return "spin";
    case ControlKind::Progress: return "progress bar";
    case ControlKind::Canvas: return "canvas";
    case ControlKind::Picture: return "picture";
    case ControlKind::Chart: return "chart";
  }
  // Reached only for a value that is not one of the enumerators, such as a cast integer.
  return "?";
}

// ---- ReportList ----

void ReportList::Changed() {
  // The revision grows even while drawing is off, so the single Changed call from SetRedraw(true)
  // is enough for a view to see that something changed.
  ++revision_;
  if (redraw_ && onChange) onChange();
}

int ReportList::InsertColumn(int index, const std::string& title, int width, Align align) {
  // Out-of-range indexes insert at an end: with 3 columns, index 9 becomes 3 and -2 becomes 0.
  index = std::clamp(index, 0, GetColumnCount());
  columns_.insert(columns_.begin() + index, ListColumn{title, width, align});
  Reshaped();
  for (auto& row : rows_) {
    // Only rows that already reach the new column get an empty text there, so their later texts
    // stay under their columns. Shorter rows have nothing to shift.
    if (static_cast<int>(row.texts.size()) >= index) row.texts.insert(row.texts.begin() + index, std::string());
  }
  Changed();
  return index;
}

bool ReportList::DeleteColumn(int index) {
  if (index < 0 || index >= GetColumnCount()) return false;
  columns_.erase(columns_.begin() + index);
  Reshaped();
  for (auto& row : rows_) {
    // A row whose texts stop before the deleted column has nothing to remove.
    if (index < static_cast<int>(row.texts.size())) row.texts.erase(row.texts.begin() + index);
  }
  Changed();
  return true;
}

bool ReportList::SetColumnWidth(int index, int width) {
  if (index < 0 || index >= GetColumnCount()) return false;
  columns_[index].width = width;
  Reshaped();
  Changed();
  return true;
}

int ReportList::InsertItem(int row, const std::string& text, int image) {
  row = std::clamp(row, 0, GetItemCount());
  ListRow r;
  // A list without columns still gets one text, so the column 0 text always has a slot.
  r.texts.resize(std::max<size_t>(1, columns_.size()));
  r.texts[0] = text;
  r.image = image;
  // Appending at the end is not a reshape, so a log view can just add the row. Inserting before
  // existing rows shifts them and forces a reread.
  if (row < GetItemCount()) Reshaped();
  rows_.insert(rows_.begin() + row, std::move(r));
  // Keeps the scroll request on the same row after the shift; -1 (no request) is never moved.
  if (ensureVisible_ >= row) ++ensureVisible_;
  Changed();
  return row;
}

bool ReportList::SetItemText(int row, int column, const std::string& text) {
  // The bound is at least 1, so column 0 is accepted even when no columns exist.
  if (!Valid(row) || column < 0 || column >= std::max(1, GetColumnCount())) return false;
  auto& texts = rows_[row].texts;
  // Texts grow on demand, e.g. for a row inserted before its columns were added.
  if (static_cast<int>(texts.size()) <= column) texts.resize(column + 1);
  // An equal text succeeds without marking the row or notifying.
  if (texts[column] == text) return true;
  texts[column] = text;
  Touched(row);
  Changed();
  return true;
}

std::string ReportList::GetItemText(int row, int column) const {
  // A column the row never stored reads as empty text.
  if (!Valid(row) || column < 0 || column >= static_cast<int>(rows_[row].texts.size())) return {};
  return rows_[row].texts[column];
}

bool ReportList::DeleteItem(int row) {
  if (!Valid(row)) return false;
  rows_.erase(rows_.begin() + row);
  // Deleting the top row counts as a top deletion rather than a reshape. The first changed row
  // moves up to keep naming the same row (5 becomes 4); 0 stays 0 and INT_MAX stays INT_MAX.
  if (row == 0) {
    ++deletedAtTop_;
    if (firstChanged_ != INT_MAX && firstChanged_ > 0) --firstChanged_;
  } else {
    Reshaped();
  }
  // A request to show the deleted row is dropped; a request for a later row follows it up by one.
  if (ensureVisible_ == row) ensureVisible_ = -1;
  else if (ensureVisible_ > row) --ensureVisible_;
  Changed();
  return true;
}

void ReportList::DeleteAllItems() {
  if (rows_.empty()) return;
  rows_.clear();
  Reshaped();
  ensureVisible_ = -1;
  Changed();
}

void ReportList::SortItems(const std::function<int(int64_t a, int64_t b)>& compare) {
  // With fewer than two rows nothing moves and no change is reported.
  if (rows_.size() < 2) return;
  // Indexes are sorted instead of rows so that compare sees each row's data and the old position
  // of the scroll request can be mapped.
  std::vector<size_t> order(rows_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return compare(rows_[a].data, rows_[b].data) < 0; });
  std::vector<ListRow> sorted;
  sorted.reserve(rows_.size());
  int visible = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    // For example, if ensureVisible_ is 2 and that row sorts to the front, the request becomes 0.
    if (static_cast<int>(order[i]) == ensureVisible_) visible = static_cast<int>(i);
    sorted.push_back(std::move(rows_[order[i]]));
  }
  rows_ = std::move(sorted);
  Reshaped();
  ensureVisible_ = visible;
  Changed();
}

bool ReportList::SetItemData(int row, int64_t data) {
  if (!Valid(row)) return false;
  // The data is not displayed, so storing it neither marks the row nor reports a change.
  rows_[row].data = data;
  return true;
}

int64_t ReportList::GetItemData(int row) const { return Valid(row) ? rows_[row].data : 0; }

bool ReportList::SetItemColor(int row, Color background) {
  if (!Valid(row)) return false;
  if (rows_[row].background == background) return true;
  rows_[row].background = background;
  Touched(row);
  Changed();
  return true;
}

Color ReportList::GetItemColor(int row) const { return Valid(row) ? rows_[row].background : kDefaultRowColor; }

bool ReportList::SetItemImage(int row, int image) {
  if (!Valid(row)) return false;
  rows_[row].image = image;
  Touched(row);
  Changed();
  return true;
}

int ReportList::GetItemImage(int row) const { return Valid(row) ? rows_[row].image : -1; }

bool ReportList::SetItemIndent(int row, int indent) {
  if (!Valid(row)) return false;
  // Negative indents are stored as 0.
  rows_[row].indent = std::max(0, indent);
  Touched(row);
  Changed();
  return true;
}

int ReportList::GetItemIndent(int row) const { return Valid(row) ? rows_[row].indent : 0; }

bool ReportList::SetItemState(int row, unsigned st, unsigned mask) {
  if (!Valid(row)) return false;
  const bool multi = (style_ & style::MultiSelect) != 0;
  for (int i = 0; i < GetItemCount(); ++i) {
    if (i == row) continue;
    // Other rows lose Selected only when this call sets Selected and the list is single-select.
    // They lose Focused whenever this call sets Focused. Clearing a bit leaves the other rows as
    // they are.
    if ((mask & state::Selected) && (st & state::Selected) && !multi) rows_[i].state &= ~state::Selected;
    if ((mask & state::Focused) && (st & state::Focused)) rows_[i].state &= ~state::Focused;
  }
  // Only the bits in mask change; SetItemState(r, 0, state::Selected) deselects r and keeps its
  // focus.
  rows_[row].state = (rows_[row].state & ~mask) | (st & mask);
  Touched(0);  // other rows may have lost their selection or focus
  Changed();
  return true;
}

unsigned ReportList::GetItemState(int row, unsigned mask) const { return Valid(row) ? rows_[row].state & mask : 0; }

int ReportList::GetNextItem(int start, unsigned mask) const {
  // Any start below -1 also scans from row 0. With mask 0 every row matches, so the first row
  // after start is returned.
  for (int i = std::max(0, start + 1); i < GetItemCount(); ++i) {
    if ((rows_[i].state & mask) == mask) return i;
  }
  return -1;
}

int ReportList::GetSelectedCount() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(),
                                        [](const ListRow& r) { return (r.state & state::Selected) != 0; }));
}

bool ReportList::EnsureVisible(int row) {
  if (!Valid(row)) return false;
  // Only stored here; the view reads it through VisibleRequest.
  ensureVisible_ = row;
  Changed();
  return true;
}

void ReportList::SetStyle(unsigned s) {
  style_ = s;
  Reshaped();
  Changed();
}

void ReportList::SetImages(ImageSet images) {
  images_ = images;
  Reshaped();
  Changed();
}

void ReportList::SetRedraw(bool on) {
  // Turning drawing off only silences onChange. Turning it on reports one change that covers all
  // the changes collected meanwhile.
  if (redraw_ == on) return;
  redraw_ = on;
  if (on) Changed();
}

int ReportList::TakeFirstChangedRow() {
  const int row = firstChanged_;
  // Resetting to INT_MAX means each in-place change is handed to the view once.
  firstChanged_ = INT_MAX;
  return row;
}

void ReportList::SetSelectionFromView(const std::vector<int>& selected, int focused) {
  // Every row's focus and selection are replaced. Invalid indexes are ignored, and no row is
  // marked as changed.
  for (auto& r : rows_) r.state = 0;
  for (int i : selected) {
    if (Valid(i)) rows_[i].state |= state::Selected;
  }
  if (Valid(focused)) rows_[focused].state |= state::Focused;
}

// ---- Control ----

Control::Control(Dialog* owner, int id, ControlKind kind, unsigned st, std::string text)
    : owner_(owner), id_(id), kind_(kind), style_(st), text_(std::move(text)) {
  if (kind_ == ControlKind::ReportList || kind_ == ControlKind::TreeList) {
    // Only these four style bits reach the list. A tree list always gets full-row selection and
    // the expander images.
    unsigned listStyle = st & (style::FullRowSelect | style::GridLines | style::MultiSelect | style::NoHeader);
    if (kind_ == ControlKind::TreeList) {
      listStyle |= style::FullRowSelect;
      list_.SetImages(ImageSet::Expander);
    }
    list_.SetStyle(listStyle);
    list_.onChange = [this] { Changed(); };
  }
  // Spins step by 1; every other kind keeps the default step of 10.
  if (kind_ == ControlKind::Spin) step_ = 1;
}

void Control::Changed() {
  // A control without an owner keeps its state but notifies no one.
  if (owner_) owner_->NotifyChanged(id_);
}

void Control::SetText(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  if (kind_ == ControlKind::Combo && !Has(style::Editable)) {
    // A drop-down list shows only its items: the text selects one.
    curSel_ = FindStringExact(text);
    // For example, with items {"A", "B"}, SetText("C") leaves no selection and an empty text.
    text_ = curSel_ >= 0 ? items_[curSel_] : std::string();
  }
  Changed();
}

void Control::Enable(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  Changed();
}

void Control::Show(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  Changed();
}

void Control::SetCheck(int check) {
  if (check_ == check) return;
  check_ = check;
  Changed();
}

int Control::AddString(const std::string& s) {
  if (Has(style::Sorted)) {
    // upper_bound places the new item after equal ones, using byte-wise std::string order: adding
    // "b" to {"a", "c"} gives index 1.
    auto it = std::upper_bound(items_.begin(), items_.end(), s);
    int index = static_cast<int>(it - items_.begin());
    return InsertString(index, s);
  }
  items_.push_back(s);
  Changed();
  return static_cast<int>(items_.size()) - 1;
}

int Control::InsertString(int index, const std::string& s) {
  // Any index outside 0..count appends.
  if (index < 0 || index > GetCount()) index = GetCount();
  items_.insert(items_.begin() + index, s);
  // Keeps the selection on the same item after the shift.
  if (curSel_ >= index) ++curSel_;
  Changed();
  return index;
}

bool Control::DeleteString(int index) {
  if (index < 0 || index >= GetCount()) return false;
  items_.erase(items_.begin() + index);
  if (curSel_ == index) {
    curSel_ = -1;
    // An editable combo keeps its typed text when its selected item is deleted.
    if (!Has(style::Editable)) text_.clear();
  } else if (curSel_ > index) {
    --curSel_;
  }
  Changed();
  return true;
}

void Control::ResetContent() {
  items_.clear();
  curSel_ = -1;
  text_.clear();
  Changed();
}

std::string Control::GetLBText(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return items_[index];
}

bool Control::SetCurSel(int index) {
  const bool valid = index >= 0 && index < GetCount();
  curSel_ = valid ? index : -1;
  text_ = valid ? items_[index] : std::string();
  Changed();
  // An invalid index still clears the selection and reports a change, but it returns false.
  return valid || index == -1;
}

void Control::SetCurSelFromView(int index) {
  curSel_ = (index >= 0 && index < GetCount()) ? index : -1;
  // With no valid item, an editable combo keeps what the user typed.
  if (curSel_ >= 0) text_ = items_[curSel_];
  else if (!Has(style::Editable)) text_.clear();
}

int Control::FindStringExact(const std::string& s) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (items_[i] == s) return i;
  }
  return -1;
}

int Control::SelectString(const std::string& s) {
  int index = FindStringExact(s);
  // When there is no match the selection is left as it was, unlike SetCurSel(-1).
  if (index >= 0) SetCurSel(index);
  return index;
}

void Control::SetRange(int lower, int upper) {
  // Neither the order of the bounds nor the position is checked. A reversed range is allowed;
  // SpinBy handles it.
  lower_ = lower;
  upper_ = upper;
  Changed();
}

void Control::SetPos(int pos) {
  pos_ = pos;
  // Setting the buddy's text reports the buddy's change on its own; Changed below then reports the
  // spin's.
  if (kind_ == ControlKind::Spin && buddy_ && owner_) {
    // A spin shows its position in the buddy edit, without thousands separators.
    owner_->Ctl(buddy_).SetText(std::to_string(pos));
  }
  Changed();
}

void Control::SetStep(int step) {
  step_ = step;
  Changed();
}

void Control::SpinBy(int steps) {
  // The position starts from the buddy's text when it holds a number.
  int pos = pos_;
  if (buddy_ && owner_) {
    const std::string& t = owner_->Ctl(buddy_).Text();
    try {
      size_t used = 0;
      // The whole text must be a number. A trailing character, a value stoll cannot parse, or one
      // it cannot hold leaves pos_ in place. The value is then clamped to the int range.
      long long v = std::stoll(t, &used);
      if (used == t.size()) pos = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    } catch (...) {
    }
  }
  const int lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
  // With a reversed range an up step lowers the value: with lower 10, upper 0 and pos 5, SpinBy(1)
  // gives 4.
  const int dir = lower_ <= upper_ ? 1 : -1;
  long long next = static_cast<long long>(pos) + static_cast<long long>(steps) * dir;
  // The sum is in long long so it cannot overflow. Past an end it stops at that end, or with Wrap
  // jumps to the other: in 0..100 at 100, SpinBy(1) gives 0 with Wrap, else 100.
  if (next > hi) next = Has(style::Wrap) ? lo : hi;
  if (next < lo) next = Has(style::Wrap) ? hi : lo;
  SetPos(static_cast<int>(next));
}

void Control::SetPainter(Painter painter) {
  painter_ = std::move(painter);
  // Requests a repaint so the new painter is used.
  Invalidate();
}

void Control::Invalidate() {
  // A view compares this counter with the last value it painted for.
  ++paintRequests_;
  Changed();
}

void Control::SetImage(int image) {
  if (image_ == image) return;
  image_ = image;
  Changed();
}

}  // namespace ui
