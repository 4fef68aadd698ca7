// CAboutDlg: the About box of "Help", "About".
#pragma once

#include "ui/Dialog.h"

class CAboutDlg : public ui::Dialog {
 public:
  enum { IDD = 100, IDR_MAINFRAME = 128 };
  CAboutDlg();
};
