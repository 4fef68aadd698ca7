// Menu bars from a dialog's ui::Menu.
#pragma once

#include <string>

#include "ui/Dialog.h"

class QMenuBar;

namespace gui {

// Fills a menu bar from a ui::Menu; commands go to `dialog`.
void BuildMenu(QMenuBar* bar, ui::Dialog& dialog);
// A text form of a menu, to see whether it changed.
std::string MenuKey(const ui::Menu& menu);

}  // namespace gui
