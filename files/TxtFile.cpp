#include "files/TxtFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/AtomicSave.h"
#include "files/DataFolders.h"
#include "files/FileProblem.h"
#include "ui/Host.h"
#include "files/TextNumbers.h"

namespace {

const char kWhite[] = " \t\r\n\v\f";

std::string& SharedFolder() {
  static std::string folder;
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::current_path(ec).string();
    if (ec || folder.empty()) folder = "/";
  }
  return folder;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!name.empty() && name.front() == CTxtFile::kSeparator) return name;
  if (!folder.empty() && folder.back() == CTxtFile::kSeparator) return folder + name;
  return folder + CTxtFile::kSeparator + name;
}

}  // namespace

CTxtFile::CTxtFile() = default;

CTxtFile::~CTxtFile() { CloseFile(); }

std::string CTxtFile::CurrentFolder() { return SharedFolder(); }

void CTxtFile::SetCurrentFolder(const std::string& folder) {
  if (folder.empty()) return;
  SharedFolder() = Resolve(folder);
}

std::string CTxtFile::Resolve(const std::string& name) { return Join(SharedFolder(), name); }

void CTxtFile::SetFolder(const std::string& folder) {
  m_folder = folder;
  m_workFolder = folder + kSeparator;
}

void CTxtFile::SetPathName(const std::string& path, const std::string& name) {
  m_path = Trim(path);
  m_name = name;
  auto sep = m_path.rfind(kSeparator);
  if (sep == std::string::npos) {
    m_folder.clear();
    m_workFolder.clear();
  } else {
    m_folder = m_path.substr(0, sep);
    m_workFolder = m_path.substr(0, sep + 1);
  }
}

int CTxtFile::ChooseFile() {
  ui::FileDialogRequest request;
  request.open = m_dialogKind != 0;
  request.defaultExt = m_defaultExt;
  request.fileName = m_path;
  request.filter = m_filter;
  // Without a proposed folder the dialog starts in the object's folder (or the
  // current folder), not wherever the toolkit happens to be.
  request.initialFolder = m_folder.empty() ? CurrentFolder() : Resolve(m_folder);
  // The proposed folder is made ready (created on first use, or asked about)
  // so that the dialog starts there and not in a folder of the toolkit's choice.
  if (!m_folder.empty()) (void)files::EnsureFolder(request.initialFolder);
  request.overwritePrompt = !request.open;
  std::string chosen;
  if (!ui::CurrentHost().FileDialog(request, chosen) || chosen.empty()) return 0;
  auto sep = chosen.rfind(kSeparator);
  std::string name = sep == std::string::npos ? chosen : chosen.substr(sep + 1);
  SetPathName(chosen, name);
  // A confirmed dialog makes the chosen folder current, as opening does.
  if (!m_workFolder.empty() && IsDirectory(Resolve(m_workFolder))) SetCurrentFolder(m_workFolder);
  return 1;
}

bool CTxtFile::OpenAt(const std::string& path) {
  m_openedPath = path;
  m_openProblem.clear();
  if (m_openMode == modeCreate) {
    auto save = std::make_unique<files::AtomicSave>();
    if (!save->Begin(path)) {
      const int err = errno;
      switch (save->Why()) {
        case files::AtomicSave::Refusal::ReadOnly: m_openProblem = "is read-only"; break;
        case files::AtomicSave::Refusal::NotRegular: m_openProblem = files::FileProblem(path, 0); break;
        case files::AtomicSave::Refusal::NoTemporary:
          m_openProblem = files::FolderProblem(files::AtomicSave::FolderOf(save->Target()), err);
          break;
        default: break;
      }
      return false;
    }
    // The stream writes through a second descriptor of the temporary file, so
    // closing the stream leaves the save's own descriptor for its flush.
    const int fd = ::fcntl(save->Fd(), F_DUPFD_CLOEXEC, 0);
    m_file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!m_file) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    m_save = std::move(save);
    return true;
  }
  int flags = O_RDONLY;
  const char* mode = "rb";
  switch (m_openMode) {
    case modeReadWrite: flags = O_RDWR; mode = "r+b"; break;
    // Appending mode: every write lands at the end, so a whole-file writer
    // used on an existing file can never overwrite its start.
    case modeAppend: flags = O_WRONLY | O_APPEND | O_CREAT; mode = "ab"; break;
    default: break;
  }
  // Opened without waiting, so that a FIFO cannot block the program.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    m_openProblem = files::FileProblem(path, errno);
    return false;
  }
  struct stat st {};
  // Writing goes into regular files only; a file opened for reading is looked
  // at by ReadAll, which refuses anything else with the read message.
  const bool usable = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || flags == O_RDONLY);
  if (usable) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m_file = usable ? ::fdopen(fd, mode) : nullptr;
  if (!m_file) {
    m_openProblem = files::FileProblem(path, usable ? errno : 0);
    ::close(fd);
    return false;
  }
  return true;
}

int CTxtFile::OpenFile() {
  CloseFile();
  m_missingInNewFolder = false;
  // The working folder (made ready first, see files/DataFolders.h) becomes
  // current when it exists. Otherwise the base keeps the current folder and
  // opens the name there; under the program's folder guard, though, a folder
  // the user did not let be created is not swapped for the current one, and
  // the file fails by its path.
  bool folderReady = true;
  std::string folder;
  if (!m_workFolder.empty()) {
    folder = Resolve(m_workFolder);
    folderReady = files::EnsureFolder(folder) && IsDirectory(folder);
    if (folderReady) SetCurrentFolder(folder);
  }
  const bool tryName = folderReady || !files::FolderGuardInstalled();
  bool open = !m_name.empty() && tryName && OpenAt(Resolve(m_name));
  for (int attempt = 0; !open && attempt < 2 && !m_path.empty(); ++attempt) open = OpenAt(Resolve(m_path));
  if (!open && m_openMode == modeRead && folderReady && errno == ENOENT && files::IsNewFolder(folder)) {
    // Reading a file that a folder made in this run cannot hold yet.
    m_missingInNewFolder = true;
    return 0;
  }
  if (!open) {
    std::string text = kMsgOpenFailed;
    text.replace(text.find("%s"), 2, m_path);
    // The reason of the last try on a line of its own (none for a missing
    // file, which the text says).
    if (!m_openProblem.empty()) text += "\n" + m_openProblem;
    ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::Warning);
    return 0;
  }
  return 1;
}

bool CTxtFile::CloseFile() {
  bool ok = true;
  if (m_file) ok = std::fclose(m_file) == 0;
  m_file = nullptr;
  m_save.reset();  // an unfinished save removes its temporary file
  return ok;
}

bool CTxtFile::FinishFile() {
  bool ok = true;
  if (m_file) ok = std::fclose(m_file) == 0;
  m_file = nullptr;
  if (m_save && ok) ok = m_save->Commit();
  m_save.reset();
  return ok;
}

void CTxtFile::ShowError(const char* text) { ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::Error, "Error"); }

bool CTxtFile::WriteText(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::size_t len = (nl == std::string::npos ? text.size() : nl) - start;
    if (len && std::fwrite(text.data() + start, 1, len, m_file) != len) return false;
    if (nl == std::string::npos) break;
    if (std::fwrite("\r\n", 1, 2, m_file) != 2) return false;
    start = nl + 1;
  }
  return true;
}

std::string CTxtFile::StandardHeader(const std::string& path, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[128];
  std::size_t n = std::strftime(stamp, sizeof stamp, "\n; %Y-%m-%d %H:%M:%S\n", &tm);
  std::string header = "; " + path;
  header.append(stamp, n);
  header +=
      "; Don't change the structure of the file.\n"
      "; Comment may be added after ;\n"
      "; Note1:                         \n"
      "; Note2:                         \n"
      "; Note3:                         \n";
  return header;
}

bool CTxtFile::ReadAll(std::vector<std::string>& comments, std::vector<std::string>& data) {
  comments.clear();
  data.clear();
  struct stat st {};
  if (::fstat(::fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxReadBytes) return false;
  std::string line;
  int c;
  bool any = false;
  // Counted as well: a file that grows while it is read, or reports no size
  // (as files under /proc do), stops at the same bound.
  long long bytes = 0;
  while ((c = std::fgetc(m_file)) != EOF) {
    if (++bytes > kMaxReadBytes) return false;
    any = true;
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    std::string text = Trim(line);
    (text.empty() || text.front() == ';' ? comments : data).push_back(std::move(text));
    line.clear();
    any = false;
  }
  if (std::ferror(m_file)) return false;
  if (any) {
    std::string text = Trim(line);
    (text.empty() || text.front() == ';' ? comments : data).push_back(std::move(text));
  }
  return true;
}

bool CTxtFile::ChooseAndOpen() {
  m_cancelled = false;
  if (m_ask && !ChooseFile()) {
    // The user cancelled: said once, and not as an error.
    m_cancelled = true;
    ui::MessageBox(kMsgNoFileName, ui::Buttons::Ok, ui::Icon::Information);
    return false;
  }
  if (!OpenFile()) {
    if (!m_missingInNewFolder) ShowError(kMsgOpenTheFile);
    return false;
  }
  return true;
}

int CTxtFile::ReadLines(std::vector<std::string>& comments, std::vector<std::string>& data) {
  if (!ChooseAndOpen()) return 0;
  std::vector<std::string> c, d;
  errno = 0;
  bool ok = ReadAll(c, d);
  const int err = ok ? 0 : errno;
  CloseFile();
  if (!ok) {
    ShowError((std::string(kMsgReadFile) + "\n" + files::PathWithProblem(m_openedPath, err, kMaxReadBytes)).c_str());
    return 0;
  }
  comments = std::move(c);
  data = std::move(d);
  return 1;
}

int CTxtFile::WriteWhole(const std::vector<std::string>& comments, const std::vector<std::string>& data,
                         bool lastOnly) {
  // The newest line of an empty list does not exist: refuse before the file
  // is touched, so an existing log keeps its content.
  if (lastOnly && data.empty()) {
    ShowError(kMsgWriteData);
    return 0;
  }
  if (!ChooseAndOpen()) return 0;
  // The header names the file by its full path; a relative or empty path
  // (fixed names) is named by the absolute path that was opened.
  const std::string& shown = !m_path.empty() && m_path.front() == kSeparator ? m_path : m_openedPath;
  bool ok = WriteText(StandardHeader(shown, ui::CurrentHost().Now()));
  for (std::size_t i = 0; ok && i < comments.size(); ++i) ok = WriteText(comments[i]);
  if (ok) ok = std::fflush(m_file) == 0;
  if (!ok) {
    CloseFile();
    ShowError(kMsgWriteComment);
    return 0;
  }
  if (lastOnly) {
    ok = WriteText(data.back());
  } else {
    for (std::size_t i = 0; ok && i < data.size(); ++i) ok = WriteText(data[i]);
  }
  // Errors of buffered writes show up when the data reaches the disk; only a
  // file written completely replaces the old one.
  if (ok) {
    ok = FinishFile();
  } else {
    CloseFile();
  }
  if (!ok) {
    ShowError(kMsgWriteData);
    return 0;
  }
  return 1;
}

int CTxtFile::WriteLines(const std::vector<std::string>& comments, const std::vector<std::string>& data) {
  return WriteWhole(comments, data, false);
}

int CTxtFile::WriteLastLine(const std::vector<std::string>& comments, const std::vector<std::string>& data) {
  return WriteWhole(comments, data, true);
}

int CTxtFile::AppendLine(const std::string& text) {
  if (!ChooseAndOpen()) return 0;
  bool ok = std::fseek(m_file, 0, SEEK_END) == 0 && WriteText(text);
  if (!FinishFile()) ok = false;
  if (!ok) {
    ShowError(kMsgWriteData);
    return 0;
  }
  return 1;
}

int CTxtFile::SplitValue(const std::string& line, std::string& value, std::string& comment) {
  auto e = line.find('=');
  auto s = line.find(';');
  if (e == std::string::npos || e < 1) return 0;
  if (s == std::string::npos || s < 4) {
    value = line.substr(e + 1);
    comment.clear();
  } else {
    value = s > e ? line.substr(e + 1, s - e - 1) : std::string();
    comment = line.substr(s + 1);
  }
  return 1;
}

int CTxtFile::ReadReal(const std::string& line, float& real, std::string& comment) {
  std::string value;
  if (!SplitValue(line, value, comment)) return 0;
  real = files::ScanFloat(value.c_str());
  return 1;
}

int CTxtFile::ReadShort(const std::string& line, int16_t& out, std::string& comment) {
  std::string value;
  if (!SplitValue(line, value, comment)) return 0;
  // The low 16 bits of the number read.
  out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(files::ScanInteger(value.c_str()))));
  return 1;
}

bool CTxtFile::StartsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

std::string CTxtFile::Trim(const std::string& text) {
  auto first = text.find_first_not_of(kWhite);
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(kWhite);
  return text.substr(first, last - first + 1);
}

void CTxtFile::PrepareView(const std::string& folder, const std::string& wildcard) {
  m_path = folder + kSeparator + wildcard;
  SetFolder(folder);
  m_dialogKind = kindOpen;
}

void CTxtFile::PrepareRead(const std::string& folder, const std::string& wildcard) {
  PrepareView(folder, wildcard);
  m_ask = 1;
  m_openMode = modeRead;
}

void CTxtFile::PrepareWrite(const std::string& folder, int ask) {
  SetFolder(folder);
  m_ask = ask;
  m_dialogKind = kindSave;
  m_openMode = modeCreate;
}

void CTxtFile::PrepareAppend(const std::string& folder) {
  SetFolder(folder);
  m_ask = 0;
  m_openMode = modeAppend;
}

void CTxtFile::PrepareCreate(const std::string& folder) {
  SetFolder(folder);
  m_ask = 0;
  m_dialogKind = kindSave;
  m_openMode = modeCreate;
}

void CTxtFile::NameFromNumber(const std::string& folder, const std::string& prefix, const std::string& number,
                              const std::string& extension) {
  std::string name = prefix + number + extension;
  SetPathName(Trim(folder) + kSeparator + name, name);
}

std::string CTxtFile::Decimal(uint32_t number) { return std::to_string(number); }

std::string CTxtFile::FiveDigits(uint32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;
}
