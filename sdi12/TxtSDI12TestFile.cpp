/*
 * Names and writes SDI-12 test result files through the CTxtFile base. NameFile sets the folder
 * and the proposed name. WriteLog then writes that file without asking, or Save writes it through
 * a save dialog and follows it with two CSV companions derived from whatever path the user chose.
 * Every write first sets m_ask, m_dialogKind and m_openMode and then calls WriteLines. A failed
 * write shows kMsgWriteFailed unless the user cancelled, and Save stops at the first failure.
 */
#include "sdi12/TxtSDI12TestFile.h"

#include "ui/Host.h"

CTxtSDI12TestFile::CTxtSDI12TestFile() {
  ApplySettings({"SDI12Test", "SDI12Test Files(*.mes)|*.mes|All(*.*)|*.*||", 1, kindOpen, modeCreate});
}

void CTxtSDI12TestFile::NameFile(const std::string& folder, uint32_t serialNo, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  // The dash and fourteen digits take 15 characters plus the terminator, well inside the 32-byte
  // buffer.
  std::strftime(stamp, sizeof stamp, "-%Y%m%d%H%M%S", &local);
  SetFolder(Trim(folder));
  NameFromNumber(folder, "SDI12Test", Decimal(serialNo) + stamp, ".mes");
}

int CTxtSDI12TestFile::WriteLog(const std::vector<std::string>& rows) {
  m_ask = 0;
  m_dialogKind = kindSave;
  m_openMode = modeCreate;
  // Returns 1 on success; on failure the caller gets 0 whether or not a message was shown.
  if (WriteLines({kLogColumns}, rows)) return 1;
  // A cancelled dialog is not a write failure, so it gets no message.
  if (!Cancelled()) ui::MessageBox(kMsgWriteFailed);
  return 0;
}

std::string CTxtSDI12TestFile::CsvPath(const std::string& path, const char* suffix) {
  const size_t sep = path.rfind(kSeparator);
  const size_t dot = path.rfind('.');
  // "/data/run.mes" gives "/data/run-EN.csv". "/data/.cfg" has its dot right after the separator,
  // so it counts as having no extension and gives "/data/.cfg-EN.csv". In "v1.2/run" the dot comes
  // before the separator, so the suffix is appended.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep + 1)) return path.substr(0, dot) + suffix;
  return path + suffix;
}

int CTxtSDI12TestFile::Save(const std::vector<std::string>& rows, const std::vector<std::string>& english,
                            const std::vector<std::string>& german) {
  m_ask = 1;
  m_dialogKind = kindSave;
  m_openMode = modeCreate;
  if (!WriteLines({kSavedColumns}, rows)) {
    if (!Cancelled()) ui::MessageBox(kMsgWriteFailed);
    return 0;
  }
  // Copied before the loop so both companions derive from the file the user chose, even though
  // SetPathName is called between the writes.
  const std::string chosen = m_path;
  const struct {
    const char* suffix;
    const char* columns;
    const std::vector<std::string>& lines;
  } companions[] = {{"-EN.csv", kEnglishColumns, english}, {"-DE.csv", kGermanColumns, german}};
  for (const auto& c : companions) {
    const std::string path = CsvPath(chosen, c.suffix);
    const size_t sep = path.rfind(kSeparator);
    // The second argument is the bare file name after the last separator, or the whole path when
    // there is none.
    SetPathName(path, sep == std::string::npos ? path : path.substr(sep + 1));
    // Companions are written beside the chosen file without a second dialog.
    m_ask = 0;
    m_dialogKind = kindSave;
    m_openMode = modeCreate;
    if (!WriteLines({c.columns}, c.lines)) {
      if (!Cancelled()) ui::MessageBox(kMsgWriteFailed);
      return 0;
    }
  }
  return 1;
}
