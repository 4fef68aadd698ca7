// Opening a file in the text editor: where none can be started, a box names
// the file and the text is shown read-only inside the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/TextViewDlg.h"
#include "files/TxtFile.h"
#include "files/testing/TestFiles.h"
#include "ui/testing/ScriptedHost.h"

namespace {

// A desktop without a text editor or launcher.
class NoEditorHost : public ui::testing::ScriptedHost {
 public:
  // Calls the base so the path is still recorded in editedFiles, then returns false as a desktop
  // where no editor starts would.
  bool OpenInEditor(const std::string& path) override {
    ScriptedHost::OpenInEditor(path);
    return false;
  }
};

TEST(TextView, WithoutAnEditorTheFileIsNamedAndShownReadOnly) {
  files::testing::TempDir dir{"kavra-view"};
  const std::string path = dir / "Basic30000.bal";
  files::testing::WriteFile(path, "; header\r\nb0= -6.0e+02\r\nb1= 4.0e-01\r\n");
  // Each pass opens the same file: with the plain host the editor starts and nothing else may
  // appear; with NoEditorHost one box and the read-only view must follow.
  for (const bool editor : {true, false}) {
    SCOPED_TRACE(editor ? "an editor starts" : "no editor");
    std::unique_ptr<ui::testing::ScriptedHost> host =
        editor ? std::make_unique<ui::testing::ScriptedHost>() : std::make_unique<NoEditorHost>();
    std::string shown, title;
    bool readOnly = false;
    // Runs only when the view dialog is shown modally; it copies the text, the read-only style and
    // the title before closing with Escape.
    host->ExpectModal(CTextViewDlg::IDD, [&](ui::Dialog& d) {
      shown = d.GetDlgItemText(CTextViewDlg::IDC_TEXT);
      readOnly = d.Ctl(CTextViewDlg::IDC_TEXT).Has(ui::style::ReadOnly);
      title = d.Title();
      d.PressEscape();
    });
    CTxtFile f;
    f.SetPathName(path, "Basic30000.bal");
    f.OpenInEditor();
    EXPECT_EQ(host->editedFiles, std::vector<std::string>{path});
    if (editor) {
      EXPECT_TRUE(host->boxes.empty());
      EXPECT_TRUE(host->modals.empty()) << "a view although the editor started";
    } else {
      EXPECT_EQ(host->Texts(), std::vector<std::string>{NoEditorText(path)});
      EXPECT_NE(NoEditorText(path).find(path), std::string::npos);
      // The file's CR LF line ends reach the view as LF.
      EXPECT_EQ(shown, "; header\nb0= -6.0e+02\nb1= 4.0e-01\n");
      EXPECT_TRUE(readOnly);
      EXPECT_EQ(title, path);
    }
  }
}

TEST(TextView, AFileThatCannotBeReadSaysWhyInTheView) {
  NoEditorHost host;
  files::testing::TempDir dir{"kavra-view"};
  std::string shown;
  host.ExpectModal(CTextViewDlg::IDD, [&](ui::Dialog& d) { shown = d.GetDlgItemText(CTextViewDlg::IDC_TEXT); });
  OpenFileInEditorOrView(dir / "gone.txt");
  // A file that is gone still opens the view, whose text gives the reason in place of the content.
  EXPECT_EQ(shown, "The file cannot be read: No such file or directory.");
}

}  // namespace
