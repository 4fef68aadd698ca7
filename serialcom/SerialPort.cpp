#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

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
  explicit TermiosLine(int fd) : fd_(fd) {}
  ~TermiosLine() override {
    if (fd_ >= 0) {
      // The exclusive flag belongs to the terminal, not to this descriptor:
      // drop it so that the next program can open the port.
      ioctl(fd_, TIOCNXCL);
      flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }

  bool Configure(const DCB& dcb) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return fail();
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
        // EIO on a pseudo-terminal whose other side is closed: nothing arrives.
        if (errno != EIO) error_ = true;
      }
      const uint64_t now = clock.NowMs();
      if (now >= deadline) break;
      uint32_t wait = static_cast<uint32_t>(deadline - now);
      const bool idle = static_cast<bool>(idleHandler());
      if (idle) wait = std::min(wait, kIdleSliceMs);
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(wait));
      if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
        // The other end is gone (pty without its master): wait out the time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, kIdleSliceMs)));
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
        error_ = true;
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

  bool Healthy() const override { return fd_ >= 0 && !error_; }
  IClock& Clock() override { return SteadyClock::Instance(); }

 private:
  bool fail() {
    error_ = true;
    return false;
  }
  void modemLine(unsigned long request, int bits) {
    if (ioctl(fd_, request, &bits) != 0 && errno != ENOTTY && errno != EINVAL) error_ = true;
  }

  int fd_;
  bool error_ = false;
};

std::unique_ptr<ISerialLine> OpenDevice(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
    ::close(fd);
    return nullptr;
  }
  // Take the port exclusively: another program holding it makes this fail.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TermiosLine>(fd);
}

bool ParseComNumber(const std::string& name, int& number) {
  std::string s = name;
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string wide = "\\\\.\\com";
  size_t at = 0;
  if (s.rfind(wide, 0) == 0) at = wide.size();
  else if (s.rfind("com", 0) == 0) at = 3;
  else return false;
  if (at >= s.size() || s.size() - at > 3) return false;
  int n = 0;
  for (size_t i = at; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  if (n < 1 || n > 255) return false;
  number = n;
  return true;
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

void SetIdleHandler(IdleHandler handler) { idleHandler() = std::move(handler); }

void RunIdleHandler() {
  // A handler that waits itself must not re-enter; keep it to one level.
  static bool running = false;
  if (running || !idleHandler()) return;
  running = true;
  idleHandler()();
  running = false;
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
  if (!ParseComNumber(name, n)) return {};
  // 1. A per-user link "comN" (made by the simulator or by the user) wins.
  const std::string folder = PortLinkFolder();
  if (!folder.empty()) {
    std::string link = folder + "/com" + std::to_string(n);
    if (::access(link.c_str(), F_OK) == 0) return link;
  }
  // 2. The fixed rule: USB serial adapters first, then CDC-ACM devices, then
  //    on-board ports.
  if (n <= 64) return "/dev/ttyUSB" + std::to_string(n - 1);
  if (n <= 128) return "/dev/ttyACM" + std::to_string(n - 65);
  return "/dev/ttyS" + std::to_string(n - 129);
}

}  // namespace serialcom

using namespace serialcom;

CSerialPort::CSerialPort() = default;
CSerialPort::~CSerialPort() = default;

uint32_t CSerialPort::ReadTimeoutFor(int count) const {
  // Bits per character: start bit, data bits, parity, stop bits.
  const uint32_t bits = 1u + dcb_.ByteSize + (dcb_.Parity ? 1u : 0u) + (dcb_.StopBits == TWOSTOPBITS ? 2u : 1u);
  const uint32_t baud = dcb_.BaudRate ? dcb_.BaudRate : 9600;
  const uint64_t lineMs = (static_cast<uint64_t>(count > 0 ? count : 0) * bits * 1000 + baud - 1) / baud;
  return timeoutMs_ + static_cast<uint32_t>(lineMs);
}

int CSerialPort::Read(void* buf, int count, int /*reserved*/) {
  if (!line_ || count <= 0 || buf == nullptr) {
    if (line_ && count > 0) line_->Clock().SleepMs(ReadTimeoutFor(count));
    return 0;
  }
  return line_->Read(static_cast<uint8_t*>(buf), count, ReadTimeoutFor(count));
}

int CSerialPort::Write(const void* buf, int count) {
  if (!line_ || count <= 0 || buf == nullptr) return 0;
  return line_->Write(static_cast<const uint8_t*>(buf), count);
}

int CSerialPort::Open(const char* name, const DCB& dcb) {
  CloseSerialPort();
  if (name == nullptr || *name == 0) return 0;
  const std::string portName = name;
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
      line = factory(portName);
      break;
    }
  }
  if (!line) {
    const std::string path = DevicePathForName(portName);
    if (path.empty()) return 0;
    line = OpenDevice(path);
  }
  if (!line || !line->Configure(dcb)) return 0;
  line_ = std::move(line);
  name_ = portName;
  dcb_ = dcb;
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
  if (!line_ || !line_->Configure(dcb)) return 0;
  dcb_ = dcb;
  return 1;
}

int CSerialPort::SetBaudRate(uint32_t baud) {
  DCB dcb = dcb_;
  dcb.BaudRate = baud;
  return SetCommState(dcb);
}

void CSerialPort::PurgeComm(unsigned flags) {
  if (line_) line_->Purge(flags);
}

void CSerialPort::Delay(uint32_t ms) {
  if (ms == 0) return;
  Clock().SleepMs(ms);
}

bool CSerialPort::IsOpen() const { return line_ && line_->Healthy(); }

void CSerialPort::Attach(std::unique_ptr<ISerialLine> line, const std::string& name) {
  line_ = std::move(line);
  name_ = name;
  if (line_) line_->Configure(dcb_);
}

IClock& CSerialPort::Clock() { return line_ ? line_->Clock() : SteadyClock::Instance(); }
