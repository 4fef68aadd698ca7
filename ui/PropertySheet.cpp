// Property sheets: a page's activation and leaving, and the sheet that holds
// the pages in tabs with OK, Cancel and Apply.
#include <algorithm>

#include "ui/Dialog.h"

namespace ui {

// The page's window is opened, with the sheet as owner, only on its first activation; later
// activations just return true.
bool PropertyPage::OnSetActive() {
  if (!initialised_) {
    initialised_ = true;
    OpenWindow(sheet_);
  }
  return true;
}

// Leaving a page reads its controls back through UpdateData(true); a false result keeps the page
// active in SetActivePage, OnOK and OnApply.
bool PropertyPage::OnKillActive() { return UpdateData(true); }

// The sheet's own layout is only the OK, Cancel and Apply row; Apply runs OnApply without ending
// the dialog.
PropertySheet::PropertySheet(int resourceId, std::string caption) : Dialog(resourceId, std::move(caption)) {
  SetLayout(lay::ButtonRow(
      {lay::DefButton(IDOK, "OK"), lay::Button(IDCANCEL, "Cancel"), lay::Button(ID_APPLY_NOW, "&Apply")}));
  OnClick(ID_APPLY_NOW, [this] { OnApply(); });
}

void PropertySheet::AddPage(PropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
  // Adding a page to an open sheet that has no active page activates the first page at once.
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
  // Removing the active page moves activation to the page now at the same index, or to the last
  // one, e.g. removing index 2 of 3 makes index 1 active; only an open sheet calls OnSetActive on
  // it.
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
  // Before the sheet opens, the choice is stored in start_, which OnInitDialog uses.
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
  // The start page was clamped into range above, e.g. a start of 5 with three pages opens on index
  // 2; activating it opens its window.
  if (PropertyPage* page = GetActivePage()) page->OnSetActive();
  return true;
}

// Only pages whose windows were opened get OnSheetOK or OnSheetCancel; a page never shown gets
// neither.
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

// Returns the first non-empty text among opened pages, in page order, or an empty string when none
// has unsaved results.
std::string PropertySheet::UnsavedResults() const {
  for (const PropertyPage* page : pages_)
    if (page->initialised_)
      if (std::string unsaved = page->UnsavedResults(); !unsaved.empty()) return unsaved;
  return {};
}

// The same steps as OnOK, but the sheet stays open.
void PropertySheet::OnApply() {
  if (PropertyPage* page = GetActivePage()) {
    if (!page->OnKillActive()) return;
  }
  for (auto* page : pages_) {
    if (page->initialised_) page->OnSheetOK();
  }
}

}  // namespace ui
