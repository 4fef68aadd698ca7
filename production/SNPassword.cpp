/*
 * A masked password dialog. DoDataExchange copies the edit text into m_Password. Forget, which the
 * destructor also calls, overwrites both the string and the edit with zero characters, then
 * empties them.
 */
#include "production/SNPassword.h"

#include <algorithm>

CSNPassword::CSNPassword() : ui::Dialog(IDD, "SN Password") {
  using namespace ui::lay;
  SetLayout(Column({
      Row({Label("Please Input Password: "), Edit(IDC_PASSWORD).Style(ui::style::Password).Chars(16)}),
      ButtonRow({DefButton(ui::IDOK, "OK"), Button(ui::IDCANCEL, "Cancel")}),
  }));
}

CSNPassword::~CSNPassword() { Forget(); }

void CSNPassword::Forget() {
  // The typed text does not stay in memory longer than the check.
  std::fill(m_Password.begin(), m_Password.end(), '\0');
  m_Password.clear();
  // The control is touched only when Find reports it, so Forget still works once the window is
  // gone.
  if (Find(IDC_PASSWORD)) {
    Ctl(IDC_PASSWORD).SetTextFromView(std::string(Ctl(IDC_PASSWORD).Text().size(), '\0'));
    Ctl(IDC_PASSWORD).SetTextFromView({});
  }
}

void CSNPassword::DoDataExchange(ui::DataExchange& dx) { dx.Text(IDC_PASSWORD, m_Password); }
