// The host's file dialogs (with the conversion of classic filter strings to
// Qt's) and the text editor it opens files in.
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "gui/QtHost.h"
#include "gui/Renderer.h"

namespace gui {

QStringList ConvertFilter(const std::string& filter) {
  QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i].trimmed();
    QString patterns = parts[i + 1].trimmed();
    if (desc.isEmpty() && patterns.isEmpty()) break;
    QStringList pats;
    for (QString p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      p = p.trimmed();
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
      pats << p;
    }
    if (pats.isEmpty()) pats << QStringLiteral("*");
    // The description's own "(...)" part names the patterns already; Qt takes
    // the patterns from the last parentheses, so give it the converted ones.
    const qsizetype open = desc.lastIndexOf(QLatin1Char('('));
    if (open > 0 && desc.endsWith(QLatin1Char(')'))) desc = desc.left(open).trimmed();
    out << desc + QStringLiteral(" (") + pats.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return out;
}

bool QtHost::FileDialog(const ui::FileDialogRequest& r, std::string& path) {
  std::vector<std::string> paths;
  ui::FileDialogRequest single = r;
  single.multiSelect = false;
  if (!FileDialogMulti(single, paths)) return false;
  path = paths.front();
  return true;
}

bool QtHost::FileDialogMulti(const ui::FileDialogRequest& r, std::vector<std::string>& paths) {
  Binder::FlushAll();
  if (answerFile) return answerFile(r, paths) && !paths.empty();
  QFileDialog dlg(TopWindow(), Q(r.title));
  dlg.setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dlg.setFileMode(r.open && r.multiSelect    ? QFileDialog::ExistingFiles
                 : r.open && r.fileMustExist ? QFileDialog::ExistingFile
                                             : QFileDialog::AnyFile);
  QFileDialog::Options opts;
  if (!r.overwritePrompt) opts |= QFileDialog::DontConfirmOverwrite;
  dlg.setOptions(opts);
  const QStringList filters = ConvertFilter(r.filter);
  if (!filters.isEmpty()) dlg.setNameFilters(filters);
  if (!r.defaultExt.empty()) dlg.setDefaultSuffix(Q(r.defaultExt));
  // The proposed name may carry a folder (with either separator).
  QString name = Q(r.fileName);
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QString folder = Q(r.initialFolder);
  folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // A proposal that is a pattern ("folder/*.epr") names the folder and the
  // kind of file, not a name: the dialog opens in that folder with the name
  // field empty (the filter already shows the pattern), so that "*.epr" is
  // never offered as the name to save under.
  const QString base = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  const bool pattern = base.contains(QLatin1Char('*')) || base.contains(QLatin1Char('?'));
  if (pattern) {
    name.chop(base.size());
    if (!name.isEmpty()) folder = name;
    name.clear();
  }
  QFileInfo fi(name);
  if (!name.isEmpty() && (name.contains(QLatin1Char('/')))) {
    if (fi.isDir()) {
      dlg.setDirectory(fi.absoluteFilePath());
    } else {
      if (fi.absoluteDir().exists()) dlg.setDirectory(fi.absolutePath());
      dlg.selectFile(fi.fileName());
    }
  } else {
    if (!folder.isEmpty() && QDir(folder).exists()) dlg.setDirectory(folder);
    if (!name.isEmpty()) dlg.selectFile(name);
  }
  if (dlg.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dlg.selectedFiles();
  if (chosen.isEmpty()) return false;
  paths.clear();
  for (const QString& file : chosen) paths.push_back(S(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
  return true;
}

bool QtHost::OpenInEditor(const std::string& path) {
  // The desktop's text editor, started directly (never through a shell).
  static const char* const editors[] = {"gnome-text-editor", "gedit",  "kwrite", "kate",      "mousepad",
                                        "pluma",             "xed",    "featherpad", "leafpad", "geany"};
  const QString file = Q(path);
  for (const char* e : editors) {
    const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(e));
    if (!exe.isEmpty() && QProcess::startDetached(exe, {file})) return true;
  }
  // Without xdg-open Qt has no launcher and says so only on its error stream:
  // report the failure, so that the file is shown inside the program instead.
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

}  // namespace gui
