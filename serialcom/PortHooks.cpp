// The process-wide hooks of the serial ports: the idle handler and the real
// clock that calls it while it waits, the port-lost handler, the line schemes
// ("sim:"), and the descriptors that a signal handler releases.
#include "serialcom/PortHooks.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace serialcom {

namespace detail {

IdleHandler& idleHandler() {
  static IdleHandler handler;
  return handler;
}

std::map<std::string, LineFactory>& schemes() {
  static std::map<std::string, LineFactory> table;
  return table;
}

PortLostHandler& portLostHandler() {
  static PortLostHandler handler;
  return handler;
}

std::string& schemeFailure() {
  static std::string text;
  return text;
}

namespace {

// Descriptors of the open devices, for ReleasePortsForSignal: plain slots a
// signal handler can walk without taking a lock.
constexpr int kOpenSlots = 16;
std::atomic<int> openDescriptors[kOpenSlots] = {};

}  // namespace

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

}  // namespace detail

using namespace detail;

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

}  // namespace serialcom
