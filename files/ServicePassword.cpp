#include "files/ServicePassword.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "files/AtomicSave.h"
#include "files/FileProblem.h"

namespace files {

namespace {

constexpr size_t kMaxFile = 1024;

// The hash as kept: one line.
bool ReadHash(const std::string& path, std::string& hash, bool& missing, std::string& error) {
  missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return true;
    }
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  char buf[kMaxFile + 1];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  const int readError = errno;
  ::close(fd);
  if (n < 0) {
    error = "cannot read " + path + ": " + std::strerror(readError);
    return false;
  }
  if (static_cast<size_t>(n) > kMaxFile) {
    error = path + " is longer than a password hash";
    return false;
  }
  hash.assign(buf, static_cast<size_t>(n));
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  // A usable hash names its method ("$y$...", "$6$...").
  if (hash.size() < 4 || hash[0] != '$' || hash.find_first_of("\n\r:") != std::string::npos) {
    error = path + " holds no password hash";
    return false;
  }
  return true;
}

// Whether this system offers the hash method named at the start of a hash
// ("$y$", "$6$", ...).
bool MethodOffered(const std::string& hash) {
  const size_t end = hash.find('$', 1);
  if (end == std::string::npos) return false;
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  return crypt_gensalt_rn(hash.substr(0, end + 1).c_str(), 0, nullptr, 0, salt, sizeof salt) != nullptr;
}

// Whether checking against the hash asks for a bounded amount of work. A
// damaged or foreign hash can name a cost of hours or days ("$2b$31$",
// "$6$rounds=999999999$"), and the dialog that asked would hang in crypt.
// Explicit costs are taken up to about a second of work; methods that encode
// their parameters (yescrypt, gost-yescrypt, scrypt) only with the parameters
// this system writes by default, which SetServicePassword uses.
constexpr unsigned long kMaxRounds = 1000000;  // SHA-crypt rounds (default 5000)
constexpr unsigned long kMaxBcryptCost = 14;   // 2^14 rounds

// The decimal number (at most ten digits) at text[at], which must be followed
// by the character end; false when there is none.
bool NumberAfter(const std::string& text, size_t at, unsigned long& number, char end) {
  size_t i = at;
  number = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - at < 10)
    number = number * 10 + static_cast<unsigned long>(text[i++] - '0');
  return i > at && i < text.size() && text[i] == end;
}

bool CostTaken(const std::string& hash) {
  const size_t end = hash.find('$', 1);
  if (end == std::string::npos) return true;  // crypt judges it
  const std::string method = hash.substr(0, end + 1);
  unsigned long number = 0;
  if (method == "$5$" || method == "$6$") {
    if (hash.compare(end + 1, 7, "rounds=") != 0) return true;
    return NumberAfter(hash, end + 8, number, '$') && number <= kMaxRounds;
  }
  if (method == "$sha1$") return NumberAfter(hash, end + 1, number, '$') && number <= kMaxRounds;
  if (method == "$2a$" || method == "$2b$" || method == "$2x$" || method == "$2y$")
    return NumberAfter(hash, end + 1, number, '$') && number <= kMaxBcryptCost;
  if (method == "$y$" || method == "$gy$" || method == "$7$") {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(method.c_str(), 0, nullptr, 0, salt, sizeof salt)) return true;  // not offered
    const std::string setting(salt);
    // yescrypt names its parameters up to the next '$', scrypt in 11 characters.
    const size_t length = method == "$7$" ? 11 : setting.find('$', method.size()) - method.size();
    return hash.compare(method.size(), length, setting, method.size(), length) == 0;
  }
  return true;
}

// Creates the folders of path that are missing.
void MakeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    (void)::mkdir(path.substr(0, at).c_str(), 0700);
}

}  // namespace

EPasswordCheck CheckServicePassword(const std::string& typed, const std::string& path, std::string& error) {
  std::string hash;
  bool missing = false;
  if (!ReadHash(path, hash, missing, error)) return EPasswordCheck::Unreadable;
  if (missing) return typed == kDefaultServicePassword ? EPasswordCheck::Match : EPasswordCheck::Mismatch;
  if (!CostTaken(hash)) {
    error = path + " holds a password hash whose cost is beyond what a check may take";
    return EPasswordCheck::Unreadable;
  }
  auto data = std::make_unique<crypt_data>();
  const char* result = crypt_rn(typed.c_str(), hash.c_str(), data.get(), sizeof *data);
  if (!result || result[0] == '*') {
    error = path + (MethodOffered(hash) ? " holds a damaged password hash"
                                        : " holds a password hash of a method this system does not offer");
    return EPasswordCheck::Unreadable;
  }
  const size_t n = std::strlen(result);
  // A hash of the method's form always has the same length and the same
  // setting before its last '$': a kept hash that differs there is damaged
  // (cut short, or lengthened), and no password could ever match it.
  const std::string computed(result, n);
  if (n != hash.size() || computed.substr(0, computed.rfind('$')) != hash.substr(0, hash.rfind('$'))) {
    std::memset(data.get(), 0, sizeof *data);
    error = path + " holds a damaged password hash";
    return EPasswordCheck::Unreadable;
  }
  // Compared in full, without stopping at the first difference.
  unsigned diff = n == hash.size() ? 0u : 1u;
  for (size_t i = 0; i < n && i < hash.size(); ++i) diff |= static_cast<unsigned char>(result[i] ^ hash[i]);
  std::memset(data.get(), 0, sizeof *data);
  return diff == 0 ? EPasswordCheck::Match : EPasswordCheck::Mismatch;
}

bool SetServicePassword(const std::string& password, const std::string& path, std::string& error) {
  if (password.empty()) {
    error = "an empty password is not taken";
    return false;
  }
  if (password.find('\0') != std::string::npos) {
    error = "a password cannot hold a zero byte";
    return false;
  }
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt)) {
    error = std::string("no salt for the password hash: ") + std::strerror(errno);
    return false;
  }
  auto data = std::make_unique<crypt_data>();
  const char* hashed = crypt_rn(password.c_str(), salt, data.get(), sizeof *data);
  if (!hashed || hashed[0] == '*') {
    error = std::string("the password could not be hashed: ") + std::strerror(errno);
    return false;
  }
  const std::string line = std::string(hashed) + "\n";
  std::memset(data.get(), 0, sizeof *data);
  MakeFolders(path);
  AtomicSave save;
  if (!save.Begin(path)) {
    const int err = errno;
    switch (save.Why()) {
      case AtomicSave::Refusal::ReadOnly: error = "cannot write " + path + ": write-protected"; break;
      case AtomicSave::Refusal::NoTemporary:
        error = "cannot write " + path + ": " + FolderProblem(AtomicSave::FolderOf(path), err);
        break;
      default: error = "cannot write " + PathWithProblem(path, 0); break;
    }
    return false;
  }
  if (::fchmod(save.Fd(), 0600) != 0 ||
      ::write(save.Fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size()) || !save.Commit()) {
    error = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace files
