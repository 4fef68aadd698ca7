/*
 * Writes each service event into the probe history store, or into a locked outbox file when the
 * store cannot take it. The outbox is emptied into the store before each new event and whenever a
 * history is installed, so a probe's events reach the store in the order they happened. The
 * installed TServiceHistory is shared process state behind a mutex. It is copied out before use,
 * so opening a store and writing never happen under that lock. Every file access to the outbox
 * takes an exclusive flock, so appending and delivering in separate processes do not interleave.
 */
#include "production/ServiceEvents.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "files/SNPermit.h"

namespace history {

namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
TServiceHistory& Installed() {
  static TServiceHistory h;
  return h;
}

// Loops until every byte is written: a partial write advances p and shrinks n, EINTR retries, and
// a zero or negative result fails.
bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The outbox opened and locked against another process delivering or
// appending at the same time; -1 with the reason.
int OpenLocked(const std::string& path, int flags, std::string& error) {
  // Mode 0600 applies only when O_CREAT makes the file; O_CLOEXEC keeps the descriptor out of
  // child processes.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "the outbox " + path + " cannot be opened: " + std::strerror(errno);
    return -1;
  }
  // LOCK_EX blocks until any other holder closes its descriptor; an interrupted wait is retried,
  // and any other failure closes the descriptor.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error = "the outbox " + path + " cannot be locked: " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string DefaultOutboxPath() {
  std::string folder;
  // XDG_DATA_HOME is used only when it is an absolute path; otherwise HOME is used, and with
  // neither the result is "".
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    folder = std::string(xdg) + "/KavraTool/";
  else if (const char* home = std::getenv("HOME"); home && *home)
    folder = std::string(home) + "/.local/share/KavraTool/";
  return folder.empty() ? "" : folder + "ServiceEventOutbox.toml";
}

THistoryEvent ServiceEvent(uint32_t serialNo, const std::string& operation, std::vector<THistoryChange> changes,
                           bool ok, const std::string& reason) {
  // One clock reading serves both the holder identity and the event time, so they cannot differ.
  const std::time_t now = std::time(nullptr);
  const TPermitHolder self = TPermitHolder::Self(now);
  THistoryEvent e;
  e.serialNo = serialNo;
  e.time = now;
  e.user = self.user;
  e.host = self.host;
  e.program = self.program;
  e.operation = operation;
  e.ok = ok;
  e.reason = reason;
  e.changes = std::move(changes);
  return e;
}

bool AppendToOutbox(const std::string& outbox, const THistoryEvent& event, std::string& error) {
  if (outbox.empty()) {
    error = "there is no outbox (no home folder)";
    return false;
  }
  const size_t slash = outbox.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // The data folder of a user who never ran the program yet.
    for (size_t at = 1; at <= slash; ++at)
      if (at == slash || outbox[at] == '/') (void)::mkdir(outbox.substr(0, at).c_str(), 0700);
  }
  const int fd = OpenLocked(outbox, O_WRONLY | O_APPEND | O_CREAT, error);
  if (fd < 0) return false;
  // fsync makes the appended event durable before success is reported; errno then belongs to
  // whichever call failed.
  const bool ok = WriteAll(fd, EventToToml(event) + "\n") && ::fsync(fd) == 0;
  if (!ok) error = "the outbox " + outbox + " cannot be written: " + std::strerror(errno);
  ::close(fd);
  return ok;
}

bool DeliverOutbox(IProbeHistory& store, const std::string& outbox, std::string& error) {
  // A missing outbox has nothing waiting, so it counts as delivered.
  if (outbox.empty() || ::access(outbox.c_str(), F_OK) != 0) return true;
  const int fd = OpenLocked(outbox, O_RDWR, error);
  if (fd < 0) return false;
  std::string text;
  char buffer[65536];
  // Reads the whole file into text while holding the lock, so no append can slip in between
  // reading and rewriting.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "the outbox " + outbox + " cannot be read: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  std::vector<THistoryEvent> events;
  std::string unreadable;
  EventsFromToml(text, events, unreadable);
  std::string left;
  // Delivery continues past a refused event; each refused one is re-serialised into left in its
  // original order, and only the first refusal sets error.
  for (const THistoryEvent& e : events)
    if (!store.AppendEvent(e)) {
      if (left.empty()) error = "the outbox " + outbox + " waits for " + store.Where() + ": " + store.Error();
      left += EventToToml(e) + "\n";
    }
  // What stays is written back in place under the lock; a block that could
  // not be read is dropped and named.
  const bool kept = ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, left) && ::fsync(fd) == 0;
  ::close(fd);
  if (!kept) {
    error = "the outbox " + outbox + " cannot be rewritten: " + std::strerror(errno);
    return false;
  }
  // A fully delivered outbox is removed; the unlink happens after close, so another process may
  // already have reopened the path.
  if (left.empty()) ::unlink(outbox.c_str());
  // With all events delivered the result is still true, but error names the dropped unreadable
  // blocks.
  if (!unreadable.empty() && left.empty()) error = "the outbox " + outbox + ": " + unreadable;
  return left.empty();
}

bool RecordServiceEvent(IProbeHistory& store, const std::string& outbox, const THistoryEvent& event,
                        std::string& error) {
  error.clear();
  // Serial number 0 marks a probe without a number; nothing is recorded and this counts as
  // success.
  if (event.serialNo == 0) return true;
  std::string waiting;
  const bool delivered = DeliverOutbox(store, outbox, waiting);
  // Behind events that still wait, this one waits too: the history keeps
  // each probe's events in the order they happened.
  if (delivered && store.AppendEvent(event)) return true;
  // When delivery failed, its reason explains why this event waits; otherwise it is the store's
  // own error for this event.
  const std::string why = delivered ? store.Where() + ": " + store.Error() : waiting;
  std::string kept;
  if (AppendToOutbox(outbox, event, kept)) {
    error = "the service event of probe " + std::to_string(event.serialNo) + " waits in " + outbox + " (" + why + ")";
    return false;
  }
  // Lost means neither the store nor the outbox took the event; both reasons are joined.
  error = "the service event of probe " + std::to_string(event.serialNo) + " is lost: " + why + "; " + kept;
  return false;
}

bool RecordServiceEvent(uint32_t serialNo, const std::string& operation, std::vector<THistoryChange> changes,
                        bool ok, const std::string& reason, std::string& error) {
  error.clear();
  // Copies the installed history under the lock so that h.open and the store run unlocked.
  TServiceHistory h;
  {
    std::lock_guard<std::mutex> lock(Lock());
    h = Installed();
  }
  if (!h.open || serialNo == 0) return true;
  const THistoryEvent event = ServiceEvent(serialNo, operation, std::move(changes), ok, reason);
  // No store: this program keeps no history.
  auto store = h.open();
  if (!store) return true;
  return RecordServiceEvent(*store, h.outbox, event, error);
}

TServiceHistory SetServiceHistory(TServiceHistory history) {
  TServiceHistory previous;
  {
    std::lock_guard<std::mutex> lock(Lock());
    previous = Installed();
    Installed() = history;
  }
  if (history.open) {
    std::string error;
    // Delivery failures are ignored here; what is left stays in the outbox for the next event.
    if (auto store = history.open()) (void)DeliverOutbox(*store, history.outbox, error);
  }
  return previous;
}

bool ServiceHistoryInstalled() {
  std::lock_guard<std::mutex> lock(Lock());
  return static_cast<bool>(Installed().open);
}

}  // namespace history
