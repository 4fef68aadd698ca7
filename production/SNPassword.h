// CSNPassword: dialog 162 "SN Password", which asks for the service password
// of the Serial Number dialog in a masked edit.
#pragma once

#include <string>

#include "ui/Dialog.h"

class CSNPassword : public ui::Dialog {
 public:
  enum { IDD = 162 };
  enum : int { IDC_PASSWORD = 1592 };

  CSNPassword();
  ~CSNPassword() override;

  // The text typed, after "OK". The caller compares it and clears it.
  std::string m_Password;
  void Forget();

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
};
