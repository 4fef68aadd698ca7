// kavra-line as a process over a PostgreSQL server of the test's own, looked
// at in headless Chromium: the figures of the runs written, the JSON beside
// them, a new run shown without a reload, hostile texts shown as text, a
// server that stops and comes back, random requests, and screenshots.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "line/LineData.h"
#include "line/LineView.h"
#include "line/testing/Chromium.h"
#include "line/testing/JsonReader.h"
#include "pgsql/PgProbeHistory.h"
#include "pgsql/testing/PgServer.h"

namespace line {
namespace {

namespace fs = std::filesystem;
using history::ERunResult;
using testing::Chromium;
using testing::JsonReader;
using testing::JsonValue;

// kScript and kImg would become markup or script if a page inserted them unescaped; they are
// written as a station name, a reason, a label and a user.
const std::string kScript = "<script>alert(1)</script>";
const std::string kImg = "\"><img src=x onerror=alert(2)>";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// kavra-line on a free port over a store; ended with the test.
class LineProcess {
 public:
  // mkstemp only makes a unique file name; it is closed at once, since the child opens the file
  // again by name. Port 0 lets the system choose a port, which is then read from the log's serving
  // line, checked 300 times 100 ms apart.
  bool Start(const std::string& location, std::string& error) {
    char t[] = "/tmp/kavra-line-log-XXXXXX";
    const int fd = ::mkstemp(t);
    if (fd < 0) return false;
    ::close(fd);
    log_ = t;
    pid_ = testing::SpawnGroup({KAVRA_LINE_PATH, "--sn-db", location, "--listen", "127.0.0.1:0"}, log_);
    const std::regex serving("serving http://127\\.0\\.0\\.1:([0-9]+)/");
    for (int i = 0; i < 300; ++i) {  // 30 s
      std::smatch m;
      const std::string text = Log();
      if (std::regex_search(text, m, serving)) {
        port_ = std::stoi(m[1]);
        return true;
      }
      int status = 0;
      // An early exit is reaped here, and pid_ becomes -1 so that the destructor kills nothing.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error = "kavra-line ended: " + text;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "kavra-line said nothing of serving within 30 s: " + Log();
    return false;
  }
  ~LineProcess() {
    testing::KillGroup(pid_);
    if (!log_.empty()) fs::remove(log_);
  }
  bool Alive() const {
    int status = 0;
    // WNOHANG returns 0 while the process runs; a process that has ended is reaped by this call.
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  std::string Log() const { return ReadFile(log_); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_;
};

// step names the failing step: tdr_scan stops after the first step with failedStep 1, self_test
// adds the second step and sets failedStep 2, and an empty step gives two passing steps.
history::THistoryRun MakeRun(uint32_t sn, const std::string& station, ERunResult result, int64_t start,
                             const std::string& step = "", const std::string& reason = "") {
  history::THistoryRun r;
  r.serialNo = sn;
  r.station = station;
  r.host = "line-pc-1";
  r.user = "operator 7";
  r.label = "L-" + std::to_string(sn);
  r.moduleCode = 3;
  r.moduleType = "PICO64";
  r.fwVersion = "2.200612";
  r.hwVersion = "1.10";
  r.recipePath = "/etc/kavra/pico64.toml";
  r.start = start;
  r.end = start + 45;
  r.result = result;
  r.steps.push_back({"tdr_scan", "tdr_scan", step == "tdr_scan" ? "FAIL" : "PASS", "level 61", ">= 60",
                     step == "tdr_scan" ? reason : ""});
  if (step == "tdr_scan") return r.failedStep = 1, r.failedName = step, r.reason = reason, r;
  r.steps.push_back({"self_test", "self_test", step == "self_test" ? "FAIL" : "PASS", "3.1 V", ">= 3.3 V",
                     step == "self_test" ? reason : ""});
  if (!step.empty()) r.failedStep = 2, r.failedName = step, r.reason = reason;
  r.hasCurve = true;
  for (int i = 0; i < 64; ++i)
    r.curve.points.push_back({i < 20 ? 40 : i < 30 ? 40 + (i - 20) * 18 : 220 - (i - 30), 1000 + i * 50, 0});
  r.curve.measTime = 1000 + 22 * 50;
  r.curve.measLevel = 76;
  r.curve.reflectTime = 1000 + 30 * 50;
  r.curve.reflectLevel = 220;
  return r;
}

class LineBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The TZ is chosen so that local time is about noon. Example: now at 10:00 UTC gives now_ %
    // 86400 = 36000, east = 7200 / 60 = 120, west = -120 and TZ "KLT-2:00", which POSIX reads as
    // two hours east of UTC, so local time is 12:00.
    now_ = static_cast<int64_t>(time(nullptr));
    // The line's day is kavra-line's local day (it runs in this process's
    // time zone). This test and kavra-line run in a zone where it is about
    // noon now, so the runs of the last 40 minutes and those written during
    // the test fall on one day at whatever hour the test runs.
    const char* zone = std::getenv("TZ");
    savedZone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
    const int64_t east = (12 * 3600 - now_ % 86400) / 60;  // minutes east of UTC, -720 .. 720
    const int64_t west = -east;                             // as POSIX writes it
    char tz[32];
    std::snprintf(tz, sizeof tz, "KLT%c%d:%02d", west < 0 ? '-' : '+', static_cast<int>(std::abs(west) / 60),
                  static_cast<int>(std::abs(west) % 60));
    ::setenv("TZ", tz, 1);
    ::tzset();
    // With local time within a minute of noon, the runs from 45 minutes ago and those written in
    // the next hour fall on today.
    ASSERT_GE(now_ - 45 * 60, DayStart(now_)) << "TZ=" << tz << ": " << TimeText(now_);
    ASSERT_LT(now_ + 3600, DayStart(now_) + 86400) << "TZ=" << tz << ": " << TimeText(now_);
    pgsql::testing::PgServer& server = pgsql::testing::PgServer::Shared();
    ASSERT_TRUE(server.Running()) << server.Error();
    const std::string socket = server.NewDatabase();
    ASSERT_FALSE(socket.empty()) << server.Error();
    // The service reaches the server over TCP with a password, which no page,
    // header or line of its log may show.
    const std::string db = socket.substr(socket.find("dbname=") + 7);
    tcp_ = "host=127.0.0.1 port=" + std::to_string(server.Port()) + " user=kavra password=" +
           pgsql::testing::PgServer::kPassword + " dbname=" + db;
    // The test writes over the socket string, while the service gets the TCP string with the
    // password.
    store_ = pgsql::OpenPgProbeHistory(socket);
    const int64_t m = 60;
    const history::THistoryRun runs[] = {
        MakeRun(40001, "EOL-1", ERunResult::Pass, now_ - 35 * m),
        MakeRun(40002, "EOL-1", ERunResult::Fail, now_ - 30 * m, "tdr_scan", "reflection level 41 below 60"),
        MakeRun(40002, "EOL-1", ERunResult::Pass, now_ - 25 * m),
        MakeRun(40003, "EOL-1", ERunResult::Pass, now_ - 20 * m),
        MakeRun(40004, "EOL-1", ERunResult::Fail, now_ - 2 * m, "self_test", "power 3.1 V below 3.3 V"),
        MakeRun(50001, "EOL-2", ERunResult::Fail, now_ - 30 * m, "tdr_scan", kImg),
        MakeRun(50002, "EOL-2", ERunResult::Pass, now_ - 15 * m),
        MakeRun(60001, kScript, ERunResult::Pass, now_ - 11 * m),
    };
    for (const auto& r : runs) ASSERT_TRUE(store_->WriteRun(r)) << store_->Error();
    // Written 40 minutes ago with a 10 KiB user text after a newline, to test long, multi-line
    // text as well.
    history::THistoryRun hostile = MakeRun(60002, "EOL-2", ERunResult::Fail, now_ - 40 * m, "self_test", kScript);
    hostile.label = kImg;
    hostile.user = kScript + "\n" + std::string(10240, 'x');
    ASSERT_TRUE(store_->WriteRun(hostile)) << store_->Error();
    history::THistoryEvent e;
    e.serialNo = 40004;
    e.time = now_ - 60;
    e.user = "service";
    e.host = "bench-3";
    e.program = "kavractl";
    e.operation = "set system parameters";
    e.changes.push_back({"analog output 1", "0-20 mA", "4-20 mA"});
    ASSERT_TRUE(store_->AppendEvent(e)) << store_->Error();

    std::string error;
    ASSERT_TRUE(line_.Start(tcp_, error)) << error;
    // httplib takes these time-outs in seconds.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", line_.Port());
    client_->set_connection_timeout(10);
    client_->set_read_timeout(30);
  }

  // Only the zone is restored here; line_'s destructor ends the service.
  void TearDown() override {
    if (savedZone_) ::setenv("TZ", savedZone_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

  // Everything the service said or served must be free of the password.
  void ExpectNoPassword(const std::string& text, const std::string& where) {
    EXPECT_EQ(text.find(pgsql::testing::PgServer::kPassword), std::string::npos) << where << " shows the password";
  }

  // A failed Eval is recorded as a test failure and gives a Null value, so .text is empty and .b
  // false and the test goes on.
  JsonValue Eval(Chromium& c, const std::string& expression) {
    JsonValue v;
    std::string error;
    EXPECT_TRUE(c.Eval(expression, v, error)) << error;
    return v;
  }

  int64_t now_ = 0;
  std::optional<std::string> savedZone_;
  std::string tcp_;
  std::unique_ptr<history::IProbeHistory> store_;
  LineProcess line_;
  std::unique_ptr<httplib::Client> client_;
};

// The station rows as the page shows them, one line each:
// "station|today.passed=..|today.failed=..|...|silent" (the cells with data-f but the time of the last probe).
const char* kRowsScript = R"(Array.from(document.querySelectorAll('#stations tbody tr')).map(function(tr){
  return [tr.dataset.station].concat(Array.from(tr.querySelectorAll('[data-f]')).filter(function(td){return td.dataset.f!=='last';})
    .map(function(td){return td.dataset.f+'='+td.textContent;}),
    tr.querySelector('[data-f=last]').classList.contains('silent')?'silent':'live').join('|');}).join('\n'))";

TEST_F(LineBrowserTest, PagesShowTheRunsWrittenAndFollowNewOnes) {
  Chromium browser;
  std::string error;
  ASSERT_TRUE(browser.Start(error)) << error;
  // The dialog watch itself: an alert the test opens is seen.
  ASSERT_TRUE(browser.Open(line_.Url("/line.js"), error)) << error;
  JsonValue v;
  // Runtime.evaluate waits while alert is open; Note dismisses it, and the comma makes 1 the
  // expression's value.
  ASSERT_TRUE(browser.Eval("alert('the watch works'), 1", v, error)) << error;
  ASSERT_EQ(browser.Dialogs().size(), 1u);

  ASSERT_TRUE(browser.Open(line_.Url("/"), error)) << error;
  // Worked out by hand from the runs above. EOL-1: 40001..40004 tested, 40001
  // and 40003 passed at once (40002 failed first), 5 runs since 35 minutes
  // ago (counted as one hour). EOL-2: 60002 (40 min ago), 50001 failed,
  // 50002 passed; last 15 minutes ago: silent. The hostile station: 11
  // minutes ago, silent.
  // The stations in the order of their names' bytes ('<' before 'E').
  const std::string expected =
      kScript +
      "|today.passed=1|today.failed=0|today.yield=100.0 %|today.perHour=1.0|hour.passed=1|hour.failed=0|"
      "hour.yield=100.0 %|hour.perHour=1.0|silent\n"
      "EOL-1|today.passed=3|today.failed=2|today.yield=50.0 %|today.perHour=5.0|hour.passed=3|hour.failed=2|"
      "hour.yield=50.0 %|hour.perHour=5.0|live\n"
      "EOL-2|today.passed=1|today.failed=2|today.yield=33.3 %|today.perHour=3.0|hour.passed=1|hour.failed=2|"
      "hour.yield=33.3 %|hour.perHour=3.0|silent";
  EXPECT_EQ(Eval(browser, kRowsScript).text, expected);
  // Failures by step: tdr_scan twice, self_test twice (40004, 60002).
  EXPECT_EQ(Eval(browser, "Array.from(document.querySelectorAll('#steps-chart g')).map(function(g){"
                          "return g.dataset.step+'='+g.querySelector('text.count').textContent;}).sort().join(',')")
                .text,
            "self_test=2,tdr_scan=2");
  // The last probes, newest first, and the failed one with its step and reason.
  const std::string recent =
      Eval(browser, "Array.from(document.querySelectorAll('#recent tbody tr')).map(function(tr){"
                    "return Array.from(tr.cells).slice(1).map(function(td){return td.textContent;}).join('|');})"
                    ".join('\\n')")
          .text;
  EXPECT_EQ(recent.substr(0, recent.find('\n')), "40004|EOL-1|failed|self_test|power 3.1 V below 3.3 V");
  EXPECT_NE(recent.find("50001|EOL-2|failed|tdr_scan|" + kImg), std::string::npos) << recent;
  // Eight newlines are nine rows, one for each run written in SetUp.
  EXPECT_EQ(std::count(recent.begin(), recent.end(), '\n'), 8);

  // The JSON says what the page shows.
  auto api = client_->Get("/api/line");
  ASSERT_TRUE(api);
  JsonValue line;
  ASSERT_TRUE(JsonReader::Parse(api->body, line, error)) << error;
  std::string fromJson;
  for (const JsonValue& s : line["stations"].items) {
    // Formats the JSON's figures with one decimal, as the page shows them, so the two texts can be
    // compared whole.
    const auto y = [](const JsonValue& p) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f %%", p["yield"].number);
      return std::string(buf);
    };
    const auto n = [](double d) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f", d);
      return std::string(buf);
    };
    fromJson += (fromJson.empty() ? "" : "\n") + s["name"].text;
    for (const char* k : {"today", "hour"})
      fromJson += std::string("|") + k + ".passed=" + std::to_string(static_cast<int>(s[k]["passed"].number)) + "|" +
                  k + ".failed=" + std::to_string(static_cast<int>(s[k]["failed"].number)) + "|" + k +
                  ".yield=" + y(s[k]) + "|" + k + ".perHour=" + n(s[k]["perHour"].number);
    fromJson += s["silent"].b ? "|silent" : "|live";
  }
  EXPECT_EQ(fromJson, expected);
  EXPECT_EQ(line["recent"][0]["sn"].number, 40004);
  EXPECT_EQ(line["recent"][0]["reason"].text, "power 3.1 V below 3.3 V");

  // Hostile texts are text: no element and no script came from them.
  const std::string noInjection =
      "document.scripts.length === 1 && document.scripts[0].src.endsWith('/line.js') && "
      "document.querySelectorAll('img').length === 0 && "
      "document.querySelector('#stations').textContent.includes(" + JsonString(kScript) + ") && "
      "document.querySelector('#recent').textContent.includes(" + JsonString(kImg) + ")";
  EXPECT_TRUE(Eval(browser, noInjection).b);

  // A run arriving is shown without a reload (the mark set here survives).
  ASSERT_TRUE(browser.Eval("window.kavraMark = 7; 1", v, error)) << error;
  ASSERT_TRUE(store_->WriteRun(MakeRun(40005, "EOL-1", ERunResult::Pass, static_cast<int64_t>(time(nullptr)))))
      << store_->Error();
  const int took = browser.WaitFor("document.querySelector('#recent tbody tr td:nth-child(2)').textContent === "
                                   "'40005' && window.kavraMark === 7",
                                   20000);
  ASSERT_GE(took, 0) << "the new run was not shown within 20 s";
  // Up to 20 s is waited for, but more than 10 s still fails the check.
  EXPECT_LE(took, 10000) << "the new run took " << took << " ms to show";
  std::printf("new run shown after %d ms\n", took);
  const std::string rows = Eval(browser, kRowsScript).text;
  // The +1 skips the newline; the row of the station with markup in its name sorts first, so
  // EOL-1's row never starts the text.
  const size_t eol1 = rows.find("\nEOL-1|") + 1;
  // 4 passed and 2 failed runs; the yield of 60.0 % matches 3 of 5 probes passing at their first
  // run (40001, 40003, 40005).
  EXPECT_EQ(rows.substr(eol1, rows.find('\n', eol1) - eol1),
            "EOL-1|today.passed=4|today.failed=2|today.yield=60.0 %|today.perHour=6.0|hour.passed=4|hour.failed=2|"
            "hour.yield=60.0 %|hour.perHour=6.0|live");
  // Rewritten by the script, the hostile texts stay text too.
  EXPECT_TRUE(Eval(browser, noInjection).b);
  EXPECT_GE(std::atoi(Eval(browser, "document.body.dataset.refreshes").text.c_str()), 1);

  // The probe page of a failed probe: its step, reason, curve and event.
  ASSERT_TRUE(browser.Open(line_.Url("/probe/40004"), error)) << error;
  EXPECT_EQ(Eval(browser, "document.querySelector('.birth[data-result=failed] .step').textContent").text, "self_test");
  EXPECT_EQ(Eval(browser, "document.querySelector('.birth[data-result=failed] .reason').textContent").text,
            "power 3.1 V below 3.3 V");
  // One point per curve sample, 64 as MakeRun writes them.
  EXPECT_EQ(Eval(browser, "document.querySelector('svg.tdr polyline').getAttribute('points').split(' ').length").number,
            64);
  EXPECT_TRUE(Eval(browser, "document.querySelector('#events').textContent.includes('0-20 mA \\u2192 4-20 mA')").b);
  // The search box leads there as well.
  ASSERT_TRUE(browser.Open(line_.Url("/"), error)) << error;
  ASSERT_TRUE(browser.Eval("document.querySelector('input[name=sn]').value = '50001';"
                           "document.querySelector('header form').submit(); 1",
                           v, error))
      << error;
  // Submitting the form navigates, so the check is repeated until the probe page has loaded.
  EXPECT_GE(browser.WaitFor("location.pathname === '/probe' && document.querySelector('h1') && "
                            "document.querySelector('h1').textContent === 'Probe 50001'",
                            20000),
            0);
  EXPECT_TRUE(Eval(browser, "document.querySelector('.reason').textContent === " + JsonString(kImg) +
                                " && document.querySelectorAll('img').length === 0")
                  .b);

  // Hostile texts on the probe and station pages.
  ASSERT_TRUE(browser.Open(line_.Url("/probe/60002"), error)) << error;
  EXPECT_TRUE(Eval(browser, "document.scripts.length === 0 && document.querySelectorAll('img').length === 0 && "
                            "document.body.textContent.includes(" + JsonString(kImg) + ") && "
                            "document.querySelector('.reason').textContent === " + JsonString(kScript))
                  .b);
  // The station name is percent-encoded in the path; day picks today's runs, of which that station
  // has one.
  ASSERT_TRUE(browser.Open(line_.Url("/station/%3Cscript%3Ealert(1)%3C%2Fscript%3E?day=" + DayText(now_)), error))
      << error;
  EXPECT_EQ(Eval(browser, "document.querySelector('#station').textContent").text, kScript);
  EXPECT_EQ(Eval(browser, "document.querySelectorAll('#runs tbody tr').length").number, 1);
  EXPECT_EQ(Eval(browser, "document.scripts.length").number, 0);
  ASSERT_TRUE(browser.Open(line_.Url("/station/EOL-1"), error)) << error;
  // Six runs: the five from SetUp plus 40005.
  EXPECT_EQ(Eval(browser, "document.querySelector('#summary').textContent").text, "6 runs: 4 passed, 2 failed.");

  // Only the test's own alert may have been seen.
  EXPECT_EQ(browser.Dialogs().size(), 1u) << "a page opened a dialog: " << browser.Dialogs().back();
  // Each path is fetched over plain HTTP, including an unknown one, so error pages are checked as
  // well.
  for (const char* path : {"/", "/api/line", "/probe/40004", "/api/probe/60002", "/station/EOL-2", "/nowhere"}) {
    const auto r = client_->Get(path);
    ASSERT_TRUE(r) << path;
    ExpectNoPassword(r->body, path);
    for (const auto& [name, value] : r->headers) ExpectNoPassword(name + ": " + value, path);
  }
  ExpectNoPassword(line_.Log(), "the log");
}

TEST_F(LineBrowserTest, ShowsAStoppedServerAndRecoversAndTakesRandomRequests) {
  Chromium browser;
  std::string error;
  ASSERT_TRUE(browser.Start(error)) << error;
  ASSERT_TRUE(browser.Open(line_.Url("/"), error)) << error;
  const std::string banner = "document.getElementById('store')";
  ASSERT_TRUE(Eval(browser, banner + ".hidden").b);

  pgsql::testing::PgServer& server = pgsql::testing::PgServer::Shared();
  ASSERT_TRUE(server.Stop()) << server.Error();
  const int down = browser.WaitFor("!" + banner + ".hidden && " + banner +
                                       ".textContent.startsWith('database unreachable since ')",
                                   30000);
  const std::string shown = Eval(browser, banner + ".textContent").text;
  // Fetched while the server is stopped, so the service has to answer 503.
  const auto probe = client_->Get("/probe/40001");
  // Restarted before any assertion, so a failure here never leaves the shared server stopped for
  // the tests after it.
  ASSERT_TRUE(server.Start()) << server.Error();
  ASSERT_GE(down, 0) << "the page did not say the database is unreachable; it shows: " << shown;
  std::printf("the page said \"%s\" after %d ms\n", shown.c_str(), down);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, 503);
  EXPECT_NE(probe->body.find("database unreachable since"), std::string::npos);
  // The figures last read stay on the page meanwhile.
  EXPECT_TRUE(Eval(browser, "document.querySelectorAll('#stations tbody tr').length === 3").b);
  const int back = browser.WaitFor(banner + ".hidden", 30000);
  EXPECT_GE(back, 0) << "the page still says: " << Eval(browser, banner + ".textContent").text;
  std::printf("and recovered after %d ms\n", back);
  EXPECT_EQ(client_->Get("/probe/40001")->status, 200);
  EXPECT_NE(line_.Log().find("the store cannot be read: "), std::string::npos) << line_.Log();
  EXPECT_NE(line_.Log().find("the store can be read again"), std::string::npos) << line_.Log();
  ExpectNoPassword(line_.Log(), "the log");

  // 1,000 requests with random methods, paths and parameters.
  std::mt19937 rng(8470);
  // The generator's fixed seed gives the same 1,000 requests on every run, so a failure repeats.
  const std::vector<std::string> heads = {"/", "/api/line", "/probe/", "/api/probe/", "/station/", "/api/station/",
                                          "/probe", "/line.js", "/api/", "/x", "//", "/probe/40004/"};
  const std::vector<std::string> bits = {"40004", "0", "EOL-1", "%00", "%FF", "%3Cscript%3E", "..", "%2e%2e%2f",
                                         "day", "sn", "=", "&", "?", "2024-02-30", DayText(now_), "99999999999",
                                         "%", "%zz", "'", "+", ";", "%0d%0aX:1", "a%20b"};
  // GET fills 4 of the 10 slots, so about four requests in ten use it.
  const std::vector<std::string> methods = {"GET", "GET", "GET", "GET", "HEAD", "POST", "PUT", "DELETE", "PATCH",
                                            "OPTIONS"};
  std::map<int, int> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string path = heads[rng() % heads.size()];
    // Zero to four bits follow the head.
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) path += bits[rng() % bits.size()];
    if (rng() % 2) path += "?" + bits[rng() % bits.size()] + "=" + bits[rng() % bits.size()];
    if (rng() % 3 == 0) path += "&" + bits[rng() % bits.size()] + "=" + bits[rng() % bits.size()];
    httplib::Request req;
    req.method = methods[rng() % methods.size()];
    req.path = path;
    if (req.method == "POST" || req.method == "PUT") req.body = "x=1";
    const auto res = client_->send(req);
    ASSERT_TRUE(res) << req.method << " " << path << ": " << httplib::to_string(res.error());
    seen[res->status]++;
    // The store is back, so 503 is not expected; any other status fails.
    EXPECT_TRUE(res->status == 200 || res->status == 400 || res->status == 404 || res->status == 405)
        << req.method << " " << path << " -> " << res->status;
  }
  for (const auto& [status, count] : seen) std::printf("status %d: %d\n", status, count);
  EXPECT_TRUE(line_.Alive());
  EXPECT_EQ(client_->Get("/")->status, 200);
}

// The three pages at two screen sizes, into the build's line/shots/ to be
// looked at.
TEST_F(LineBrowserTest, Screenshots) {
  // create_directories does nothing when the folder already exists.
  fs::create_directories(KAVRA_LINE_SHOTS);
  const std::pair<std::string, std::string> pages[] = {
      {"line", "/"}, {"probe", "/probe/40004"}, {"station", "/station/EOL-1?day=" + DayText(now_)}};
  for (const auto& [name, path] : pages)
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1366, 768}}) {
      const std::string file = std::string(KAVRA_LINE_SHOTS) + "/" + name + "-" + std::to_string(w) + "x" +
                               std::to_string(h) + ".png";
      std::string error;
      EXPECT_TRUE(testing::Screenshot(line_.Url(path), file, w, h, error)) << error;
      std::printf("%s\n", file.c_str());
    }
}

}  // namespace
}  // namespace line
