#include "kit/Tips.h"

CTips::CTips(const std::string& text) : ui::Dialog(IDD, std::string()) {
  using namespace ui::lay;
  SetLayout(Column({Static(IDC_TIPS_TEXT, text), Progress(IDC_TIPS_BAR)}));
}

CTips::~CTips() {
  if (IsOpen()) DestroyWindow();
}

bool CTips::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // An empty range: the bar shows that the program is busy, without a share.
  Ctl(IDC_TIPS_BAR).SetRange(0, 0);
  return true;
}
