// Looks at the progress window (CProgDlg) while a long operation runs under
// it, for the tests of the dialogs that show one.
#pragma once

#include <functional>

#include "kit/ProgDlg.h"
#include "ui/testing/ScriptedHost.h"

namespace kit::testing {

// Runs `look` at every handling of waiting messages while the progress window
// is open, with that window; `look` returns true to press its Cancel.
inline void WatchProgress(ui::testing::ScriptedHost& host, std::function<bool(CProgDlg&)> look) {
  host.AtWait(1, [&host, look] {
    auto* progress = dynamic_cast<CProgDlg*>(host.FindOpen(CProgDlg::IDD));
    if (progress && look(*progress)) {
      progress->PressEscape();
      return;
    }
    WatchProgress(host, look);
  });
}

}  // namespace kit::testing
