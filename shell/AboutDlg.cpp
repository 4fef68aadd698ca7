/*
 * Lays out the About box: the program picture beside the version text, above an OK button.
 */
#include "shell/AboutDlg.h"

#include "kit/Strings.h"

CAboutDlg::CAboutDlg() : ui::Dialog(IDD, "About") {
  using namespace ui::lay;
  SetLayout(Column({
      Row({Picture(ui::IDC_STATIC, IDR_MAINFRAME), Label(kit::kVersionText), Stretch()}),
      ButtonRow({DefButton(ui::IDOK, "OK")}),
  }));
}
