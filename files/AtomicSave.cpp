#include "files/AtomicSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace files {

namespace {

constexpr char kPrefix[] = ".kavra-";
constexpr char kSuffix[] = ".tmp";
// Link chains longer than this are loops (the system's own limit is 40).
constexpr int kMaxLinks = 40;

bool SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = ::fsync(dir) == 0;
  ::close(dir);
  return ok;
}

thread_local FolderSyncLater* t_later = nullptr;

bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// This host's name as it may stand in a file name: letters, digits, '.' and
// '-' (anything else becomes '.'; '_' separates the host from the rest).
std::string HostPart() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "host";
  std::string host = name;
  for (char& c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) c = '.';
  return host.substr(0, 64);
}

// What tells a process's numbers apart from those of every other running
// system: the kernel's boot (a new one after each start) and the PID
// namespace (a container on the same boot has its own). 16 hex digits.
std::string SystemIdentity() {
  std::string boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
  char ns[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
  const std::string text = boot + "|" + (n > 0 ? std::string(ns, static_cast<size_t>(n)) : std::string());
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// "<host>_<identity>": whose temporary files a name marks.
const std::string& OwnSystem() {
  static const std::string own = HostPart() + "_" + SystemIdentity();
  return own;
}

}  // namespace

AtomicSave::~AtomicSave() { Abort(); }

std::string AtomicSave::FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string AtomicSave::FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(current.c_str(), text.data(), text.size() - 1);
    if (n <= 0) return current;
    std::string next(text.data(), static_cast<size_t>(n));
    // A relative link is relative to the folder holding the link.
    current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
  }
  return current;  // a loop: the save then fails on the target's folder
}

std::string AtomicSave::TemporaryName(long pid, unsigned n) {
  return kPrefix + OwnSystem() + "-" + std::to_string(pid) + "-" + std::to_string(n) + kSuffix;
}

bool AtomicSave::IsTemporaryName(const std::string& name, long* pid, bool* ownSystem) {
  const size_t prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0)
    return false;
  // "<system>-<pid>-<n>", or "<pid>-<n>" as earlier versions named them.
  const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  const auto last = middle.rfind('-');
  if (last == std::string::npos || last == 0 || !AllDigits(middle.substr(last + 1))) return false;
  const auto before = middle.rfind('-', last - 1);
  const size_t pidStart = before == std::string::npos ? 0 : before + 1;
  const std::string pidText = middle.substr(pidStart, last - pidStart);
  if (!AllDigits(pidText)) return false;
  const std::string system = before == std::string::npos ? std::string() : middle.substr(0, before);
  if (before != std::string::npos && system.find('_') == std::string::npos) return false;
  if (pid) *pid = std::strtol(pidText.c_str(), nullptr, 10);
  if (ownSystem) *ownSystem = system == OwnSystem();
  return true;
}

int AtomicSave::RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  const long self = static_cast<long>(::getpid());
  while (const dirent* entry = ::readdir(dir)) {
    long pid = 0;
    bool ours = false;
    // Process numbers mean something only on the system that gave them: the
    // files of another host, another boot or another PID namespace (a
    // container), and those of earlier versions that did not say whose they
    // were, are never removed.
    if (!IsTemporaryName(entry->d_name, &pid, &ours) || !ours || pid == self || pid <= 0 || pid > INT_MAX) continue;
    // Only a process that no longer exists leaves its file for good; a live
    // one (or one of another user, EPERM) may be saving right now.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool AtomicSave::Begin(const std::string& path) {
  Abort();
  why_ = Refusal::None;
  if (path.empty()) {
    why_ = Refusal::NoPath;
    return false;
  }
  target_ = FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    why_ = Refusal::NotRegular;
    return false;
  }
  if (exists && (::access(target_.c_str(), W_OK) != 0 || (old.st_mode & 0222) == 0)) {
    why_ = Refusal::ReadOnly;
    return false;
  }

  // The temporary file sits beside the target so that the rename stays on one
  // file system and replaces the old file in one step.
  static std::atomic<unsigned> serial{0};
  const std::string folder = FolderOf(target_);
  RemoveStaleTemporaries(folder);
  temp_ = folder + "/" + TemporaryName(static_cast<long>(::getpid()), serial.fetch_add(1));
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    temp_.clear();
    why_ = Refusal::NoTemporary;
    return false;
  }
  // The new file keeps the old one's permissions.
  if (exists) (void)::fchmod(fd_, old.st_mode & 07777);
  return true;
}

bool AtomicSave::Commit() {
  error_.clear();
  if (fd_ < 0) {
    error_ = "no save is under way";
    return false;
  }
  // The content reaches the disk before the new name does: a file renamed
  // unflushed may be found empty or partial after a power cut.
  const char* step = nullptr;
  int err = 0;
  if (::fsync(fd_) != 0) {
    step = "flushing it to disk";
    err = errno;
  }
  if (::close(fd_) != 0 && !step) {
    step = "closing it";
    err = errno;
  }
  fd_ = -1;
  if (!step && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    step = "renaming the new file over it";
    err = errno;
  }
  if (step) {
    error_ = std::string(step) + " failed: " + std::strerror(err);
    Abort();
    errno = err;
    return false;
  }
  temp_.clear();
  // Make the rename itself durable.
  (void)FlushFolder(FolderOf(target_));
  return true;
}

bool FlushFolder(const std::string& folder) {
  FolderSyncLater* later = t_later;
  if (!later) return SyncFolder(folder);
  for (int i = 0; i < later->count_; ++i)
    if (later->folders_[i] == folder) return true;
  if (later->count_ < static_cast<int>(std::size(later->folders_))) {
    later->folders_[later->count_++] = folder;
    return true;
  }
  return SyncFolder(folder);
}

void FolderSyncLater::Start() {
  if (started_) return;
  started_ = true;
  previous_ = t_later;
  t_later = this;
}

bool FolderSyncLater::Sync() {
  if (!started_) return true;
  if (t_later == this) t_later = previous_;
  started_ = false;
  bool ok = true;
  for (int i = 0; i < count_; ++i) ok = SyncFolder(folders_[i]) && ok;
  count_ = 0;
  return ok;
}

FolderSyncLater::~FolderSyncLater() { (void)Sync(); }

void AtomicSave::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace files
