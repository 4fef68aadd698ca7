#include "serialcom/SerialPort.h"

#include "serialcom/PortBindings.h"
#include "serialcom/PrivateFolders.h"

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
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace serialcom {

namespace {

IdleHandler& idleHandler() {
  static IdleHandler handler;
  return handler;
}

std::map<std::string, LineFactory>& schemes() {
  static std::map<std::string, LineFactory> table;
  return table;
}

// Slice of a real-time wait between two calls of the idle handler.
constexpr uint32_t kIdleSliceMs = 10;

PortLostHandler& portLostHandler() {
  static PortLostHandler handler;
  return handler;
}

// What a line scheme said about a name it could not serve (one open at a time).
std::string& schemeFailure() {
  static std::string text;
  return text;
}

// Descriptors of the open devices, for ReleasePortsForSignal: plain slots a
// signal handler can walk without taking a lock.
constexpr int kOpenSlots = 16;
std::atomic<int> openDescriptors[kOpenSlots] = {};

void RememberDescriptor(int fd) {
  for (auto& slot : openDescriptors) {
    int empty = 0;
    // Slots hold fd + 1 so that a zeroed slot means "free".
    if (slot.compare_exchange_strong(empty, fd + 1)) return;
  }
}

void ForgetDescriptor(int fd) {
  for (auto& slot : openDescriptors) {
    int held = fd + 1;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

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

std::string ProcessName(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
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

// The start time of a process (field 22 of /proc/PID/stat); empty when the
// process does not exist.
std::string ProcessStart(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return {};
  std::istringstream fields(text.substr(end + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return {};
}

std::string LinkPath(int number) { return PortLinkFolder() + "/com" + std::to_string(number); }

// The living process recorded as the owner of a link; 0 for none, -1 when the
// link has no owner record.
long LinkOwner(const std::string& link) {
  std::ifstream in(link + ".owner");
  if (!in) return -1;
  long pid = 0;
  std::string start;
  in >> pid >> start;
  if (pid <= 0 || start.empty() || ProcessStart(pid) != start) return 0;
  return pid;
}

void RemoveLinkFiles(const std::string& link) {
  ::unlink(link.c_str());
  ::unlink((link + ".owner").c_str());
}

// "com7 is /dev/ttyUSB6" for a COM name, the path itself for a path.
std::string DeviceText(const std::string& name, const std::string& path) {
  return name == path ? path : name + " is " + path;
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

}  // namespace

uint64_t SteadyClock::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::SleepMs(uint32_t ms) {
  const uint64_t deadline = NowMs() + ms;
  for (;;) {
    const uint64_t now = NowMs();
    if (now >= deadline) break;
    uint32_t slice = static_cast<uint32_t>(deadline - now);
    if (idleHandler()) slice = std::min(slice, kIdleSliceMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    RunIdleHandler();
  }
}

SteadyClock& SteadyClock::Instance() {
  static SteadyClock clock;
  return clock;
}

IdleHandler SetIdleHandler(IdleHandler handler) { return std::exchange(idleHandler(), std::move(handler)); }

void RunIdleHandler() {
  // A handler that waits itself must not re-enter; keep it to one level.
  static bool running = false;
  if (running || !idleHandler()) return;
  running = true;
  idleHandler()();
  running = false;
}

namespace {
// Ports of this process whose loss was told and that are not open again.
std::atomic<int> lostPorts{0};
}  // namespace

bool AnyPortLost() { return lostPorts.load() > 0; }

PortLostHandler SetPortLostHandler(PortLostHandler handler) {
  return std::exchange(portLostHandler(), std::move(handler));
}

void ReportOpenFailure(const std::string& text) { schemeFailure() = text; }

void ReleasePortsForSignal() {
  for (auto& slot : openDescriptors) {
    const int held = slot.exchange(0);
    if (held <= 0) continue;
    ioctl(held - 1, TIOCNXCL);
    ::close(held - 1);
  }
}

void RegisterPortScheme(const std::string& prefix, LineFactory factory) {
  schemes()[prefix] = std::move(factory);
}

void UnregisterPortScheme(const std::string& prefix) { schemes().erase(prefix); }

std::string PortLinkFolder() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/kavra-ports";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/kavra-ports";
  return {};
}

std::string DevicePathForName(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  int n = 0;
  if (!ParseComName(name, n)) return {};
  // 1. A per-user link "comN" (made by the simulator or by the user) wins.
  const std::string folder = PortLinkFolder();
  if (!folder.empty()) {
    const std::string link = LinkPath(n);
    struct stat st{};
    if (::lstat(link.c_str(), &st) == 0 && LinkOwner(link) == 0) {
      RemoveLinkFiles(link);  // its server has ended: the terminal may be someone else's now
    } else if (::access(link.c_str(), F_OK) == 0) {
      return link;
    }
  }
  // 2. A binding to an adapter's stable name: that adapter or, when it is not
  //    plugged in, nothing (never another adapter that took its old place).
  if (const auto bindings = PortBindings(); bindings.count(n))
    return std::string(kSerialByIdFolder) + "/" + bindings.at(n);
  // 3. The fixed rule: USB serial adapters first, then CDC-ACM devices, then
  //    on-board ports.
  if (n <= 64) return "/dev/ttyUSB" + std::to_string(n - 1);
  if (n <= 128) return "/dev/ttyACM" + std::to_string(n - 65);
  return "/dev/ttyS" + std::to_string(n - 129);
}

bool MakePortLink(int number, const std::string& device, std::string& error) {
  const std::string folder = PortLinkFolder();
  if (folder.empty()) {
    error = "no folder for port names (neither XDG_RUNTIME_DIR nor HOME is set)";
    return false;
  }
  // The folder and the folders above it that are missing (~/.cache may not
  // be there yet), each private to the user.
  std::string part;
  int err = 0;
  if (!MakePrivateFolders(folder, part, err)) {
    error = "cannot create the port folder '" + folder + "': " + part + ": " + std::strerror(err);
    return false;
  }
  struct stat folderStat {};
  if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
    error = "cannot create the port folder '" + folder + "': something other than a folder is in its place";
    return false;
  }
  const std::string link = LinkPath(number);
  const long owner = LinkOwner(link);
  if (owner > 0 && owner != ::getpid()) {
    const std::string program = ProcessName(owner);
    error = "com" + std::to_string(number) + " is served by process " + std::to_string(owner) +
            (program.empty() ? "" : " (" + program + ")");
    return false;
  }
  RemoveLinkFiles(link);
  if (::symlink(device.c_str(), link.c_str()) != 0) {
    error = "cannot create " + link + ": " + std::strerror(errno);
    return false;
  }
  // The record is written whole under another name and then renamed, so a
  // reader never sees half of it.
  const std::string record = link + ".owner";
  const std::string partial = record + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << ::getpid() << ' ' << ProcessStart(::getpid()) << '\n';
    if (!out) {
      error = "cannot write " + record;
      return false;
    }
  }
  if (::rename(partial.c_str(), record.c_str()) != 0) {
    error = "cannot write " + record + ": " + std::strerror(errno);
    ::unlink(partial.c_str());
    return false;
  }
  return true;
}

void RemovePortLink(int number, const std::string& device) {
  const std::string link = LinkPath(number);
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n < 0 || std::string(target, static_cast<size_t>(n)) != device) return;
  RemoveLinkFiles(link);
}

}  // namespace serialcom

using namespace serialcom;

CSerialPort::CSerialPort() = default;
CSerialPort::~CSerialPort() { ForgetLoss(); }

uint64_t CSerialPort::LineMs(int count) const {
  // Bits per character: start bit, data bits, parity, stop bits.
  const uint32_t bits = 1u + dcb_.ByteSize + (dcb_.Parity ? 1u : 0u) + (dcb_.StopBits == TWOSTOPBITS ? 2u : 1u);
  const uint32_t baud = dcb_.BaudRate ? dcb_.BaudRate : 9600;
  return (static_cast<uint64_t>(count > 0 ? count : 0) * bits * 1000 + baud - 1) / baud;
}

uint32_t CSerialPort::ReadTimeoutFor(int count) const { return timeoutMs_ + static_cast<uint32_t>(LineMs(count)); }

int CSerialPort::Read(void* buf, int count, int /*reserved*/) {
  TakeOwedWait();
  if (!line_ || count <= 0 || buf == nullptr) {
    if (line_ && count > 0) line_->Clock().SleepMs(ReadTimeoutFor(count));
    return 0;
  }
  // The reply cannot start before the request has left the line; at high
  // rates the protocol's own wait after a long request is shorter than that.
  const uint64_t now = line_->Clock().NowMs();
  const uint32_t sending = txEndMs_ > now ? static_cast<uint32_t>(txEndMs_ - now) : 0;
  const int got = line_->Read(static_cast<uint8_t*>(buf), count, ReadTimeoutFor(count) + sending);
  NoticeLoss();
  return got;
}

int CSerialPort::Write(const void* buf, int count) {
  TakeOwedWait();
  if (line_ && line_->Lost()) Reopen();
  if (!line_ || line_->Lost() || count <= 0 || buf == nullptr) return 0;
  const int written = line_->Write(static_cast<const uint8_t*>(buf), count);
  if (written > 0) txEndMs_ = std::max(txEndMs_, line_->Clock().NowMs()) + LineMs(written);
  NoticeLoss();
  return written;
}

void CSerialPort::NoticeLoss() {
  if (lossNoticed_ || !line_ || !line_->Lost()) return;
  lossNoticed_ = true;
  ++lostPorts;
  ++losses_;
  if (portLostHandler()) portLostHandler()(name_, line_->LostReason());
}

// A lost port comes back under its name (an adapter plugged in again gets its
// device again, a COM link may point at a new terminal) with the settings it had.
void CSerialPort::Reopen() {
  std::unique_ptr<ISerialLine> line = MakeLine(name_, dcb_);
  if (!line) return;
  line_ = std::move(line);
  txEndMs_ = 0;
  ForgetLoss();
  line_->Purge(PURGE_RXCLEAR | PURGE_TXCLEAR);
}

void CSerialPort::ForgetLoss() {
  if (!lossNoticed_) return;
  lossNoticed_ = false;
  --lostPorts;
}

std::unique_ptr<ISerialLine> CSerialPort::MakeLine(const std::string& portName, const DCB& dcb) {
  openError_ = {};
  std::unique_ptr<ISerialLine> line;
  // Port names are not case-sensitive ("COM1" is "com1"); neither are schemes.
  auto startsWith = [&portName](const std::string& prefix) {
    return portName.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), portName.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (auto& [prefix, factory] : schemes()) {
    if (startsWith(prefix)) {
      schemeFailure().clear();
      line = factory(portName);
      if (!line && !schemeFailure().empty()) {
        openError_ = {OpenFailure::kOther, schemeFailure()};
        return nullptr;
      }
      break;
    }
  }
  std::string path;
  if (!line) {
    path = DevicePathForName(portName);
    if (path.empty()) {
      openError_ = {OpenFailure::kNotAPortName,
                    "'" + portName + "' is not a port name (com1 to com255, or a device path such as /dev/ttyUSB0)"};
      return nullptr;
    }
    line = OpenDevice(portName, path, openError_);
    if (!line) return nullptr;
  }
  if (!line->Configure(dcb)) {
    openError_ = {OpenFailure::kLineSettings,
                  (path.empty() ? portName : DeviceText(portName, path)) + ": does not take the line settings (" +
                      std::to_string(dcb.BaudRate) + " baud)"};
    return nullptr;
  }
  return line;
}

int CSerialPort::Open(const char* name, const DCB& dcb) {
  CloseSerialPort();
  if (name == nullptr || *name == 0) {
    openError_ = {OpenFailure::kNotAPortName, "no port name"};
    return 0;
  }
  std::unique_ptr<ISerialLine> line = MakeLine(name, dcb);
  if (!line) return 0;
  line_ = std::move(line);
  txEndMs_ = 0;
  name_ = name;
  dcb_ = dcb;
  ForgetLoss();
  line_->Purge(PURGE_RXCLEAR | PURGE_TXCLEAR);
  return 1;
}

int CSerialPort::CreateSerialPort(const char* name) { return Open(name, DCB{}); }

int CSerialPort::OpenSerialPort(const char* name) {
  DCB dcb;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = ODDPARITY;
  dcb.StopBits = TWOSTOPBITS;
  return Open(name, dcb);
}

int CSerialPort::OpenSerialPort_SDI12(const char* name) {
  DCB dcb;
  dcb.BaudRate = 1200;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = ONESTOPBIT;
  return Open(name, dcb);
}

int CSerialPort::CloseSerialPort(const char* /*name*/) {
  TakeOwedWait();
  ForgetLoss();
  line_.reset();
  name_.clear();
  return 1;
}

int CSerialPort::GetCommState(DCB& dcb) {
  if (!line_) return 0;
  dcb = dcb_;
  return 1;
}

int CSerialPort::SetCommState(const DCB& dcb) {
  TakeOwedWait();
  if (!line_) return 0;
  // A lost line takes no settings; the loss is told as at a read or write
  // (the next write opens the port again with the settings it had).
  if (line_->Lost() || !line_->Configure(dcb)) {
    NoticeLoss();
    return 0;
  }
  dcb_ = dcb;
  return 1;
}

int CSerialPort::SetBaudRate(uint32_t baud) {
  DCB dcb = dcb_;
  dcb.BaudRate = baud;
  return SetCommState(dcb);
}

void CSerialPort::PurgeComm(unsigned flags) {
  TakeOwedWait();
  if (line_) line_->Purge(flags);
}

void CSerialPort::Delay(uint32_t ms) {
  if (waitOwed_) {
    owedUntilMs_ += ms;
    TakeOwedWait();
    return;
  }
  if (ms == 0) return;
  Clock().SleepMs(ms);
}

void CSerialPort::DelayBeforeNextIo(uint32_t ms) {
  if (!waitOwed_) {
    waitOwed_ = true;
    owedUntilMs_ = Clock().NowMs();
  }
  owedUntilMs_ += ms;
}

void CSerialPort::TakeOwedWait() {
  if (!waitOwed_) return;
  waitOwed_ = false;
  IClock& clock = Clock();
  const uint64_t now = clock.NowMs();
  if (owedUntilMs_ > now) clock.SleepMs(static_cast<uint32_t>(owedUntilMs_ - now));
}

bool CSerialPort::IsOpen() const { return line_ && line_->Healthy(); }

void CSerialPort::Attach(std::unique_ptr<ISerialLine> line, const std::string& name) {
  TakeOwedWait();  // on the clock of the line it was owed on
  ForgetLoss();
  line_ = std::move(line);
  txEndMs_ = 0;
  name_ = name;
  if (line_) line_->Configure(dcb_);
}

IClock& CSerialPort::Clock() { return line_ ? line_->Clock() : SteadyClock::Instance(); }
