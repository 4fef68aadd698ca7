#include "files/SNPermit.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "files/BnrFile.h"
#include "files/BnrSNPermitFile.h"
#include "files/DataFolders.h"

namespace {

constexpr size_t kMaxRecord = 4096;

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

std::string UserName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  return std::to_string(::geteuid());
}

std::string ProgramName() {
  char path[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "?";
  std::string text(path, static_cast<size_t>(n));
  const auto slash = text.find_last_of('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool Alive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Errors of fcntl locking that mean "this file system keeps no locks".
bool NoLockSupport(int error) { return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP; }

int LockWhole(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

std::string ReadRecord(int fd) {
  char buf[kMaxRecord];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The lock file cannot be replaced by a rename (the lock belongs to its open
// file), so the record is written over the old one and only then cut to its
// length: the file never passes through an empty record, which would read as
// "nobody holds it" next to a byte 0 and refuse the permit for good. A write
// cut short after the new record leaves the old one's tail behind it, which
// the record's end line keeps out.
// flush: on disk before it returns. A cleared record need not be: it follows
// the byte 1, and a byte 1 is free whoever is named beside it.
bool WriteRecord(int fd, const std::string& text, bool flush = true) {
  if (!text.empty() && ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return false;
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) return false;
  return !flush || ::fsync(fd) == 0;
}

// Writes the permit byte. A permit file of one byte that may be written is
// written over in place: one byte is written whole or not at all, and one
// flush of the file replaces the temporary file, its flush, the rename and the
// folder's flush of a crash-safe save (a station takes and gives back the
// permit twice a probe). Anything else (no file yet, another size, read-only)
// goes through SavePermit and its messages.
bool WritePermitByte(const std::string& folder, uint8_t byte) {
  const std::string path = CBnrFile::PathInFolder(folder, CBnrSNPermitFile::kFileName);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 1 && (st.st_mode & 0222) != 0 &&
      ::access(path.c_str(), W_OK) == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      const bool ok = ::pwrite(fd, &byte, 1, 0) == 1 && ::fdatasync(fd) == 0;
      ::close(fd);
      if (ok) return true;
    }
  }
  return SavePermit(folder, byte) != 0;
}

// The permit byte without messages: -1 no permit file, -2 not exactly one byte
// or unreadable.
int ReadByte(const std::string& folder) {
  const std::string path = CBnrFile::PathInFolder(folder, CBnrSNPermitFile::kFileName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? -1 : -2;
  if (!S_ISREG(st.st_mode) || st.st_size != 1) return -2;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -2;
  uint8_t b = 0;
  const ssize_t n = ::read(fd, &b, 1);
  ::close(fd);
  return n == 1 ? b : -2;
}

// A holder whose process on this host has ended.
bool EndedHere(const TPermitHolder& h) { return !h.Empty() && h.host == HostName() && !Alive(h.pid); }

}  // namespace

std::string TPermitHolder::Describe() const {
  return (program.empty() ? std::string("a program") : program) + " (process " + std::to_string(pid) + ") of user " +
         (user.empty() ? "?" : user) + " on host " + (host.empty() ? "?" : host);
}

std::string TPermitHolder::Since(std::time_t now) const {
  const std::time_t t = static_cast<std::time_t>(since);
  char when[32] = "?";
  std::tm tm {};
  if (localtime_r(&t, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  const int64_t age = now > since ? now - since : 0;
  std::string ago;
  if (age < 120)
    ago = std::to_string(age) + " s";
  else if (age < 120 * 60)
    ago = std::to_string(age / 60) + " min";
  else if (age < 48 * 3600)
    ago = std::to_string(age / 3600) + " h " + std::to_string(age / 60 % 60) + " min";
  else
    ago = std::to_string(age / 86400) + " days";
  return std::string("since ") + when + ", " + ago + " ago";
}

std::string TPermitHolder::Record() const {
  return "program=" + program + "\npid=" + std::to_string(pid) + "\nuser=" + user + "\nhost=" + host +
         "\nsince=" + std::to_string(since) + "\nend\n";
}

TPermitHolder TPermitHolder::Parse(const std::string& record) {
  TPermitHolder h;
  size_t at = 0;
  while (at < record.size()) {
    size_t end = record.find('\n', at);
    if (end == std::string::npos) end = record.size();
    const std::string line = record.substr(at, end - at);
    at = end + 1;
    if (line == "end") break;  // whatever follows is left over from a longer record
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "program") h.program = value;
    else if (key == "pid") h.pid = std::strtol(value.c_str(), nullptr, 10);
    else if (key == "user") h.user = value;
    else if (key == "host") h.host = value;
    else if (key == "since") h.since = std::strtoll(value.c_str(), nullptr, 10);
  }
  return h;
}

TPermitHolder TPermitHolder::Self(std::time_t now) {
  return {ProgramName(), static_cast<long>(::getpid()), UserName(), HostName(), static_cast<int64_t>(now)};
}

bool CSNPermit::TState::Free() const { return !held && byte != -2 && (byte != 0 || !holder.Empty()); }

CSNPermit::CSNPermit(std::string folder) : folder_(std::move(folder)) {}

CSNPermit::~CSNPermit() { Release(); }

std::string CSNPermit::LockPath(const std::string& folder) { return CBnrFile::PathInFolder(folder, kLockName); }

CSNPermit::ETake CSNPermit::Take() {
  if (Held()) return ETake::Taken;
  holder_ = {};
  error_ = 0;
  // A serial number folder that is not there yet is created (or asked about)
  // before its lock file is made.
  (void)files::EnsureFolder(folder_);
  const int fd = ::open(LockPath(folder_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = errno;
    return ETake::LockFailed;
  }
  bool noLocks = false;
  if (LockWhole(fd) != 0) {
    const int e = errno;
    if (e == EAGAIN || e == EACCES) {
      holder_ = TPermitHolder::Parse(ReadRecord(fd));
      ::close(fd);
      return ETake::RefusedHolder;
    }
    if (!NoLockSupport(e)) {
      error_ = e;
      ::close(fd);
      return ETake::LockFailed;
    }
    noLocks = true;
  }
  const std::string previousRecord = ReadRecord(fd);
  const TPermitHolder previous = TPermitHolder::Parse(previousRecord);
  if (noLocks && !previous.Empty() && !EndedHere(previous)) {
    holder_ = previous;
    ::close(fd);
    return ETake::RefusedHolder;
  }
  const int byte = ReadByte(folder_);
  bool takeOver = false;
  if (byte == -2 || (byte == 0 && previous.Empty())) {
    ::close(fd);
    return ETake::RefusedByte;
  }
  if (byte == 0) {
    takeOver = true;
    holder_ = previous;
  }
  if (!WriteRecord(fd, TPermitHolder::Self(std::time(nullptr)).Record())) {
    error_ = errno;
    (void)WriteRecord(fd, previousRecord);
    ::close(fd);
    return ETake::LockFailed;
  }
  if (!WritePermitByte(folder_, 0)) {
    (void)WriteRecord(fd, previousRecord);
    ::close(fd);
    return ETake::WriteFailed;
  }
  fd_ = fd;
  return takeOver ? ETake::TakenOver : ETake::Taken;
}

bool CSNPermit::Release() {
  if (!Held()) return true;
  const bool ok = WritePermitByte(folder_, 1);
  // With the byte still 0 the holder stays named: the next station sees a
  // holder that has ended and takes the permit over.
  if (ok) (void)WriteRecord(fd_, {}, false);
  ::close(fd_);
  fd_ = -1;
  return ok;
}

CSNPermit::TState CSNPermit::Inspect(const std::string& folder) {
  TState s;
  s.byte = ReadByte(folder);
  const int fd = ::open(LockPath(folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  s.holder = TPermitHolder::Parse(ReadRecord(fd));
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &fl) == 0)
    s.held = fl.l_type != F_UNLCK;
  else
    s.held = !s.holder.Empty() && !EndedHere(s.holder);
  ::close(fd);
  return s;
}

CSNPermit::EFree CSNPermit::Free(const std::string& folder, TPermitHolder& holder) {
  const int fd = ::open(LockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return EFree::Failed;
  holder = TPermitHolder::Parse(ReadRecord(fd));
  if (LockWhole(fd) != 0) {
    const int e = errno;
    const bool busy = e == EAGAIN || e == EACCES;
    // Without lock support only a holder of this host that has ended is freed.
    const bool freeable = !busy && NoLockSupport(e) && (holder.Empty() || EndedHere(holder));
    if (!freeable) {
      ::close(fd);
      return busy || NoLockSupport(e) ? EFree::InUse : EFree::Failed;
    }
  }
  const int byte = ReadByte(folder);
  if (byte != 0 && byte != -2 && holder.Empty()) {
    ::close(fd);
    return EFree::AlreadyFree;
  }
  const bool ok = SavePermit(folder, 1) != 0 && WriteRecord(fd, {});
  ::close(fd);
  return ok ? EFree::Freed : EFree::Failed;
}
