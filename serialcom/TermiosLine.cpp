// A serial device driven through termios: opening it exclusively, its line
// settings, reads and writes that notice a device that went away, and the
// reasons an open fails (no device, permission with advice, in use by whom).
#include "serialcom/TermiosLine.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "serialcom/PortBindings.h"
#include "serialcom/PortHooks.h"

namespace serialcom::detail {

std::string ProcessName(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string DeviceText(const std::string& name, const std::string& path) {
  return name == path ? path : name + " is " + path;
}

namespace {

// The process that holds an flock on the file at path, from /proc/locks
// ("1: FLOCK  ADVISORY  WRITE 1234 00:19:7 0 EOF"); 0 when none is listed.
long LockHolder(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string id, kind, advisory, mode, device;
    long pid = 0;
    in >> id >> kind;
    if (kind == "->") in >> kind;  // a waiter behind the lock
    in >> advisory >> mode >> pid >> device;
    if (kind != "FLOCK" || pid <= 0) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino) return pid;
  }
  return 0;
}

// Why a device refused this process and what to do about it, from the
// device's owner, group and mode (stat) and the groups of this session: on
// Debian serial devices belong to the group "dialout", and a user joins it with
// adduser and a new login (a session keeps the groups it started with).
std::string PermissionAdvice(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return "permission denied";
  const group* g = ::getgrgid(st.st_gid);
  const std::string name = g != nullptr && g->gr_name != nullptr ? g->gr_name : std::to_string(st.st_gid);
  const std::string quoted = "'" + name + "'";
  if (st.st_gid == 0)
    return "permission denied (the device belongs to the group " + quoted +
           "; ask the administrator to give it to a group such as 'dialout', for example by a udev rule)";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
  groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  const bool inGroup = ::getegid() == st.st_gid || std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
  const bool groupMayUse = (st.st_mode & 0060) == 0060;
  if (inGroup) {
    if (!groupMayUse)
      return "permission denied (the user is in the device's group " + quoted + ", but the device's mode " + mode +
             " does not let the group read and write it)";
    return "permission denied (the user is in the device's group " + quoted + " and its mode " + mode +
           " lets the group read and write it; something else refuses it, such as an access list)";
  }
  // Joining the group helps only when the group may read and write the device.
  if (!groupMayUse)
    return "permission denied (the device's mode " + std::string(mode) + " does not let its group " + quoted +
           " read and write it, so joining the group would not help; ask the administrator for access)";
  const passwd* user = ::getpwuid(::geteuid());
  if (g != nullptr && user != nullptr && user->pw_name != nullptr)
    for (char** member = g->gr_mem; member != nullptr && *member != nullptr; ++member)
      if (std::strcmp(*member, user->pw_name) == 0)
        return "permission denied (the user joined the device's group " + quoted +
               " after this session began: log in again)";
  // Serial devices belong to 'dialout', which a user joins by himself with
  // sudo; any other group is the administrator's to hand out.
  if (name == "dialout")
    return "permission denied (the device belongs to the group " + quoted +
           ", which this user is not in: sudo adduser $USER " + name + ", then log in again)";
  return "permission denied (the device belongs to the group " + quoted +
         ", which this user is not in; ask the administrator for access to it)";
}

OpenError InUse(const std::string& name, const std::string& path) {
  const long pid = LockHolder(path);
  std::string who = "another program";
  if (pid > 0) {
    const std::string program = ProcessName(pid);
    who = "process " + std::to_string(pid) + (program.empty() ? "" : " (" + program + ")");
  }
  return {OpenFailure::kInUse, DeviceText(name, path) + ": in use by " + who};
}

speed_t SpeedFor(uint32_t baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

// A real serial device (or pseudo-terminal) driven through termios.
class TermiosLine : public ISerialLine {
 public:
  // The line settings found at the opening are put back at the closing, so a
  // program leaves the port as it found it (an SDI-12 command does not leave
  // 1200 baud 7E1 behind).
  explicit TermiosLine(int fd) : fd_(fd) {
    RememberDescriptor(fd_);
    haveFound_ = tcgetattr(fd_, &found_) == 0;
  }
  ~TermiosLine() override {
    if (fd_ >= 0) {
      if (haveFound_ && !lost_) tcsetattr(fd_, TCSANOW, &found_);
      ForgetDescriptor(fd_);
      // The exclusive flag belongs to the terminal, not to this descriptor:
      // drop it so that the next program can open the port.
      ioctl(fd_, TIOCNXCL);
      flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }

  bool Lost() const override { return lost_; }
  std::string LostReason() const override {
    return lost_ ? "the device was removed (unplugged or hung up)" : std::string();
  }

  bool Configure(const DCB& dcb) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return Vanished(errno) ? false : fail();
    cfmakeraw(&tio);
    speed_t speed = SpeedFor(dcb.BaudRate);
    if (speed == B0) return false;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    switch (dcb.ByteSize) {
      case 5: tio.c_cflag |= CS5; break;
      case 6: tio.c_cflag |= CS6; break;
      case 7: tio.c_cflag |= CS7; break;
      default: tio.c_cflag |= CS8; break;
    }
    if (dcb.Parity == ODDPARITY) tio.c_cflag |= PARENB | PARODD;
    if (dcb.Parity == EVENPARITY) tio.c_cflag |= PARENB;
    if (dcb.StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
      // The device is gone (an unplugged adapter, a hung-up terminal).
      if (Vanished(errno)) return false;
      // A pseudo-terminal carries no parity and may refuse part of the request;
      // what matters there is that the rate was taken.
      termios now{};
      if (tcgetattr(fd_, &now) != 0 || cfgetospeed(&now) != speed) return fail();
    }
    // Modem lines: a device without them (a pseudo-terminal) answers ENOTTY or
    // EINVAL, which is not an error for this bus.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    modemLine(dcb.fDtrControl ? TIOCMBIS : TIOCMBIC, dtr);
    modemLine(dcb.fRtsControl ? TIOCMBIS : TIOCMBIC, rts);
    return true;
  }

  int Read(uint8_t* buf, int count, uint32_t timeoutMs) override {
    if (count <= 0) return 0;
    auto& clock = SteadyClock::Instance();
    const uint64_t deadline = clock.NowMs() + timeoutMs;
    int got = 0;
    while (got < count) {
      ssize_t n = ::read(fd_, buf + got, static_cast<size_t>(count - got));
      if (n > 0) {
        got += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // EIO, ENXIO, ENODEV: the device is gone (a pseudo-terminal whose
        // other side closed, an unplugged adapter). Nothing more arrives.
        if (Vanished(errno)) break;
        error_ = true;
      }
      const uint64_t now = clock.NowMs();
      if (now >= deadline) break;
      uint32_t wait = static_cast<uint32_t>(deadline - now);
      const bool idle = static_cast<bool>(idleHandler());
      if (idle) wait = std::min(wait, kIdleSliceMs);
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(wait));
      // A hung-up terminal reports POLLHUP (with POLLIN, and reads give 0):
      // the device is gone and waiting longer brings nothing.
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        lost_ = true;
        break;
      }
      if (idle) RunIdleHandler();
    }
    return got;
  }

  int Write(const uint8_t* buf, int count) override {
    int done = 0;
    const uint64_t deadline = SteadyClock::Instance().NowMs() + 2000;
    while (done < count) {
      ssize_t n = ::write(fd_, buf + done, static_cast<size_t>(count - done));
      if (n > 0) {
        done += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        if (!Vanished(errno)) error_ = true;
        break;
      }
      if (SteadyClock::Instance().NowMs() >= deadline) break;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 20);
    }
    return done;
  }

  void Purge(unsigned flags) override {
    if (flags & (PURGE_RXABORT | PURGE_RXCLEAR)) tcflush(fd_, TCIFLUSH);
    if (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) tcflush(fd_, TCOFLUSH);
  }

  bool Healthy() const override { return fd_ >= 0 && !error_ && !lost_; }
  IClock& Clock() override { return SteadyClock::Instance(); }

 private:
  bool Vanished(int error) {
    if (error != EIO && error != ENXIO && error != ENODEV) return false;
    lost_ = true;
    return true;
  }
  bool fail() {
    error_ = true;
    return false;
  }
  void modemLine(unsigned long request, int bits) {
    if (ioctl(fd_, request, &bits) != 0 && errno != ENOTTY && errno != EINVAL) error_ = true;
  }

  int fd_;
  bool error_ = false;
  bool lost_ = false;
  termios found_{};
  bool haveFound_ = false;
};

}  // namespace

std::unique_ptr<ISerialLine> OpenDevice(const std::string& name, const std::string& path, OpenError& error) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOTDIR)
      error = {OpenFailure::kNoDevice,
               DeviceText(name, path) + ": no such device" +
                   (path.rfind(std::string(kSerialByIdFolder) + "/", 0) == 0 && name != path
                        ? " (the adapter " + name + " is bound to is not plugged in)"
                        : "")};
    else if (e == EACCES || e == EPERM)
      error = {OpenFailure::kPermission, DeviceText(name, path) + ": " + PermissionAdvice(path)};
    else if (e == EBUSY)
      error = InUse(name, path);
    else
      error = {OpenFailure::kOther, DeviceText(name, path) + ": " + std::strerror(e)};
    return nullptr;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
    ::close(fd);
    error = {OpenFailure::kNotSerial, DeviceText(name, path) + ": not a serial device"};
    return nullptr;
  }
  // Take the port exclusively: another program holding it makes this fail.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    error = InUse(name, path);
    return nullptr;
  }
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    error = {OpenFailure::kOther, DeviceText(name, path) + ": cannot be taken for this program alone: " +
                                      std::strerror(errno)};
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TermiosLine>(fd);
}

}  // namespace serialcom::detail
