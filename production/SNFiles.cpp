/*
 * Holds the serial number folder's file helpers: the "SerialNum.txt" export, two copies that
 * replace their target only when whole, the escape for TAB-separated fields, and the note of
 * issued numbers. Each change to the note reads the whole file, edits the entries in memory and
 * writes them all back through files::AtomicSave. When no entry is left, the file is removed
 * instead. A missing note reads as an empty one.
 */
#include "production/SNFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "files/AtomicSave.h"
#include "files/BnrFile.h"
#include "ui/Format.h"
#include "ui/Host.h"
#include "production/TxtSNFile.h"

using ui::Format;

namespace {

// Closes the descriptor when the scope ends, so every early return closes its files; a negative fd
// (a failed open, or one already closed by hand) is skipped.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::vector<std::string> SNTextComments() {
  return {"; Ser.No       Modultyp    HW    FW    Date        Time        Tester          User\n"};
}

std::vector<std::string> SNTextLines(const CSNData& data) {
  std::vector<std::string> lines;
  for (int i = 0; i < data.Count(); ++i) {
    const TSNRecord r = data.At(i);
    // The serial number is padded to five places, and the module type, date, time and tester are
    // right-aligned to their widths; a longer value widens its column and is never cut.
    lines.push_back(Format("%5u  %16s  %s  %s  %10s  %8s  %16s   %s\n", static_cast<unsigned>(r.SerialNo),
                           r.ModuleType.c_str(), r.HWVersion.c_str(), r.FWVersion.c_str(), r.Date.c_str(),
                           r.Time.c_str(), r.Tester.c_str(), r.User.c_str()));
  }
  return lines;
}

int WriteSNText(const std::string& folder, const CSNData& data) {
  CTxtSNFile file;
  file.SetFolder(folder);
  file.SetAskFlag(0);
  file.SetDialogKind(CTxtFile::kindSave);
  file.SetOpenMode(CTxtFile::modeCreate);
  // A failing write has already shown the text file base's own messages; "Write file failed!"
  // follows them.
  if (!file.WriteLines(SNTextComments(), SNTextLines(data))) {
    ui::MessageBox(kMsgWriteFileFailed);
    return 0;
  }
  return 1;
}

int CopyFileKeepingTimes(const std::string& source, const std::string& target, size_t bufferSize) {
  FdCloser in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  // A source that is not a regular file (a folder or a device) is refused like a missing one.
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ui::MessageBox(kMsgCopyNoInput);
    return 0;
  }
  files::AtomicSave out;
  if (!out.Begin(target)) {
    ui::MessageBox(kMsgCopyNoOutput);
    return 0;
  }
  // A bufferSize of 0 is refused like a failed allocation, because a read into zero bytes returns
  // 0 and would end the copy as if the source were empty.
  std::unique_ptr<char[]> buffer(bufferSize > 0 ? new (std::nothrow) char[bufferSize] : nullptr);
  if (!buffer) {
    ui::MessageBox(kMsgCopyNoBuffer);
    return 0;
  }
  auto systemError = [](int error) {
    ui::MessageBox(std::strerror(error));
    return 0;
  };
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer.get(), bufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError(errno);
    }
    if (n == 0) break;
    // A short write is continued from done until the whole chunk of n bytes is out; EINTR repeats
    // the same call.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.Fd(), buffer.get() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return systemError(errno);
      }
      done += w;
    }
  }
  // The source's permissions and times; the rename keeps them.
  (void)::fchmod(out.Fd(), st.st_mode & 07777);
  // The times are set after the last write, since a later write would change the modification time
  // again.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.Fd(), times) != 0) return systemError(errno);
  // Commit can fail without setting errno; EIO is then the reason shown.
  if (!out.Commit()) return systemError(errno ? errno : EIO);
  return 1;
}

bool CopyFileUnflushed(const std::string& source, const std::string& target, std::string& error) {
  FdCloser in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = source + ": " + std::strerror(in.fd < 0 ? errno : EINVAL);
    return false;
  }
  // The counter is atomic so that copies running on different threads of one process never choose
  // the same temporary name.
  static std::atomic<unsigned> serial{0};
  // Links are followed so that the rename replaces the file a link points to rather than the link.
  // The temporary file sits in that file's folder, so the rename stays within one filesystem.
  const std::string path = files::AtomicSave::FollowLinks(target);
  const std::string temp = files::AtomicSave::FolderOf(path) + "/" +
                           files::AtomicSave::TemporaryName(static_cast<long>(::getpid()), 0x80000000u | serial++);
  // With O_EXCL, a leftover file of the same name makes the copy fail instead of being
  // overwritten.
  FdCloser out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  bool ok = out.fd >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out.fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that returns 0 also counts as a failure, so the loop cannot spin forever.
      ok = w > 0;
      if (ok) done += w;
    }
  }
  // The source's permissions and times, as CopyFileKeepingTimes gives them.
  if (ok) (void)::fchmod(out.fd, st.st_mode & 07777);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && ::futimens(out.fd, times) == 0;
  // The first failure's errno is kept before close can overwrite it; if it is zero, the errno of a
  // failed close or rename is shown instead.
  const int why = errno;
  if (out.fd >= 0 && ::close(out.fd) != 0) ok = false;
  // Marked as closed so that FdCloser does not close it a second time.
  out.fd = -1;
  // Nothing is synced here: the rename reaches the disk only with the caller's SyncFolder. On
  // failure the temporary file is removed and the old target stays.
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    error = target + ": " + std::strerror(why ? why : errno);
    ::unlink(temp.c_str());
  }
  return ok;
}

bool SyncFolder(const std::string& folder) { return files::FlushFolder(folder); }

// Example: "a", TAB, "b" becomes "a", backslash, "t", "b", so the field can sit between TABs of a
// note line.
std::string EscapeTabField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

bool UnescapeTabField(const std::string& field, std::string& text) {
  text.clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      text += field[i];
      continue;
    }
    // A backslash at the end returns false; text then holds the part decoded so far.
    if (++i == field.size()) return false;
    switch (field[i]) {
      case '\\': text += '\\'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case 'n': text += '\n'; break;
      default: return false;
    }
  }
  return true;
}

std::string CSNIssueNote::Path() const { return CBnrFile::PathInFolder(m_Folder, kFileName); }

bool CSNIssueNote::Read(std::vector<uint32_t>& numbers, std::string& error) const {
  numbers.clear();
  std::vector<TEntry> entries;
  if (!Read(entries, error)) return false;
  for (const TEntry& e : entries) numbers.push_back(e.serialNo);
  return true;
}

bool CSNIssueNote::Read(std::vector<TEntry>& entries, std::string& error) const {
  entries.clear();
  const std::string path = Path();
  // O_NONBLOCK keeps the open from hanging if a FIFO stands at the note's path.
  FdCloser in{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // A note longer than 1 MiB is refused rather than read without bound.
    if (text.size() > 1 << 20) {
      error = path + " is too long for a note of serial numbers";
      return false;
    }
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    const std::string number = line.substr(0, tab);
    char* stop = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(number.c_str(), &stop, 10);
    // The first-character test rejects the leading space, '+' or '-' that strtoul would accept;
    // "-1" would otherwise wrap. Example: "1000\tline 1\tbench2\t4242" gives 1000, and its by is
    // the rest after the first TAB, still escaped.
    if (errno != 0 || *stop != 0 || number.empty() || number[0] < '0' || number[0] > '9' || v > 0xFFFFFFFFul) {
      error = path + ": '" + line + "' is not a serial number";
      return false;
    }
    entries.push_back({static_cast<uint32_t>(v), tab == std::string::npos ? std::string() : line.substr(tab + 1)});
  }
  return true;
}

bool CSNIssueNote::Add(uint32_t serialNo, std::string& error) { return Add(serialNo, std::string(), error); }

bool CSNIssueNote::Add(uint32_t serialNo, const std::string& by, std::string& error) {
  std::vector<TEntry> entries;
  if (!Read(entries, error)) return false;
  // A number that is already noted is appended again, not merged.
  entries.push_back({serialNo, by});
  return Write(entries, error);
}

bool CSNIssueNote::Remove(uint32_t serialNo, std::string& error) {
  std::vector<TEntry> entries;
  if (!Read(entries, error)) return false;
  const size_t before = entries.size();
  // Every entry with this number goes. If nothing matched, nothing is written; if the last entry
  // went, the file is removed.
  std::erase_if(entries, [serialNo](const TEntry& e) { return e.serialNo == serialNo; });
  if (entries.size() == before) return true;
  return entries.empty() ? Clear(error) : Write(entries, error);
}

bool CSNIssueNote::Write(const std::vector<uint32_t>& numbers, std::string& error) {
  std::vector<TEntry> entries;
  for (uint32_t n : numbers) entries.push_back({n, {}});
  return Write(entries, error);
}

bool CSNIssueNote::Write(const std::vector<TEntry>& entries, std::string& error) {
  if (entries.empty()) return Clear(error);
  std::string text;
  // Each line ends in CR LF; an entry with an empty by is written as the number alone.
  for (const TEntry& e : entries) text += std::to_string(e.serialNo) + (e.by.empty() ? "" : "\t" + e.by) + "\r\n";
  files::AtomicSave save;
  if (!save.Begin(Path())) {
    error = Path() + ": cannot be written";
    return false;
  }
  for (size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(save.Fd(), text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error = Path() + ": " + std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(w);
  }
  if (!save.Commit()) {
    error = Path() + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

bool CSNIssueNote::Clear(std::string& error) {
  const std::string path = Path();
  // A note that is already gone counts as removed. The folder flush that follows ignores its own
  // result.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // The removal is on disk before the caller goes on (or its batch ends).
  (void)files::FlushFolder(files::AtomicSave::FolderOf(path));
  return true;
}
