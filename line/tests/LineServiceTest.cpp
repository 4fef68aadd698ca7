// The service over HTTP on a store in memory: what it answers to good and bad
// requests, and how it shows a store out of reach and its return.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "line/LineServer.h"
#include "line/testing/JsonReader.h"
#include "line/testing/MemoryHistory.h"

namespace line {
namespace {

using history::ERunResult;

// Each test gets a fresh fixture: a memory store seeded with one failed run of probe 30001 at "EOL
// 1/a", a service bound to a free loopback port and serving on its own thread, a client, and a
// captured log. The service reads its time from clock_, so a test can move time forward without
// waiting.
class LineServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service takes ownership of the store at construction below, so store_ stays a non-owning
    // pointer that tests use to write runs and set down; it is valid while service_ lives.
    auto store = std::make_unique<testing::CMemoryHistory>();
    store_ = store.get();
    now_ = static_cast<int64_t>(time(nullptr));
    history::THistoryRun r;
    r.serialNo = 30001;
    r.station = "EOL 1/a";
    r.result = ERunResult::Fail;
    r.failedStep = 4;
    r.failedName = "tdr_scan";
    r.reason = "reflection <below> limit";
    // The run starts at most 120 s back but never before today's midnight, so it always counts as
    // today's run; at 00:01, 60 s past midnight, the start is midnight itself rather than
    // yesterday 23:59.
    r.start = std::max(DayStart(now_), now_ - 120);
    r.end = r.start + 30;
    store_->WriteRun(r);
    TServerOptions options;
    // The tests below expect a change to store_->down to show on the very next request.
    options.cacheMs = 0;
    clock_ = now_;
    // clock_ is atomic because the serving thread reads it while the test thread advances it.
    options.clock = [this] { return clock_.load(); };
    // The log callback runs on the serving thread; logMutex_ keeps it from racing the test's reads
    // of log_.
    options.log = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_ += line + "\n";
    };
    service_ = std::make_unique<CLineService>(std::move(store), options);
    std::string error;
    // Port 0 lets the system choose a free port; Port() reports the one chosen, for the client and
    // for Raw.
    ASSERT_TRUE(service_->Bind("127.0.0.1", 0, error)) << error;
    server_ = std::thread([this] { service_->Serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->Port());
    client_->set_connection_timeout(10);
    client_->set_read_timeout(20);
    // Waits until the server answers, up to 200 tries 20 ms apart (about 4 s); if it never
    // answers, the loop ends quietly and the test's own requests fail their checks.
    for (int i = 0; i < 200 && !client_->Get("/line.js"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stop comes before join so that the serving thread can end; the guards let TearDown run after a
  // SetUp that failed at Bind, when no thread was started.
  void TearDown() override {
    if (service_) service_->Stop();
    if (server_.joinable()) server_.join();
  }
  // The status of a raw request, as bytes on a socket (0: no answer).
  int Raw(const std::string& request, std::string* answer = nullptr) {
    // Raw sends bytes the httplib client would not send, such as unknown methods, oversized heads
    // or a line that is no request.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(service_->Port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A 10 s receive timeout makes recv fail instead of hanging when the server never answers.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    // A failed connect or a short send leaves got empty, so Raw returns 0.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      // Up to the end of the first answer (the server may keep the
      // connection open after a request it could not read).
      char buf[4096];
      // Reads until the blank line after the headers and then, if there is a Content-Length, until
      // the body is complete.
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
        got.append(buf, static_cast<size_t>(n));
        const size_t end = got.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        // The header must come before the blank line; with none, the answer ends at the headers.
        const size_t length = got.find("\r\nContent-Length: ");
        if (length == std::string::npos || length > end) break;
        // The 18 skips "\r\nContent-Length: ", and stoul stops at the "\r" after the digits;
        // headers ending at offset 100 with Content-Length 20 need 100 + 4 + 20 = 124 bytes.
        if (got.size() >= end + 4 + std::stoul(got.substr(length + 18))) break;
      }
    }
    ::close(fd);
    if (answer) *answer = got;
    // Any answer that does not start with an HTTP/1.1 status line counts as no answer; atoi then
    // reads the three digits after the prefix.
    if (got.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
    return std::atoi(got.c_str() + 9);
  }

  testing::CMemoryHistory* store_ = nullptr;
  int64_t now_ = 0;
  std::atomic<int64_t> clock_{0};  // the service's clock
  std::unique_ptr<CLineService> service_;
  std::thread server_;
  std::unique_ptr<httplib::Client> client_;
  std::mutex logMutex_;
  std::string log_;
};

TEST_F(LineServiceTest, AnswersEachPathWithItsStatus) {
  const std::string today = DayText(now_);
  // Each case is a path, its status and a text its body must contain; station names are
  // percent-encoded, so "EOL%201%2Fa" is "EOL 1/a", and a serial number must fit in 32 bits.
  struct Case {
    std::string path;
    int status;
    std::string inBody;
  } cases[] = {
      {"/", 200, "data-station=\"EOL 1/a\""},
      {"/api/line", 200, "\"reason\":\"reflection \\u003cbelow\\u003e limit\""},
      {"/probe/30001", 200, "reflection &lt;below&gt; limit"},
      {"/api/probe/30001", 200, "\"step\":\"tdr_scan\""},
      {"/probe/30002", 404, "no probe 30002 in the store"},
      {"/api/probe/30002", 404, "{\"error\":\"no probe 30002 in the store\"}"},
      {"/probe/0", 400, "a serial number is 1 to 4294967295"},
      {"/probe/4294967296", 400, "a serial number is 1 to 4294967295"},
      {"/probe/12a", 400, "a serial number is 1 to 4294967295"},
      {"/probe/-1", 400, "a serial number"},
      {"/probe?sn=%2030001%20", 200, "reflection &lt;below&gt; limit"},
      {"/probe?sn=%3Cscript%3E", 400, "a serial number"},
      {"/probe?sn=1&sn=2", 400, "parameter &#39;sn&#39; given twice"},
      {"/station/EOL%201%2Fa?day=" + today, 200, "<span id=\"station\">EOL 1/a</span>"},
      {"/api/station/EOL%201%2Fa?day=" + today, 200, "\"step\":\"tdr_scan\""},
      {"/station/EOL%201%2Fa", 200, "1 runs: 0 passed, 1 failed."},
      {"/station/EOL%201%2Fa?day=2024-02-30", 400, "day must be a date YYYY-MM-DD"},
      {"/api/station/x?day=%3Cscript%3E", 400, "{\"error\":\"day must be a date YYYY-MM-DD\"}"},
      {"/station/EOL?days=2024-01-01", 400, "unknown parameter &#39;days&#39;"},
      {"/?x=1", 400, "unknown parameter &#39;x&#39;"},
      {"/station/", 400, "no station named"},
      {"/nowhere", 404, "no page /nowhere"},
      {"/%3Cscript%3Ealert(1)%3C/script%3E", 404, "no page /&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"/api/", 404, "{\"error\":\"no page /api/\"}"},
      {"/api", 404, "no page /api"},
      {"/api/nothing", 404, "{\"error\":\"no page /api/nothing\"}"},
      {"/line.js", 200, "fetch('/api/line'"},
  };
  for (const Case& c : cases) {
    const auto res = client_->Get(c.path.c_str());
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path << "\n" << res->body.substr(0, 500);
    const std::string& where = res->body;
    EXPECT_NE(where.find(c.inBody), std::string::npos) << c.path << " lacks " << c.inBody << "\n" << where.substr(0, 3000);
    // Every answer carries these headers, error pages included.
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    // Only paths under "/api/" are checked as JSON; "/api" without the slash gets the HTML 404
    // page.
    if (c.path.find("/api/") == 0) {
      testing::JsonValue v;
      std::string error;
      EXPECT_TRUE(testing::JsonReader::Parse(res->body, v, error)) << c.path << ": " << error;
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    }
  }
  // HEAD gets the same status as GET but no body.
  const auto head = client_->Head("/probe/30001");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
}

TEST_F(LineServiceTest, RefusesWritesAndOversizedRequests) {
  // Every method but GET and HEAD is refused with 405, and the Allow header names the two taken.
  EXPECT_EQ(client_->Post("/", "x", "text/plain")->status, 405);
  EXPECT_EQ(client_->Put("/api/line", "x", "text/plain")->status, 405);
  EXPECT_EQ(client_->Delete("/probe/30001")->status, 405);
  EXPECT_EQ(client_->Patch("/", "x", "text/plain")->status, 405);
  EXPECT_EQ(client_->Options("/")->status, 405);
  EXPECT_EQ(client_->Post("/", "x", "text/plain")->get_header_value("Allow"), "GET, HEAD");
  std::string answer;
  // An unknown method can only be sent raw.
  EXPECT_EQ(Raw("BREW / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &answer), 405) << answer;
  // One header line of 9000 bytes.
  EXPECT_EQ(Raw("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n",
                &answer),
            400)
      << answer.substr(0, 300);
  // A request line of more than 9000 bytes; its answer text is the one checked below.
  EXPECT_EQ(Raw("GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &answer), 400)
      << answer.substr(0, 300);
  EXPECT_NE(answer.find("a request is at most 8 kB"), std::string::npos);
  // Many headers that together pass 8 kB.
  std::string many = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  // Each header line is 258 or 259 bytes, about 10.3 kB for all 40, though no single line is long.
  for (int i = 0; i < 40; ++i) many += "X-H" + std::to_string(i) + ": " + std::string(250, 'b') + "\r\n";
  EXPECT_EQ(Raw(many + "\r\n", &answer), 400);
  EXPECT_NE(answer.find("a request is at most 8 kB"), std::string::npos);
  // A GET with a body is refused.
  EXPECT_EQ(Raw("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc", &answer), 400);
  EXPECT_EQ(Raw("no request at all\r\n\r\n", &answer), 400);
}

TEST_F(LineServiceTest, ShowsTheStoreOutOfReachAndItsReturn) {
  ASSERT_EQ(client_->Get("/")->status, 200);
  // With down set, the memory store's reads fail with the text checked in the log below.
  store_->down = true;
  const auto line = client_->Get("/");
  ASSERT_TRUE(line);
  // The line page still answers 200, with a banner and the last figures read, while the probe and
  // station pages answer 503.
  EXPECT_EQ(line->status, 200);
  EXPECT_NE(line->body.find(">database unreachable since "), std::string::npos);
  // The figures last read stay.
  EXPECT_NE(line->body.find("data-station=\"EOL 1/a\""), std::string::npos);
  const auto api = client_->Get("/api/line");
  EXPECT_NE(api->body.find("\"database\":{\"reachable\":false,\"since\":\""), std::string::npos) << api->body;
  EXPECT_EQ(client_->Get("/probe/30001")->status, 503);
  EXPECT_EQ(client_->Get("/api/station/EOL")->status, 503);
  store_->down = false;
  const auto back = client_->Get("/");
  EXPECT_EQ(back->body.find(">database unreachable"), std::string::npos);
  EXPECT_EQ(client_->Get("/probe/30001")->status, 200);
  // The serving thread may still write to log_, so it is read under the lock.
  std::lock_guard lock(logMutex_);
  EXPECT_NE(log_.find("the store cannot be read: connection to server at db.plant failed"), std::string::npos) << log_;
  EXPECT_NE(log_.find("the store can be read again"), std::string::npos) << log_;
}

// The store's outage is dated by its first failed read: later failures and
// pages asked minutes on keep that time, and an outage after the store's
// return gets its own.
TEST_F(LineServiceTest, UnreachableSinceIsTheTimeOfTheFirstFailedRead) {
  // Returns the outage time from /api/line, or an empty text if the request fails, the JSON does
  // not parse or the store is reachable.
  const auto since = [this] {
    const auto api = client_->Get("/api/line");
    testing::JsonValue v;
    std::string error;
    if (!api || !testing::JsonReader::Parse(api->body, v, error) || v["database"]["reachable"].b) return std::string();
    return v["database"]["since"].text;
  };
  store_->down = true;
  // The first failed read happens inside since() at the current clock_, so its time is the
  // expected outage time.
  const std::string first = TimeText(clock_);
  EXPECT_EQ(since(), first);
  // Moves the service clock five minutes on.
  clock_ += 300;
  EXPECT_EQ(since(), first) << "five minutes on";
  const auto probe = client_->Get("/probe/30001");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, 503);
  EXPECT_NE(probe->body.find("database unreachable since " + first), std::string::npos) << probe->body;
  store_->down = false;
  // Once the store is reachable again, no outage time is shown.
  EXPECT_EQ(since(), "");
  clock_ += 60;
  store_->down = true;
  // The new outage is dated at the clock of its own first failed read, 60 s after the return.
  EXPECT_EQ(since(), TimeText(clock_)) << "a new outage";
}

// 8 kB of request line and headers are taken; one byte more is refused.
TEST_F(LineServiceTest, ARequestOfEightKilobytesIsTakenAndOneByteMoreRefused) {
  // The head is 44 bytes: 16 for the request line, 9 for Host and 19 for Connection.
  const std::string head = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  for (const size_t size : {kMaxRequest - 1, kMaxRequest, kMaxRequest + 1}) {
    // The header line "X-Fill: ...\r\n" fills the request up to `size`.
    const std::string request = head + "X-Fill: " + std::string(size - head.size() - 10, 'f') + "\r\n";
    ASSERT_EQ(request.size(), size);
    std::string answer;
    EXPECT_EQ(Raw(request + "\r\n", &answer), size <= kMaxRequest ? 200 : 400)
        << size << " bytes\n" << answer.substr(0, 600);
  }
}

// A station's page of a day shows that day's runs, whichever day it is.
TEST_F(LineServiceTest, AStationsPageOfADayShowsThatDaysRuns) {
  const int64_t today = DayStart(now_);
  history::THistoryRun r;
  r.serialNo = 30002;
  r.station = "EOL 1/a";
  r.result = ERunResult::Pass;
  // Twelve hours before today's midnight is yesterday noon; its day start plus 9 h is yesterday
  // 09:00.
  r.start = DayStart(today - 12 * 3600) + 9 * 3600;  // yesterday 09:00
  r.end = r.start + 30;
  store_->WriteRun(r);
  struct Case {
    std::string day, summary;
  } cases[] = {
      {DayText(today), "1 runs: 0 passed, 1 failed."},
      {DayText(r.start), "1 runs: 1 passed, 0 failed."},
      {DayText(DayStart(r.start - 12 * 3600)), "0 runs: 0 passed, 0 failed."},
  };
  for (const Case& c : cases) {
    const auto page = client_->Get(("/station/EOL%201%2Fa?day=" + c.day).c_str());
    ASSERT_TRUE(page) << c.day;
    EXPECT_EQ(page->status, 200) << c.day;
    EXPECT_NE(page->body.find("<p id=\"summary\">" + c.summary + "</p>"), std::string::npos)
        << c.day << "\n" << page->body.substr(0, 3000);
  }
}

// Random paths and parameters, some of them hostile: the service answers
// each with one of the statuses it gives and keeps serving.
TEST_F(LineServiceTest, RandomRequestsGetKnownAnswers) {
  // A fixed seed makes every run send the same 300 requests, so a failure repeats.
  std::mt19937 rng(20240503);
  const std::vector<std::string> heads = {"/", "/api/line", "/probe/", "/api/probe/", "/station/", "/api/station/",
                                          "/probe", "/line.js", "/x/", "/api/", "//", "/probe/30001/"};
  const std::vector<std::string> bits = {"30001", "0", "EOL", "%00", "%FF%FE", "<script>", "%3Cscript%3E", "..",
                                         "%2e%2e/", "day", "sn", "=", "&", "?", "2024-05-03", "9999999999", "%",
                                         "%zz", "\xC3\xBC", "'", "\"", "+", "#", ";", "%0d%0aSet-Cookie:x"};
  for (int i = 0; i < 300; ++i) {
    std::string path = heads[rng() % heads.size()];
    // Appends 0 to 4 random bits.
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) path += bits[rng() % bits.size()];
    if (rng() % 2) path += "?" + bits[rng() % bits.size()] + "=" + bits[rng() % bits.size()];
    std::string encoded;
    // Percent-encodes spaces, bytes from 0x80 up, quotes, angle brackets and '#' so the request
    // line stays one line; '%' and the rest go as they are, so bad escapes such as "%zz" reach the
    // server.
    for (const char c : path)
      encoded += (c == ' ' || static_cast<unsigned char>(c) >= 0x80 || c == '"' || c == '<' || c == '>' || c == '#')
                     ? "%" + std::string(1, "0123456789ABCDEF"[(c >> 4) & 15]) + "0123456789ABCDEF"[c & 15]
                     : std::string(1, c);
    std::string answer;
    const int status = Raw("GET " + encoded + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &answer);
    // Only 200, 400 and 404 are accepted; 0 would mean the server gave no answer.
    EXPECT_TRUE(status == 200 || status == 400 || status == 404) << encoded << " -> " << status;
    // The "%0d%0aSet-Cookie:x" bit checks that a decoded CR LF never turns into a header of the
    // answer.
    EXPECT_EQ(answer.find("\r\nSet-Cookie"), std::string::npos) << encoded;
  }
  // The server still serves after all 300 requests.
  EXPECT_EQ(client_->Get("/")->status, 200);
}

}  // namespace
}  // namespace line
