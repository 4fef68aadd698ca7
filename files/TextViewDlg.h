// The text of a file shown read-only inside the program: where no text editor
// could be started for a file the user asked to see or edit, the file is
// still readable, with its path as the window's title.
#pragma once

#include <string>

#include "ui/Dialog.h"

class CTextViewDlg : public ui::Dialog {
 public:
  enum { IDD = 951, IDC_TEXT = 9511 };
  // The largest part of a file shown (the program's text files are small).
  static constexpr size_t kMaxShownBytes = 4u * 1024 * 1024;

  explicit CTextViewDlg(const std::string& path);
  const std::string& Path() const { return path_; }

 protected:
  bool OnInitDialog() override;

 private:
  std::string path_;
};

// What the program says when no editor could be started for path.
std::string NoEditorText(const std::string& path);
// Opens path in the desktop's text editor; where none can be started, says so
// (naming the file) and shows the text read-only in CTextViewDlg.
void OpenFileInEditorOrView(const std::string& path);
