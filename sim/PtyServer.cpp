/*
 * Serves the bus on a pseudo-terminal pair and paces its traffic as if it ran on a real serial
 * line. Open creates the pair and holds the slave side open. Each Step waits for input or for the
 * next due byte, reads what the client wrote, and hands it to the Bus with the time it would have
 * taken on the wire. The Bus answers with TimedBytes, which Queue spreads byte by byte into the
 * Adapter; Step then writes whatever the Adapter has ready. Unplug closes the pair and drops
 * queued output, and Step only sleeps until Open is called again.
 */
#include "sim/PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace sim {

namespace {

// Maps a termios speed constant to bits per second; any rate missing from this list is treated as
// 9600.
uint32_t BaudOf(speed_t s) {
  switch (s) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 9600;
  }
}

}  // namespace

PtyServer::PtyServer(std::shared_ptr<Bus> bus) : bus_(std::move(bus)) {}

PtyServer::~PtyServer() { Unplug(); }

// Closes the kept slave descriptor and the master, marks the server unplugged, and drops every
// reply byte still queued, so a later Open starts with an empty queue.
void PtyServer::Unplug() {
  if (slaveKeep_ >= 0) ::close(slaveKeep_);
  if (master_ >= 0) ::close(master_);
  slaveKeep_ = master_ = -1;
  out_.Clear();
}

// Uses the monotonic clock, so wall-clock changes cannot move the pacing or the unplug and replug
// timers.
uint64_t PtyServer::NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000ull;
}

bool PtyServer::Open(std::string& error) {
  // The master is non-blocking, so the reads and writes in Step never stall the loop.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(master_);
  if (name == nullptr) {
    error = "cannot name the pseudo-terminal";
    return false;
  }
  slavePath_ = name;
  // Holding the slave open keeps the pair alive while no program has it open;
  // this descriptor is never read.
  slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slaveKeep_ < 0) {
    error = std::string("cannot open ") + name + ": " + std::strerror(errno);
    return false;
  }
  termios tio{};
  if (tcgetattr(slaveKeep_, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    // The slave starts raw at 9600; a client that sets its own rate changes what LineBaud reports.
    tcsetattr(slaveKeep_, TCSANOW, &tio);
  }
  return true;
}

uint32_t PtyServer::LineBaud() const {
  termios tio{};
  // The master side reports the rate the client set on the slave; if it cannot be read, 9600 is
  // used.
  if (master_ < 0 || tcgetattr(master_, &tio) != 0) return 9600;
  return BaudOf(cfgetospeed(&tio));
}

void PtyServer::Queue(const std::vector<TimedBytes>& bytes) {
  // Byte i becomes due at startUs + byteUs*(i+1), the moment its last bit has gone out: with
  // startUs 1000 and byteUs 1042, three bytes are due at 2042, 3084 and 4126.
  for (const TimedBytes& t : bytes)
    for (size_t i = 0; i < t.bytes.size(); ++i) out_.Push(t.startUs + static_cast<uint64_t>(t.byteUs) * (i + 1), t.bytes[i]);
}

bool PtyServer::Step(int maxWaitMs) {
  if (master_ < 0) {
    ::poll(nullptr, 0, maxWaitMs);
    return true;
  }
  uint64_t now = NowUs();
  int wait = maxWaitMs;
  uint64_t next = std::min(bus_->NextDueUs(), out_.NextUs(now));
  // Waits are rounded up to whole milliseconds so the poll does not wake before the byte is due:
  // 1500 µs ahead gives 2 ms; a time already reached gives no wait.
  if (next != UINT64_MAX) wait = next <= now ? 0 : std::min<int>(wait, static_cast<int>((next - now + 999) / 1000));
  pollfd p{master_, POLLIN, 0};
  const int r = ::poll(&p, 1, wait);
  if (r < 0 && errno != EINTR) return false;
  now = NowUs();
  if (r > 0 && (p.revents & POLLIN)) {
    uint8_t buf[512];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      if (firstInputUs_ == 0) firstInputUs_ = now;
      const uint32_t baud = LineBaud();
      // The bytes came through at once; on a real line they take their time.
      const uint64_t start = std::max(now, rxFreeUs_);
      // Reads that come close together queue up behind each other on the simulated wire: the next
      // read cannot start before rxFreeUs_, which moves n byte times ahead with each read.
      rxFreeUs_ = start + static_cast<uint64_t>(Bus::ByteTimeUs(baud)) * static_cast<uint64_t>(n);
      // Only the rate is known here: the rate read at this read tells a
      // break (0xF0 at 300 baud) from an SDI-12 command (at 1200 baud).
      Queue(bus_->Hear(buf, static_cast<size_t>(n), start, LineFormat::RateOnly(baud)));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
      return false;
    }
  }
  // Answers the probes send by themselves (SDI-12 service requests).
  Queue(bus_->TakeDue(now));
  // Send every byte whose time has come.
  uint8_t due[512];
  size_t count = 0;
  out_.Advance(now);
  while (out_.Ready() && count < sizeof due) due[count++] = out_.Pop();
  size_t done = 0;
  while (done < count) {
    // Partial writes are resumed from where they stopped; on EAGAIN it waits up to 5 ms for room
    // and tries again, and EINTR is simply retried.
    const ssize_t w = ::write(master_, due + done, count - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      pollfd q{master_, POLLOUT, 0};
      ::poll(&q, 1, 5);
    } else if (w < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace sim
