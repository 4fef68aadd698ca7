/*
 * Shows a file read-only when no editor can be started. OpenFileInEditorOrView first asks the host
 * for an editor. If none starts, it warns with NoEditorText and runs CTextViewDlg modally. Its
 * OnInitDialog reads the file through ReadText and fills the edit control with the text, or with
 * the reason it cannot be read.
 */
#include "files/TextViewDlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ui/Host.h"

namespace {

// The file's text with CR LF made LF; false with the reason when it cannot be read.
bool ReadText(const std::string& path, std::string& text, std::string& why) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the fstat check then refuses.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "not a regular file";
    return false;
  }
  std::string raw;
  char buf[65536];
  ssize_t n = 0;
  // Reading stops once the limit is reached, but a whole buffer may already have been appended, so
  // raw can run up to 64 KiB past the limit; it is cut back below.
  while (raw.size() < CTextViewDlg::kMaxShownBytes && (n = ::read(fd, buf, sizeof buf)) > 0)
    raw.append(buf, static_cast<size_t>(n));
  // errno is saved before close, which may change it.
  const int readErrno = errno;
  ::close(fd);
  if (n < 0) {
    why = std::strerror(readErrno);
    return false;
  }
  if (raw.size() > CTextViewDlg::kMaxShownBytes) raw.resize(CTextViewDlg::kMaxShownBytes);
  text.clear();
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text.push_back(raw[i]);
  return true;
}

}  // namespace

CTextViewDlg::CTextViewDlg(const std::string& path) : ui::Dialog(IDD, path), path_(path) {
  using namespace ui::lay;
  SetLayout(Column({
      Edit(IDC_TEXT).Style(ui::style::Multiline | ui::style::ReadOnly).Size(640, 420).Stretch(1),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
}

bool CTextViewDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  std::string text, why;
  // A read failure is shown inside the dialog instead of closing it.
  if (!ReadText(path_, text, why)) text = "The file cannot be read: " + why + ".";
  SetDlgItemText(IDC_TEXT, text);
  GotoDlgCtrl(IDC_TEXT);
  return false;
}

std::string NoEditorText(const std::string& path) {
  return "No text editor could be started for the file\n" + path +
         "\n\nIt is shown read-only in the program. To edit it, install a text editor\n"
         "(for example gnome-text-editor, kate or mousepad) or open the file in one.";
}

void OpenFileInEditorOrView(const std::string& path) {
  if (ui::CurrentHost().OpenInEditor(path)) return;
  ui::MessageBox(NoEditorText(path), ui::Buttons::Ok, ui::Icon::Warning);
  CTextViewDlg view(path);
  view.DoModal();
}
