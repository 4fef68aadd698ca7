// Showing a text file to the user: in the desktop's editor, or read-only in
// the program. Kept apart from the file machinery so that a program that only
// reads and writes text files (kavractl) links no dialog.
#include "files/TextViewDlg.h"
#include "files/TxtFile.h"

int CTxtFile::ViewFile() {
  if (!ChooseFile()) {
    ui::MessageBox(kMsgNoFileName, ui::Buttons::Ok, ui::Icon::Information);
    return 0;
  }
  OpenInEditor();
  return 1;
}

void CTxtFile::OpenInEditor() {
  // The file's full path; a bare name is taken in the current folder, which
  // the dialog or the last opening has made the file's folder. The host
  // starts the editor without a shell and does not wait for it.
  std::string target = !m_path.empty() && m_path.front() == kSeparator ? m_path
                       : Resolve(m_name.empty() ? m_path : m_name);
  OpenFileInEditorOrView(target);
}
