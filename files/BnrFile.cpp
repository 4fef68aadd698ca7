/*
 * Implements the binary file base. CBnrArchive moves little-endian values through a buffer of up
 * to 4096 bytes over one descriptor, and CBnrFile opens the file, builds an archive for one
 * direction and runs the derived Serialize over it. Loading checks each request against the bytes
 * left in the file, so a short file ends in a CBnrReadError that LoadFile catches and reports.
 * Storing writes through files::AtomicSave: Serialize fills the buffer, Flush writes it to the
 * temporary file, and only a successful Commit replaces the target. Problems reach the user as
 * message boxes with the path on the next line.
 */
#include "files/BnrFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/AtomicSave.h"
#include "files/DataFolders.h"
#include "files/FileProblem.h"
#include "ui/Host.h"

namespace {

// Windows-1252 code points of the bytes 0x80 to 0x9F (0 where the code page
// has no character).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII and 0xA0 to 0xFF map to themselves. The 0x80 to 0x9F bytes are found by searching the
// table, so 0x20AC gives 0x80. Anything else, such as 0x4E2D, becomes '?'.
char AnsiFor(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

// Loops because write may accept fewer bytes than asked. EINTR retries, and any other failure
// returns false with errno set.
bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Closes the read descriptor on every way out of LoadFile, including an exception from Serialize
// that is not a read error.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// The message and, on its next line, the file it is about (when there is one).
void ReportError(const char* message, const std::string& path) {
  ui::MessageBox(path.empty() ? std::string(message) : std::string(message) + "\n" + path);
}

}  // namespace

// ---------------------------------------------------------------- archive

void CBnrArchive::Put(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // A full buffer is written out before more is taken. After a failed write Put drops the rest
    // silently, and StoreFile's final Flush reports the failure.
    if (buf_.size() >= kBlockSize && !Flush()) return;
    const size_t take = std::min(n, kBlockSize - buf_.size());
    buf_.insert(buf_.end(), p, p + take);
    p += take;
    n -= take;
  }
}

bool CBnrArchive::Flush() {
  // A failure sticks: later calls write nothing and keep returning false. This covers a failed
  // block and an oversized string alike.
  if (writeFailed_) return false;
  if (!buf_.empty() && !WriteAll(fd_, buf_.data(), buf_.size())) writeFailed_ = true;
  buf_.clear();
  return !writeFailed_;
}

void CBnrArchive::Get(void* data, size_t n) {
  // Checked against the size fstat gave, before any read, so a request past the end fails without
  // a partial copy. The read below still throws if the file turns out shorter.
  if (n > Remaining()) throw CBnrReadError("the file ends early");
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    if (bufPos_ == buf_.size()) {
      buf_.resize(kBlockSize);
      ssize_t r;
      do r = ::read(fd_, buf_.data(), kBlockSize);
      while (r < 0 && errno == EINTR);
      if (r <= 0) {
        buf_.clear();
        bufPos_ = 0;
        throw CBnrReadError("the file ends early");
      }
      buf_.resize(static_cast<size_t>(r));
      bufPos_ = 0;
    }
    const size_t take = std::min(n, buf_.size() - bufPos_);
    std::memcpy(p, buf_.data() + bufPos_, take);
    bufPos_ += take;
    p += take;
    n -= take;
    consumed_ += take;
  }
}

CBnrArchive& CBnrArchive::operator<<(uint8_t v) {
  Put(&v, 1);
  return *this;
}

CBnrArchive& CBnrArchive::operator<<(uint16_t v) {
  // Low byte first, so 0x1234 is written as 34 12.
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  Put(b, 2);
  return *this;
}

CBnrArchive& CBnrArchive::operator<<(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  Put(b, 4);
  return *this;
}

CBnrArchive& CBnrArchive::operator<<(int32_t v) { return *this << static_cast<uint32_t>(v); }

CBnrArchive& CBnrArchive::operator<<(float v) {
  uint32_t bits;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  return *this << bits;
}

// Three tiers: one byte below 0xFF, then FF and 16 bits below 0xFFFE, otherwise FF FF FF and 32
// bits. For n = 300 this gives FF 2C 01. The middle tier stops at 0xFFFE because FF FE and FF FF
// FF are read back as the wide marker and the 32-bit tier.
std::vector<uint8_t> CBnrArchive::LengthPrefix(uint64_t n) {
  if (n < 0xFF) return {static_cast<uint8_t>(n)};
  if (n < 0xFFFE) return {0xFF, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  return {0xFF, 0xFF, 0xFF, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}

CBnrArchive& CBnrArchive::operator<<(const std::string& s) {
  // A longer string cannot be announced. Marking the write failed makes StoreFile refuse the whole
  // file instead of writing a wrong prefix.
  if (s.size() > 0xFFFFFFFEu) {  // cannot be announced by a 32-bit length
    writeFailed_ = true;
    return *this;
  }
  const auto prefix = LengthPrefix(s.size());
  Put(prefix.data(), prefix.size());
  Put(s.data(), s.size());
  return *this;
}

CBnrArchive& CBnrArchive::operator>>(uint8_t& v) {
  Get(&v, 1);
  return *this;
}

CBnrArchive& CBnrArchive::operator>>(uint16_t& v) {
  uint8_t b[2];
  Get(b, 2);
  v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return *this;
}

CBnrArchive& CBnrArchive::operator>>(uint32_t& v) {
  uint8_t b[4];
  Get(b, 4);
  v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
      (static_cast<uint32_t>(b[3]) << 24);
  return *this;
}

CBnrArchive& CBnrArchive::operator>>(int32_t& v) {
  uint32_t u;
  *this >> u;
  v = static_cast<int32_t>(u);
  return *this;
}

CBnrArchive& CBnrArchive::operator>>(float& v) {
  uint32_t bits;
  *this >> bits;
  std::memcpy(&v, &bits, sizeof v);
  return *this;
}

// The mirror of LengthPrefix. FF FE returns UINT64_MAX as the wide marker, which no real length
// can reach from these tiers.
uint64_t CBnrArchive::ReadLengthTier() {
  uint8_t b;
  *this >> b;
  if (b < 0xFF) return b;
  uint16_t w;
  *this >> w;
  if (w == 0xFFFE) return UINT64_MAX;  // wide-character marker
  if (w < 0xFFFF) return w;
  uint32_t d;
  *this >> d;
  return d;
}

// After the marker a second tier gives the count of 16-bit units. For example, FF FE FF 03
// announces three wide characters.
uint64_t CBnrArchive::ReadLength(bool& wide) {
  wide = false;
  uint64_t n = ReadLengthTier();
  if (n == UINT64_MAX) {
    wide = true;
    n = ReadLengthTier();
    if (n == UINT64_MAX) throw CBnrReadError("a second wide-character marker");
  }
  return n;
}

CBnrArchive& CBnrArchive::operator>>(std::string& s) {
  bool wide = false;
  const uint64_t n = ReadLength(wide);
  // n is at most 0xFFFFFFFF, so doubling it cannot overflow. Three wide units need 6 bytes.
  const uint64_t bytes = wide ? 2 * n : n;
  // Refuse before allocating: the rest of the file must hold the characters.
  if (bytes > Remaining()) throw CBnrReadError("a string longer than the rest of the file");
  if (!wide) {
    std::string text(static_cast<size_t>(n), '\0');
    if (n) Get(text.data(), text.size());
    s = std::move(text);
    return *this;
  }
  std::vector<uint16_t> units(static_cast<size_t>(n));
  for (auto& u : units) *this >> u;
  s = WideToAnsi(units);
  return *this;
}

std::string CBnrArchive::WideToAnsi(const std::vector<uint16_t>& wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const uint16_t u = wide[i];
    // A surrogate pair takes two units but gives a single '?'. A lone surrogate goes to AnsiFor,
    // which also gives '?'.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      ++i;  // a character outside the basic plane: one character, not in the code page
      out.push_back('?');
      continue;
    }
    out.push_back(AnsiFor(u));
  }
  return out;
}

// Divides instead of multiplying, so count times record size cannot overflow. With 100 bytes left
// and 8-byte records, at most 12 are allowed. A minRecordBytes of 0 checks only the sign.
void CBnrArchive::CheckCount(int64_t count, uint64_t minRecordBytes) {
  if (count < 0) throw CBnrReadError("a negative count");
  if (minRecordBytes && static_cast<uint64_t>(count) > Remaining() / minRecordBytes)
    throw CBnrReadError("a count larger than the rest of the file can hold");
}

// ---------------------------------------------------------------- file

void CBnrFile::Serialize(CBnrArchive& /*ar*/) { ui::MessageBox(kMsgBnrNoData); }

int CBnrFile::LoadFile(const std::string& path) {
  readFailed_ = false;
  // A folder missing here is created or asked about first; a file missing
  // from a folder created in this run is expected and not reported.
  const std::string folder = files::FolderOf(path);
  const bool folderReady = files::EnsureFolder(folder);
  // Opened without waiting, so that a FIFO in place of the file cannot block
  // the program; only a regular file is read.
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // A FIFO, folder or device opens (or fails) without blocking and is then rejected here. err
  // stays 0 for it, because the open itself succeeded.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // errno is taken before close, which could change it.
    const int err = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    // Only a plain ENOENT in a folder that is ready and was created in this run stays silent.
    // Every other failure is reported.
    const bool expected = folderReady && fd < 0 && err == ENOENT && files::IsNewFolder(folder);
    if (!expected) ReportError(kMsgBnrCannotOpen, files::PathWithProblem(path, err));
    return 0;
  }
  FdGuard guard{fd};
  // The file size from fstat bounds every read through Remaining.
  CBnrArchive ar(fd, false, static_cast<uint64_t>(st.st_size));
  try {
    Serialize(ar);
  } catch (const CBnrReadError& e) {
    // Set only for a read error, so callers can tell a damaged file from one that could not be
    // opened.
    readFailed_ = true;
    ReportError(kMsgBnrDamaged, path + ": " + e.what());
    return 0;
  }
  return 1;
}

int CBnrFile::StoreFile(const std::string& path) {
  files::AtomicSave save;
  (void)files::EnsureFolder(files::FolderOf(path));
  if (!save.Begin(path)) {
    // Captured straight after Begin, before building messages can change errno.
    const int err = errno;
    std::string why;
    switch (save.Why()) {
      case files::AtomicSave::Refusal::NotRegular: why = files::PathWithProblem(path, 0); break;
      case files::AtomicSave::Refusal::ReadOnly: why = path + ": is read-only"; break;
      case files::AtomicSave::Refusal::NoTemporary:
        why = path + ": " + files::FolderProblem(files::FolderOf(path), err);
        break;
      default: why = path; break;
    }
    ReportError(kMsgBnrCannotOpen, why);
    return 0;
  }
  CBnrArchive ar(save.Fd(), true, 0);
  Serialize(ar);  // an exception leaves through the save's destructor, which drops it
  // The save's destructor drops the temporary file, and the caller has already said why.
  if (ar.Discarded()) return 0;
  // Writes the last partial block and reports any earlier failed write. Abort runs before the
  // message, so the temporary file is gone while the box is shown.
  if (!ar.Flush()) {
    save.Abort();
    ReportError(kMsgBnrCannotWrite, save.Target());
    return 0;
  }
  if (!save.Commit()) {
    ReportError(kMsgBnrCannotWrite, save.Target() + ": " + save.Error());
    return 0;
  }
  return 1;
}

int CBnrFile::ChooseSavePath(int openDialog, const std::string& defaultExt, const std::string& initialName,
                             const std::string& filter, std::string& outPath) {
  ui::FileDialogRequest request;
  request.open = openDialog != 0;
  request.defaultExt = defaultExt;
  request.fileName = initialName;
  request.filter = filter;
  request.overwritePrompt = true;
  request.fileMustExist = request.open;
  std::string chosen;
  // On cancel, m_Path, m_FileName and outPath are left unchanged.
  if (!ui::CurrentHost().FileDialog(request, chosen)) return 0;
  m_Path = chosen;
  const auto slash = chosen.find_last_of('/');
  // The name part is whatever follows the last '/', so "data/a.bnr" gives "a.bnr".
  m_FileName = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  outPath = chosen;
  return 1;
}

std::string CBnrFile::PathInFolder(const std::string& folder, const std::string& name) {
  // Plain concatenation with no normalisation, so a folder that ends in '/' gives a doubled
  // separator.
  return folder + "/" + name;
}
