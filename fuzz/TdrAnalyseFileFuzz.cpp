// Fuzzes the reading of a TDR analysis file (.ana): the program shows it in
// the text editor or, where none can be started, read-only in its own window.
// The text shown is the file's with CR LF made LF.
#include <cstdint>
#include <string>

#include "files/TextViewDlg.h"
#include "fuzz/FuzzInput.h"
#include "production/TxtTDRAnalyse.h"
#include "ui/Dialog.h"
#include "ui/testing/ScriptedHost.h"

namespace {

// A desktop without a text editor.
class NoEditorHost : public ui::testing::ScriptedHost {
 public:
  bool OpenInEditor(const std::string&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoEditorHost host;
  static const fuzz::InputFile input("ana", "TDRAna30000.ana");
  host.Clear();
  input.Write(data, size);
  std::string shown;
  bool opened = false;
  host.ChooseFile(input.Path());
  host.ExpectModal(CTextViewDlg::IDD, [&](ui::Dialog& view) {
    opened = true;
    shown = view.GetDlgItemText(CTextViewDlg::IDC_TEXT);
    view.EndDialog(ui::IDCANCEL);
  });
  CTxtTDRAnalyse file;
  fuzz::Check(file.ViewFile() == 1, "a chosen file is viewed");
  fuzz::Check(opened, "without an editor the file is shown in the program");
  std::string expected;
  for (size_t i = 0; i < size; ++i)
    if (!(data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')) expected.push_back(static_cast<char>(data[i]));
  fuzz::Check(shown == expected, "the text shown is the file's");
  return 0;
}
