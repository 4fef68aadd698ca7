/*
 * Turns HTTP requests into replies for the line pages. Bind sets up a cpp-httplib server whose
 * pre-routing handler sends every request to Route, which screens the method, size and body and
 * passes the decoded path and parameters to Get. Get picks the page, checks its parameters, reads
 * the store through source_ and renders the reply with the LineView functions, as HTML or, under
 * /api/, as JSON. Each store read reports to StoreFailed or StoreWorked, whose state under
 * storeMutex_ feeds every page's banner. The line figures go through Snapshot, which caches one
 * computation per cacheMs under its own mutex. Bind must come before Serve, and Stop ends Serve
 * from another thread.
 */
#include "line/LineServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace line {

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// No page loads anything from elsewhere, and no script runs but /line.js.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'unsafe-inline'; img-src 'self' data:; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

TReply Html(int status, std::string body) { return {status, "text/html; charset=utf-8", std::move(body)}; }
TReply Json(int status, std::string body) { return {status, "application/json; charset=utf-8", std::move(body)}; }

// JSON clients get an object with one error field; browsers get a message page. The title appears
// only on that page.
TReply Refused(bool json, int status, const std::string& title, const std::string& reason) {
  if (json) return Json(status, "{\"error\":" + JsonString(reason) + "}");
  return Html(status, MessagePage(title, reason));
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The parameters a path takes; the first one not among them is named.
bool OnlyParams(const Params& params, std::initializer_list<const char*> allowed, std::string& reason) {
  // Each name is checked against the allowed list and against every earlier parameter. An empty
  // list therefore refuses any parameter, and a repeated name fails even when it is allowed.
  // Callers rely on this to read the one allowed value from params[0].
  for (size_t i = 0; i < params.size(); ++i) {
    bool known = false;
    for (const char* a : allowed) known = known || params[i].first == a;
    if (!known) {
      reason = "unknown parameter '" + params[i].first + "'";
      return false;
    }
    for (size_t k = 0; k < i; ++k)
      if (params[k].first == params[i].first) {
        reason = "parameter '" + params[i].first + "' given twice";
        return false;
      }
  }
  return true;
}

// Only plain decimal digits pass: no sign and no space. Ten digits at most keep v below 10^10, so
// the uint64_t cannot overflow before the range test. For example, "4294967296" has ten digits but
// is above UINT32_MAX and fails, and "0" fails as zero.
bool ParseSerial(const std::string& text, uint32_t& sn) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v == 0 || v > UINT32_MAX) return false;
  sn = static_cast<uint32_t>(v);
  return true;
}

// Monotonic milliseconds, used only for the cache's age, so changing the wall clock neither
// expires nor prolongs a snapshot.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The last colon splits host from port, so IPv6 hosts keep their own colons: "[::1]:8470" gives
// host "[::1]", which loses its brackets to become "::1", and port 8470. Five digits at most keep
// p inside int before the 65535 test. Port 0 passes and makes Bind choose a free port, and an
// empty host, as in ":8470", becomes 0.0.0.0.
bool ParseListen(const std::string& text, std::string& address, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  const std::string portText = text.substr(colon + 1);
  if (portText.empty() || portText.size() > 5) return false;
  int p = 0;
  for (const char c : portText) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + (c - '0');
  }
  if (p > 65535) return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  for (const char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-')) return false;
  address = host;
  port = p;
  return true;
}

namespace {
// Wraps a single store as a one-connection list for the single-store constructor.
std::vector<std::unique_ptr<history::IProbeHistory>> One(std::unique_ptr<history::IProbeHistory> store) {
  std::vector<std::unique_ptr<history::IProbeHistory>> v;
  v.push_back(std::move(store));
  return v;
}
}  // namespace

CLineService::CLineService(std::unique_ptr<history::IProbeHistory> store, TServerOptions options)
    : CLineService(One(std::move(store)), std::move(options)) {}

// Fills in a missing clock or log, so every later call of options_.clock or options_.log has a
// target.
CLineService::CLineService(std::vector<std::unique_ptr<history::IProbeHistory>> stores, TServerOptions options)
    : source_(std::move(stores)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
  if (!options_.log) options_.log = [](const std::string& line) { std::fprintf(stderr, "kavra-line: %s\n", line.c_str()); };
}

CLineService::~CLineService() = default;

int64_t CLineService::Now() const { return options_.clock(); }

// Only the switch from reachable sets the time, the error and the log line. Repeated failures
// therefore keep the first moment and the first error, and write one log line.
void CLineService::StoreFailed(const std::string& error) {
  std::lock_guard lock(storeMutex_);
  if (store_.reachable) {
    store_.reachable = false;
    store_.unreachableSince = Now();
    store_.error = error;
    options_.log("the store cannot be read: " + error);
  }
}

// Acts only when the state was unreachable: it logs when the outage began and resets the state to
// its default-constructed value. A store that was already working changes nothing.
void CLineService::StoreWorked() {
  std::lock_guard lock(storeMutex_);
  if (!store_.reachable) {
    options_.log("the store can be read again (unreachable since " + TimeText(store_.unreachableSince) + ")");
    store_ = {};
  }
}

TStoreState CLineService::StoreNow() {
  std::lock_guard lock(storeMutex_);
  return store_;
}

// snapshotMutex_ is held across both store reads, so concurrent requests wait for one computation
// and then share it instead of reading the store again. A failed read also becomes the cached
// snapshot with a fresh takenMs, so the store is retried at most once per cacheMs.
std::shared_ptr<const CLineService::TSnapshot> CLineService::Snapshot() {
  std::lock_guard lock(snapshotMutex_);
  const int64_t nowMs = NowMs();
  if (snapshot_ && nowMs - snapshot_->takenMs < options_.cacheMs) return snapshot_;
  auto next = std::make_shared<TSnapshot>();
  next->takenMs = nowMs;
  const int64_t now = Now();
  std::vector<TRun> today, recent;
  std::string error;
  // Today's runs start at local midnight and are capped at maxTodayRuns. The newest runs need no
  // time range, only the count.
  history::THistoryFilter day;
  day.since = DayStart(now);
  day.until = now + 1;
  day.limit = options_.maxTodayRuns;
  history::THistoryFilter newest;
  newest.limit = kRecentRuns;
  // Both reads must work. If the first fails, && skips the second and error holds the first
  // failure.
  if (source_.Runs(day, today, error) && source_.Runs(newest, recent, error)) {
    StoreWorked();
    next->figures = ComputeFigures(today, std::move(recent), now);
  } else {
    StoreFailed(error);
    // The last figures read stay on the page, under the store's state.
    if (snapshot_) next->figures = snapshot_->figures;
  }
  // The state is copied after the report, so each snapshot carries the state that its own reads
  // produced.
  next->store = StoreNow();
  snapshot_ = next;
  return snapshot_;
}

TReply CLineService::Get(const std::string& path, const Params& params) {
  std::string reason;
  // A path under /api/ is answered in JSON, anything else in HTML, including the refusals below.
  const bool json = StartsWith(path, "/api/");
  // /api/line is the line page's document; /api/probe/SN and /api/station/NAME
  // those of the other pages.
  std::string page = path;
  // /api/line becomes /. /api/ becomes /api, which no branch takes, so it ends in 404. Any other
  // path loses its /api prefix, so /api/probe/17 becomes /probe/17.
  if (json) page = path == "/api/line" ? "/" : path == "/api/" ? "/api" : path.substr(4);
  // The time shown is when the outage began, or now if the state holds no time.
  const auto unreachable = [&] {
    const TStoreState s = StoreNow();
    return Refused(json, 503, "Database unreachable",
                   "database unreachable since " + TimeText(s.unreachableSince ? s.unreachableSince : Now()));
  };

  // The script is served only without parameters; with any, the request falls through to the 404
  // at the end.
  if (path == "/line.js" && params.empty()) return {200, "text/javascript; charset=utf-8", LineScript()};
  if (page == "/") {
    if (!OnlyParams(params, {}, reason)) return Refused(json, 400, "Bad request", reason);
    const auto snap = Snapshot();
    return json ? Json(200, LineJson(snap->figures, snap->store)) : Html(200, LinePage(snap->figures, snap->store));
  }
  // The search box asks /probe?sn=N: the page of that probe.
  std::string probeText;
  // The search form's path is answered in HTML only. At most one parameter survives OnlyParams, so
  // params[0] is the sn value. Spaces around it are trimmed, and a missing sn leaves an empty text
  // that ParseSerial refuses.
  if (path == "/probe") {
    if (!OnlyParams(params, {"sn"}, reason)) return Refused(false, 400, "Bad request", reason);
    probeText = params.empty() ? std::string() : params[0].second;
    while (!probeText.empty() && probeText.front() == ' ') probeText.erase(0, 1);
    while (!probeText.empty() && probeText.back() == ' ') probeText.pop_back();
  }
  if (path == "/probe" || StartsWith(page, "/probe/")) {
    if (path != "/probe" && !OnlyParams(params, {}, reason)) return Refused(json, 400, "Bad request", reason);
    uint32_t sn = 0;
    // For the path form, substr(7) skips "/probe/".
    if (!ParseSerial(path == "/probe" ? probeText : page.substr(7), sn))
      return Refused(json, 400, "Bad request", "a serial number is 1 to 4294967295");
    history::TProbeHistory probe;
    std::string error;
    if (!source_.Probe(sn, probe, error)) {
      StoreFailed(error);
      return unreachable();
    }
    StoreWorked();
    // A serial number with neither runs nor events is reported as an unknown probe, not shown as
    // an empty page.
    if (probe.runs.empty() && probe.events.empty())
      return Refused(json, 404, "Unknown probe", "no probe " + std::to_string(sn) + " in the store");
    return json ? Json(200, ProbeJson(sn, probe)) : Html(200, ProbePage(sn, probe, StoreNow()));
  }
  if (StartsWith(page, "/station/")) {
    if (!OnlyParams(params, {"day"}, reason)) return Refused(json, 400, "Bad request", reason);
    // substr(9) skips "/station/"; the rest is taken as the station name exactly as decoded.
    const std::string station = page.substr(9);
    if (station.empty()) return Refused(json, 400, "Bad request", "no station named");
    int64_t dayStart = DayStart(Now());
    // day is the only parameter allowed, so when one is present params[0] holds it.
    if (!params.empty() && !ParseDay(params[0].second, dayStart))
      return Refused(json, 400, "Bad request", "day must be a date YYYY-MM-DD");
    history::THistoryFilter filter;
    filter.station = station;
    filter.since = dayStart;
    // The range ends at the next day's start, reached through the next day's noon. From midnight,
    // +36 h lands about noon of the following day even when the day has 23 or 25 hours, and
    // DayStart takes it back to that day's midnight.
    filter.until = DayStart(dayStart + 36 * 3600);
    std::vector<TRun> runs;
    std::string error;
    if (!source_.Runs(filter, runs, error)) {
      StoreFailed(error);
      return unreachable();
    }
    StoreWorked();
    return json ? Json(200, StationJson(station, dayStart, runs))
                : Html(200, StationPage(station, dayStart, runs, StoreNow()));
  }
  // The echoed path is cut to its first 200 bytes; MessagePage escapes it.
  return Refused(json, 404, "Not found", "no page " + path.substr(0, 200));
}

void CLineService::Route(const httplib::Request& req, httplib::Response& res) {
  TReply reply;
  // Estimates the request head in bytes. The request line counts as method, target and version
  // plus two spaces and CRLF. Each header counts as name and value plus ": " and CRLF.
  size_t size = req.target.size() + req.method.size() + req.version.size() + 4;
  for (const auto& [name, value] : req.headers) size += name.size() + value.size() + 4;
  // The library puts the connection's addresses among the headers; they were
  // not sent and do not count (one of each, as the library has it).
  const std::pair<std::string, std::string> added[] = {{"REMOTE_ADDR", req.remote_addr},
                                                       {"REMOTE_PORT", std::to_string(req.remote_port)},
                                                       {"LOCAL_ADDR", req.local_addr},
                                                       {"LOCAL_PORT", std::to_string(req.local_port)}};
  // An added entry is subtracted only when an entry of that name with exactly that value is
  // present.
  for (const auto& a : added) {
    const auto range = req.headers.equal_range(a.first);
    if (std::any_of(range.first, range.second, [&a](const auto& h) { return h.second == a.second; }))
      size -= a.first.size() + a.second.size() + 4;
  }
  // The method test comes first, so an oversized POST still gets 405 and its Allow header.
  if (req.method != "GET" && req.method != "HEAD") {
    reply = Html(405, MessagePage("Method not allowed", "only GET and HEAD: kavra-line is read-only"));
    res.set_header("Allow", "GET, HEAD");
  } else if (size > kMaxRequest) {
    reply = Html(400, MessagePage("Bad request", "a request is at most 8 kB"));
  } else if (!req.body.empty() || (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0") ||
             req.has_header("Transfer-Encoding")) {
    // Any sign of a body refuses the request: bytes received, a Content-Length other than "0", or
    // any Transfer-Encoding.
    reply = Html(400, MessagePage("Bad request", "a GET request has no body"));
  } else {
    // Copied into the vector form Get takes, duplicates included, so OnlyParams can refuse them.
    Params params(req.params.begin(), req.params.end());
    reply = Get(req.path, params);
  }
  res.status = reply.status;
  res.set_content(std::move(reply.body), reply.type.c_str());
}

bool CLineService::Bind(const std::string& address, int port, std::string& error) {
  http_ = std::make_unique<httplib::Server>();
  httplib::Server& s = *http_;
  // These headers go on every response, error pages included.
  s.set_default_headers({{"Content-Security-Policy", kPolicy},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Cache-Control", "no-store"}});
  // The same 8 kB also caps the body the library accepts; a larger one reaches the error handler
  // as 413.
  s.set_payload_max_length(kMaxRequest);
  // A reply goes out at once (without it, Nagle's algorithm and the client's
  // delayed acknowledgement hold each reply of a kept-alive connection ~40 ms).
  s.set_tcp_nodelay(true);
  // Five seconds each for reading, for writing and for an idle kept-alive connection.
  s.set_read_timeout(5, 0);
  s.set_write_timeout(5, 0);
  s.set_keep_alive_timeout(5);
  // Returning Handled for every request means the library's own routing never runs, so Route is
  // the only entry point.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    Route(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // What the library refuses before a request reaches Route: a request line
  // or a header past 8 kB (414, 431), a body past it (413), a method it does
  // not know or a line that is no request (400).
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    // A response that already has a body is left as it is.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string reason = "not an HTTP request kavra-line takes";
    // Size refusals are turned into 400 with the same reason Route gives.
    if (res.status == 413 || res.status == 414 || res.status == 431) {
      reason = "a request is at most 8 kB";
      res.status = 400;
    } else if (res.status == 400 && !req.method.empty() && req.method != "GET" && req.method != "HEAD" &&
               req.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos &&
               StartsWith(req.version, "HTTP/1.")) {
      // A well-formed HTTP/1.x line whose method is an all-uppercase word other than GET or HEAD
      // gets the same 405 as in Route, Allow header included.
      reason = "only GET and HEAD: kavra-line is read-only";
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
    }
    res.set_content(MessagePage(res.status == 405 ? "Method not allowed" : "Bad request", reason),
                    "text/html; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Port 0 asks for any free port; the chosen one is kept in port_ for Port().
  if (port == 0) {
    port_ = s.bind_to_any_port(address);
    if (port_ <= 0) {
      error = "cannot listen on " + address + ": no free port";
      return false;
    }
    return true;
  }
  if (!s.bind_to_port(address, port)) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + " (in use, or not an address of this host)";
    return false;
  }
  port_ = port;
  return true;
}

// False when Bind was never called. Otherwise it blocks until Stop or a socket failure and returns
// the library's result.
bool CLineService::Serve() { return http_ && http_->listen_after_bind(); }

// Does nothing before Bind.
void CLineService::Stop() {
  if (http_) http_->stop();
}

}  // namespace line
