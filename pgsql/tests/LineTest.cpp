// The production line: several `kavractl station run` processes, each on a
// simulated bench of new probes (virtual bus time), and two `kavractl sn-db
// issue` loops work on one serial number store at once, while stations are
// killed (SIGKILL, some right after their number was noted, the others at
// random times; each is started again for the probes it still owes) and the
// store is disturbed: the server restarted and frozen for 15 s (SIGSTOP of the
// whole server), the folder's permit held for 15 s by another program. What
// must hold: every station finishes its count; no number is on two probes or
// in two records; every PASS and FAIL printed is in the store with that result
// (or still waits in that station's outbox); every number noted and not
// recorded is reported; no operation waits longer than the store's time-out
// plus 2 s; and stations side by side take about as long as one station alone
// with its share of the probes, not the sum of their times.
//
// The figures are printed. KAVRA_LINE_PROBES=N sets the probes per station
// (default 50) and the numbers per loop. Real time on a loaded machine:
// generous limits; a failure prints what the stations printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/testing/TestFiles.h"
#include "pgsql/PgSNDatabase.h"
#include "pgsql/testing/LineProcess.h"
#include "pgsql/testing/PgServer.h"
#include "ui/testing/ScriptedHost.h"

namespace {

namespace fs = std::filesystem;
using files::testing::ReadFile;
using pgsql::testing::LineClock;
using pgsql::testing::LineProcess;
using pgsql::testing::PgServer;

double Since(LineClock::time_point t) { return std::chrono::duration<double>(LineClock::now() - t).count(); }

int ProbesPerStation() {
  const char* v = std::getenv("KAVRA_LINE_PROBES");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? std::min(n, 1000) : 50;
}

constexpr int kKills = 15;
constexpr int kFreezeSeconds = 15;
// The operator presses Enter this long after the station asks to put the
// probe into wet glass beads (where the simulated bench keeps its probes).
constexpr auto kOperator = std::chrono::milliseconds(60);
// About one probe in seven fails at step 4, after its number was recorded:
// the bench answers the measurement's read with a status error.
const char* const kFault = "fault=status:cmd=22,p=0.15,code=5";
const char* const kRecipe =
    "[probe]\nmodule_code = 3\nname = \"PICO64\"\n"
    "[[step]]\nkind = \"find\"\n[[step]]\nkind = \"serial_number\"\n[[step]]\nkind = \"record\"\n"
    "[[step]]\nkind = \"measure\"\nmedium = \"wet\"\nmoisture = [30, 60]\n"
    "[[step]]\nkind = \"event_zero\"\n";

// The server's processes as they were when it was frozen, for the stop
// handler: SIGCONT is all it sends them.
pid_t g_frozen[64];
std::atomic<int> g_frozenCount{0};
void ThawFrozenServer() {
  for (int i = 0; i < g_frozenCount; ++i) ::kill(g_frozen[i], SIGCONT);
}
void NoteServerProcesses(const PgServer& server) {
  int n = 0;
  const long master = std::atol(ReadFile(server.Folder() + "/data/postmaster.pid").c_str());
  if (master > 1) g_frozen[n++] = static_cast<pid_t>(master);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (n >= 64 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    if (parent == master) g_frozen[n++] = static_cast<pid_t>(std::atol(name.c_str()));
  }
  g_frozenCount = n;
}

// Seconds of CPU a process has used (user and system), with those of its
// children that it has waited for when `children`.
double CpuSeconds(const std::string& pid, bool children) {
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; rest >> field && f.size() < 20;) f.push_back(field);
  if (f.size() < 15) return 0;
  // After the name: state (0) ... utime (11), stime (12), cutime (13), cstime (14).
  double ticks = std::atof(f[11].c_str()) + std::atof(f[12].c_str());
  if (children) ticks += std::atof(f[13].c_str()) + std::atof(f[14].c_str());
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The CPU the server has used so far: its main process with the backends it
// has waited for, and its processes still running.
double ServerCpu(const PgServer& server) {
  const std::string master = std::to_string(std::atol(ReadFile(server.Folder() + "/data/postmaster.pid").c_str()));
  double cpu = CpuSeconds(master, true);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == master) cpu += CpuSeconds(name, false);
  }
  return cpu;
}

// The CPU of this program's children that have ended and been waited for.
double ChildrenCpu() {
  rusage u {};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The CPU time this machine has spent busy so far (all its cores, every
// program), in seconds.
double MachineBusy() {
  std::istringstream in(ReadFile("/proc/stat"));
  std::string cpu;
  in >> cpu;
  // user nice system idle iowait irq softirq steal
  double t[8] = {};
  for (double& v : t) in >> v;
  return (t[0] + t[1] + t[2] + t[5] + t[6] + t[7]) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// Whether a folder's permit is held now: another open file's lock on its lock
// file, as a station that wants it would find it.
bool PermitHeld(int lockFile) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(lockFile, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Trace lines of the station's bus: only their times are kept.
bool NotTrace(const std::string& line) {
  const size_t ms = line.find(" ms ");
  return ms == std::string::npos || ms == 0 || line.find_first_not_of("0123456789") != ms;
}

// What a store is disturbed by while the line runs.
struct Disturb {
  std::function<bool(std::string&)> restart;  // empty: none
  std::function<bool(std::string&)> freeze, thaw;
};

struct Line {
  std::string where;      // --sn-db
  int stations = 1, probes = 1;
  int loops = 0;          // kavractl sn-db issue loops, `probes` numbers each
  int kills = 0;
  double expected = 0;    // seconds one station alone takes for its probes (the events' time)
  int stationWait = 10;   // seconds a station's operation may wait (the store's time-out)
  int loopWait = 10;      // and a kavractl call's
  std::vector<std::string> extra;  // options of station run
  std::string permitLock;  // the folder's permit lock file ("" a server)
  std::function<double()> storeCpu;  // CPU seconds the store has used so far (empty: none of its own)
  Disturb disturb;
  fs::path dir;
  std::string tag;        // names the run's files
};

struct ProbeLine {
  int bench = 0;
  uint32_t serial = 0;
  bool passed = false;
  std::string user;  // the verdict as the store keeps it
  std::string text;
};

// The operator of a station run: how often it asked, and when last.
struct Operator {
  std::atomic<int> prompts{0};
  std::atomic<int64_t> at{0};  // LineClock ticks
  int answered = 0;
};

struct Bench {
  int id = 0;
  std::string log, name;
  std::shared_ptr<Operator> op;
  std::atomic<int> printed{0};
  std::vector<std::unique_ptr<LineProcess>> runs;
  // When its operator was asked and when answered (seconds on the line's time).
  std::vector<std::pair<double, double>> operatorAt;
  // Armed: killed by its reader at its next note.
  std::shared_ptr<std::atomic<bool>> armed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int>> atNote = std::make_shared<std::atomic<int>>(0);
  // Prompts to the operator while the folder's permit named this station's
  // process as its holder.
  std::shared_ptr<std::atomic<int>> heldAtPrompt = std::make_shared<std::atomic<int>>(0);
  bool done = false;
};

struct Call {
  int status = -1;
  double seconds = 0;
  std::string out, err;
};

struct Outcome {
  double wall = 0;
  double cpu = 0;          // of the stations and the store, while the stations ran
  double permitBusy = 0;   // seconds the folder's permit was found held (sampled every millisecond)
  double othersCpu = 0;    // CPU the machine spent on other programs meanwhile
  int prompts = 0, heldAtPrompt = 0;
  int promptsTogether = 0;  // operators asked while another station's operator was
  std::vector<std::unique_ptr<Bench>> benches;
  std::vector<std::vector<Call>> loops;
  int kills = 0, killsAtNote = 0;
  std::string timeline;
  bool restarted = false, frozen = false;
  std::string disturbErrors;  // a restart, freeze or thaw that failed
  double longestStation = 0, longestLoop = 0;
  std::string longestStationAt, longestLoopAt;

  std::string Report() const {
    std::string text = timeline;
    for (const auto& b : benches)
      for (const auto& r : b->runs) text += r->Report(40);
    for (size_t i = 0; i < loops.size(); ++i) {
      int failed = 0;
      for (const Call& c : loops[i])
        if (c.status != 0 && failed++ < 5) text += "--- loop " + std::to_string(i + 1) + " call failed: " + c.err;
    }
    return text;
  }
};

std::vector<std::string> StationArgs(const Line& line, const Bench& b, int count, int seed) {
  std::vector<std::string> a = {KAVRACTL_PATH,
                                "--port",
                                "sim:5000" + std::to_string(b.id) + ";new=" + std::to_string(count) +
                                    ":3:PICO64;virtual;seed=" + std::to_string(seed) + ";" + kFault,
                                "--sn-db",
                                line.where,
                                "--station",
                                b.name,
                                "--trace",
                                "station",
                                "run",
                                (line.dir / "recipe.toml").string(),
                                "--count",
                                std::to_string(count),
                                "--log",
                                b.log};
  a.insert(a.end(), line.extra.begin(), line.extra.end());
  return a;
}

// Runs the line: the stations and loops, the kills and disturbances spread
// over the stations' progress. Returns when every station has finished its
// count and every loop its numbers, or at `limit`.
Outcome RunLine(const Line& line, std::chrono::seconds limit) {
  Outcome o;
  files::testing::WriteFile(line.dir / "recipe.toml", kRecipe);
  const double cpuBefore = ChildrenCpu() + (line.storeCpu ? line.storeCpu() : 0.0);
  const double machineBefore = MachineBusy();
  std::mt19937 rng(20270301u + static_cast<unsigned>(line.stations * 31 + line.kills));
  const auto start = LineClock::now();
  auto stamp = [&] {
    char t[32];
    std::snprintf(t, sizeof t, "%7.2f s ", Since(start));
    return std::string(t);
  };
  int seed = 0;
  auto startRun = [&](Bench& b) {
    const int owed = line.probes - b.printed;
    std::shared_ptr<std::atomic<bool>> armed = b.armed;
    std::shared_ptr<std::atomic<int>> atNote = b.atNote;
    std::atomic<int>* printed = &b.printed;
    std::shared_ptr<std::atomic<int>> heldAtPrompt = b.heldAtPrompt;
    const std::string lockPath = line.permitLock;
    auto op = b.op = std::make_shared<Operator>();
    b.runs.push_back(std::make_unique<LineProcess>(
        StationArgs(line, b, owed, ++seed), b.name + " run " + std::to_string(b.runs.size() + 1),
        [armed, atNote, printed, op, heldAtPrompt, lockPath](LineProcess& p, const std::string& text, bool err) {
          if (!err && text.rfind("probe ", 0) == 0) ++*printed;
          if (err && text.rfind("Put probe ", 0) == 0) {
            // A station holds nothing while its operator works: the permit
            // names another holder or none.
            if (!lockPath.empty() &&
                ReadFile(lockPath).find("\npid=" + std::to_string(p.Pid()) + "\n") != std::string::npos)
              ++*heldAtPrompt;
            op->at = LineClock::now().time_since_epoch().count();
            ++op->prompts;
          }
          // The service unlock is the first thing sent to the probe after
          // its number was noted: killed now, the number is noted and not
          // recorded.
          if (err && *armed && text.find("| SetActionPara SN 0 para 9 ") != std::string::npos &&
              text.find(" sent ") != std::string::npos && armed->exchange(false)) {
            p.Kill();
            ++*atNote;
          }
        },
        NotTrace));
  };
  for (int i = 1; i <= line.stations; ++i) {
    auto b = std::make_unique<Bench>();
    b->id = i;
    b->name = "bench " + std::to_string(i);
    b->log = (line.dir / (line.tag + "-bench" + std::to_string(i))).string();
    o.benches.push_back(std::move(b));
  }
  for (auto& b : o.benches) startRun(*b);
  // How long the folder's permit is held while the stations run.
  std::atomic<bool> sampling{!line.permitLock.empty()};
  std::atomic<int64_t> held{0}, samples{0};
  std::thread sampler([&] {
    const int fd = sampling ? ::open(line.permitLock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666) : -1;
    for (auto last = LineClock::now(); sampling && fd >= 0;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto now = LineClock::now();
      if (PermitHeld(fd)) held += (now - last).count();
      ++samples;
      last = now;
    }
    if (fd >= 0) ::close(fd);
  });

  // The loops, each in a thread of its own: one kavractl call after another,
  // each timed; bounded in calls, not only in numbers.
  std::atomic<bool> stop{false};
  std::atomic<int> loopsDone{0};
  o.loops.resize(static_cast<size_t>(line.loops));
  std::vector<std::thread> loops;
  for (int i = 0; i < line.loops; ++i)
    loops.emplace_back([&, i] {
      std::vector<Call>& calls = o.loops[static_cast<size_t>(i)];
      const std::string tester = "loop" + std::to_string(i + 1);
      for (int issued = 0, tries = 0; issued < line.probes && tries < line.probes * 3 + 40 && !stop; ++tries) {
        LineProcess p({KAVRACTL_PATH, "--sn-db", line.where, "sn-db", "issue", "3", "PICO64", tester},
                      tester + " call " + std::to_string(tries + 1));
        Call c;
        c.status = p.Wait(std::chrono::seconds(line.loopWait + 60));
        c.seconds = p.Seconds();
        for (const auto& l : p.Lines()) (l.err ? c.err : c.out) += l.text + "\n";
        if (c.status == 0) ++issued;
        calls.push_back(std::move(c));
      }
      ++loopsDone;
    });

  auto progress = [&] {
    int n = 0;
    for (const auto& b : o.benches) n += b->printed;
    return n;
  };
  // The events on the line's own time, which stands still while the store
  // is frozen: the freeze at 0.3 of the time one station alone takes
  // (`expected`), the restart at 0.9 (a restart fails many probes at once:
  // they are issued no number); the kills from 0.05 to 0.8, and one of them
  // while the store is frozen. Every other kill falls at a note.
  const double expected = line.expected > 0 ? line.expected : 1.0;
  auto killAt = [&](int k) { return expected * (0.05 + 0.75 * k / std::max(1, line.kills - 1)); };
  int nextKill = 0;
  bool killedFrozen = false;
  Bench* victim = nullptr;  // armed to be killed at its next note
  LineClock::time_point armedAt;
  LineClock::time_point frozenAt;
  bool thawed = false;
  std::uniform_int_distribution<int> jitter(0, 40);
  std::string error;
  while (LineClock::now() - start < limit) {
    const double frozenFor = o.frozen ? (thawed ? kFreezeSeconds : Since(frozenAt)) : 0;
    const double now = Since(start) - std::min<double>(frozenFor, kFreezeSeconds);
    const int done = progress();
    if (line.disturb.restart && !o.restarted && now >= 0.9 * expected) {
      o.restarted = true;
      const auto t0 = LineClock::now();
      const bool ok = line.disturb.restart(error);
      if (!ok) o.disturbErrors += "restart: " + error + "\n";
      o.timeline += stamp() + "the store restarted at " + std::to_string(done) + " probes in " +
                    std::to_string(static_cast<int>(Since(t0) * 1000)) + " ms" + (ok ? "" : ": " + error) + "\n";
    }
    if (line.disturb.freeze && !o.frozen && now >= 0.3 * expected) {
      o.frozen = true;
      frozenAt = LineClock::now();
      const bool ok = line.disturb.freeze(error);
      if (!ok) o.disturbErrors += "freeze: " + error + "\n";
      o.timeline += stamp() + "the store frozen at " + std::to_string(done) + " probes" + (ok ? "" : ": " + error) + "\n";
    }
    if (o.frozen && !thawed && Since(frozenAt) >= kFreezeSeconds) {
      thawed = true;
      const bool ok = line.disturb.thaw(error);
      if (!ok) o.disturbErrors += "thaw: " + error + "\n";
      o.timeline += stamp() + "the store goes on" + (ok ? "" : ": " + error) + "\n";
    }
    // A station armed to be killed at its note that has not come to one
    // (the store frozen, a probe without a number) is killed now.
    if (victim && Since(armedAt) > 20 && victim->armed->exchange(false)) victim->runs.back()->Kill();
    const bool whileFrozen = o.frozen && !thawed && !killedFrozen && Since(frozenAt) > kFreezeSeconds / 3.0;
    if (!victim && nextKill < line.kills && (now >= killAt(nextKill) || whileFrozen)) {
      std::vector<Bench*> running;
      for (auto& b : o.benches)
        if (!b->done && line.probes - b->printed >= 2 && !b->runs.back()->Killed() && b->runs.back()->Poll() < 0)
          running.push_back(b.get());
      if (!running.empty()) {
        Bench* b = running[std::uniform_int_distribution<size_t>(0, running.size() - 1)(rng)];
        const bool atNote = nextKill % 2 == 0 && !whileFrozen;
        if (atNote) {
          victim = b;
          armedAt = LineClock::now();
          *b->armed = true;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(jitter(rng)));
          b->runs.back()->Kill();
        }
        killedFrozen = killedFrozen || whileFrozen;
        o.timeline += stamp() + "kill " + std::to_string(nextKill + 1) + " of " + b->name +
                      (atNote ? " at its next note" : whileFrozen ? " while the store is frozen" : "") + " after " +
                      std::to_string(done) + " probes\n";
        ++nextKill;
      }
    }
    // The operators answer.
    for (auto& b : o.benches) {
      Operator& op = *b->op;
      if (!b->done && op.answered < op.prompts &&
          LineClock::now() - LineClock::time_point(LineClock::duration(op.at.load())) >= kOperator) {
        ++op.answered;
        b->operatorAt.emplace_back(
            std::chrono::duration<double>(LineClock::time_point(LineClock::duration(op.at.load())) - start).count(),
            Since(start));
        (void)b->runs.back()->Write("\n");
      }
    }
    bool all = true;
    for (auto& b : o.benches) {
      if (b->done) continue;
      LineProcess& run = *b->runs.back();
      const int status = run.Poll();
      if (status < 0) {
        all = false;
        continue;
      }
      if (victim == b.get()) victim = nullptr;
      if (status == 128 + SIGKILL) {
        ++o.kills;
        o.timeline += stamp() + b->name + " killed with " + std::to_string(b->printed) + " of " +
                      std::to_string(line.probes) + " probes printed; started again\n";
        startRun(*b);
        all = false;
      } else {
        b->done = true;
      }
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (o.frozen && !thawed) (void)line.disturb.thaw(error);
  o.wall = Since(start);
  sampling = false;
  sampler.join();
  o.permitBusy = std::chrono::duration<double>(LineClock::duration(held.load())).count();
  o.cpu = ChildrenCpu() + (line.storeCpu ? line.storeCpu() : 0.0) - cpuBefore;
  o.othersCpu = std::max(0.0, MachineBusy() - machineBefore - o.cpu);
  for (const auto& b : o.benches)
    for (const auto& [asked, answered] : b->operatorAt) {
      bool together = false;
      for (const auto& other : o.benches)
        for (const auto& [a, e] : other->operatorAt)
          together = together || (other != b && a < answered && asked < e);
      o.promptsTogether += together;
    }
  for (const auto& b : o.benches) {
    o.heldAtPrompt += *b->heldAtPrompt;
    o.prompts += b->op->prompts;
  }
  o.timeline += stamp() + "the stations have ended\n";
  for (auto& b : o.benches)
    if (b->runs.back()->Poll() < 0) b->runs.back()->Wait(std::chrono::milliseconds(0));
  // The loops end by themselves; past the limit they are told to stop.
  while (loopsDone < line.loops && LineClock::now() - start < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  for (auto& t : loops) t.join();
  for (const auto& b : o.benches) o.killsAtNote += *b->atNote;
  for (const auto& b : o.benches)
    for (const auto& r : b->runs) {
      std::string at;
      const double gap = r->LongestGap(&at);
      if (gap > o.longestStation) {
        o.longestStation = gap;
        o.longestStationAt = r->Name() + ", between: " + at;
      }
    }
  for (size_t i = 0; i < o.loops.size(); ++i)
    for (size_t k = 0; k < o.loops[i].size(); ++k)
      if (o.loops[i][k].seconds > o.longestLoop) {
        o.longestLoop = o.loops[i][k].seconds;
        o.longestLoopAt = "loop " + std::to_string(i + 1) + " call " + std::to_string(k + 1) + ": " +
                          o.loops[i][k].out + o.loops[i][k].err;
      }
  return o;
}

// The probe lines of every run of a bench.
std::vector<ProbeLine> ProbeLines(const Bench& b) {
  static const std::regex kLine(R"(probe \d+ serial (\d+) (PASS|FAIL)(?: step (\d+) (\w+): .*)?)");
  std::vector<ProbeLine> lines;
  for (const auto& r : b.runs)
    for (const auto& l : r->Lines()) {
      std::smatch m;
      if (l.err || !std::regex_match(l.text, m, kLine)) continue;
      ProbeLine p;
      p.bench = b.id;
      p.serial = static_cast<uint32_t>(std::stoul(m[1]));
      p.passed = m[2] == "PASS";
      if (!p.passed) p.user = "FAIL at step " + m[3].str() + " " + m[4].str();
      p.text = l.text;
      lines.push_back(p);
    }
  return lines;
}

// Numbers said to be noted and not recorded, by any station or loop.
std::set<uint32_t> Reported(const Outcome& o) {
  static const std::regex kNoted(
      R"(serial number (\d+) (?:was noted for a probe but not recorded|is noted but not recorded|left noted))");
  std::set<uint32_t> numbers;
  auto scan = [&](const std::string& text) {
    for (std::sregex_iterator i(text.begin(), text.end(), kNoted), end; i != end; ++i)
      numbers.insert(static_cast<uint32_t>(std::stoul((*i)[1])));
  };
  for (const auto& b : o.benches)
    for (const auto& r : b->runs)
      for (const auto& l : r->Lines()) scan(l.text);
  for (const auto& loop : o.loops)
    for (const Call& c : loop) scan(c.err);
  return numbers;
}

struct OutboxLine {
  bool passed = false;
  std::string user;
};

// What waits in a station's outbox: serial number -> result.
std::map<uint32_t, OutboxLine> Outbox(const std::string& log) {
  std::map<uint32_t, OutboxLine> entries;
  std::istringstream in(ReadFile(log + "-outbox.txt"));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() != 13 || f[0].empty() || f[0].find_first_not_of("0123456789") != std::string::npos) continue;
    entries[static_cast<uint32_t>(std::stoul(f[0]))] = {f[1] == "PASS", f[12]};
  }
  return entries;
}

struct Figures {
  int probes = 0, passed = 0, failed = 0, unnumbered = 0;
  int stations = 0, loops = 0, numbers = 0, kills = 0, killsAtNote = 0, noted = 0, pending = 0, leftInNote = 0;
  double longestStation = 0, longestLoop = 0, wall = 0;
  std::string longestStationAt, longestLoopAt;
};

// Checks what the line left behind against what was printed.
Figures Check(const Line& line, const Outcome& o) {
  const std::string report = o.Report();
  Figures f;
  f.stations = line.stations;
  f.loops = line.loops;
  f.kills = o.kills;
  f.wall = o.wall;
  f.longestStation = o.longestStation;
  f.longestLoop = o.longestLoop;
  f.longestStationAt = o.longestStationAt;
  f.longestLoopAt = o.longestLoopAt;
  EXPECT_EQ(o.disturbErrors, "") << o.timeline;
  ui::testing::ScriptedHost quiet;
  const TSNContent store = pgsql::OpenSNDatabaseAt(line.where)->Load();
  EXPECT_TRUE(store.Readable()) << store.recordsError << store.typesError << store.notesError;
  std::map<uint32_t, size_t> at;  // number -> index of its record
  for (size_t i = 0; i < store.records.m_SerialNo.size(); ++i)
    EXPECT_TRUE(at.emplace(store.records.m_SerialNo[i], i).second)
        << store.records.m_SerialNo[i] << " is recorded twice";
  // A number both noted and recorded: the folder's station was killed
  // after writing the record and before taking the number out of the note;
  // the folder's Load passes over it, so none should be seen here (the
  // server keeps one row per number).
  int leftInNote = 0;
  for (uint32_t n : store.noted)
    if (at.count(n)) {
      ++leftInNote;
      EXPECT_TRUE(line.where.rfind("folder:", 0) == 0) << n << " is noted and recorded";
    }

  // Every station finished its count; each number is on one probe only.
  std::map<uint32_t, std::string> probes;  // number -> the line that printed it
  for (const auto& b : o.benches) {
    const std::vector<ProbeLine> lines = ProbeLines(*b);
    EXPECT_EQ(static_cast<int>(lines.size()), line.probes) << b->name << " did not finish its count\n" << report;
    const int status = b->runs.back()->Poll();
    EXPECT_TRUE(status == 0 || status == 1) << b->name << " ended with status " << status << "\n" << report;
    const std::map<uint32_t, OutboxLine> outbox = Outbox(b->log);
    for (const ProbeLine& p : lines) {
      ++f.probes;
      ++(p.passed ? f.passed : f.failed);
      if (p.serial == 0) {
        ++f.unnumbered;
        EXPECT_FALSE(p.passed) << p.text;
        continue;  // no number was issued to it
      }
      EXPECT_TRUE(probes.emplace(p.serial, b->name + ": " + p.text).second)
          << p.serial << " on two probes:\n" << probes[p.serial] << "\n" << b->name << ": " << p.text;
      // Its result is in the store, or still waits in the outbox.
      if (const auto box = outbox.find(p.serial); box != outbox.end()) {
        ++f.pending;
        EXPECT_EQ(box->second.passed, p.passed) << b->name << ": " << p.text;
        EXPECT_EQ(box->second.user, p.user) << b->name << ": " << p.text;
        EXPECT_FALSE(at.count(p.serial)) << p.serial << " is recorded and in the outbox";
        continue;
      }
      const auto r = at.find(p.serial);
      if (r == at.end()) {
        ADD_FAILURE() << b->name << ": " << p.text << "\nis not recorded\n" << report;
        continue;
      }
      EXPECT_EQ(store.records.m_User[r->second], p.user) << b->name << ": " << p.text;
      EXPECT_EQ(store.records.m_Tester[r->second], b->name) << p.text;
    }
  }
  // Every number a loop printed is recorded for that loop, on no probe.
  for (size_t i = 0; i < o.loops.size(); ++i) {
    int issued = 0;
    for (const Call& c : o.loops[i]) {
      if (c.status != 0) continue;
      ++issued;
      const uint32_t n = static_cast<uint32_t>(std::stoul(c.out));
      EXPECT_TRUE(probes.emplace(n, "loop " + std::to_string(i + 1)).second) << n << " issued twice: " << probes[n];
      const auto r = at.find(n);
      if (r == at.end()) {
        ADD_FAILURE() << n << " printed by loop " << i + 1 << " is not recorded";
        continue;
      }
      EXPECT_EQ(store.records.m_Tester[r->second], "loop" + std::to_string(i + 1)) << n;
    }
    EXPECT_EQ(issued, line.probes) << "loop " << i + 1 << " did not issue its numbers\n" << report;
    f.numbers += issued;
  }
  // Every number noted and not recorded was reported.
  const std::set<uint32_t> reported = Reported(o);
  for (uint32_t n : store.noted) {
    if (!at.count(n)) {
      EXPECT_TRUE(reported.count(n)) << n << " is noted and was reported by no one";
    }
  }
  f.noted = static_cast<int>(store.noted.size()) - leftInNote;
  f.leftInNote = leftInNote;
  // The kills at a note left numbers noted: the run showed what it is for.
  if (line.kills > 0) {
    EXPECT_GT(f.noted, 0) << "no kill fell between a number's note and its record\n" << o.timeline;
    EXPECT_EQ(o.kills, line.kills) << o.timeline;
  }
  // No wait beyond the time-out: the longest a station printed nothing (its
  // bus trace shows every frame) is the longest it waited for its store, and
  // each of its store's operations ends within the time-out.
  EXPECT_LE(o.longestStation, line.stationWait + 2.0) << "a station waited in " << o.longestStationAt << "\n"
                                                      << report;
  EXPECT_EQ(o.heldAtPrompt, 0) << "a station held the folder's permit while its operator worked\n" << report;
  EXPECT_LE(o.longestLoop, line.loopWait + 2.0) << "a kavractl call took " << o.longestLoopAt;
  f.killsAtNote = o.killsAtNote;
  return f;
}

void Print(const char* store, const Figures& f) {
  std::printf(
      "line on the %s: %d stations, %d probes printed (%d PASS, %d FAIL, %d of them issued no number), %d numbers by "
      "%d kavractl loops; %d kills (%d at a note), %d "
      "numbers left noted (all reported), %d recorded numbers still in the note, %d results still in outboxes; longest wait: station %.2f s, kavractl call %.2f s; run "
      "%.1f s\n",
      store, f.stations, f.probes, f.passed, f.failed, f.unnumbered, f.numbers, f.loops, f.kills, f.killsAtNote, f.noted, f.leftInNote, f.pending, f.longestStation, f.longestLoop,
      f.wall);
  std::printf("line on the %s: the longest station wait in %s\nline on the %s: the longest kavractl call: %s\n", store,
              f.longestStationAt.c_str(), store, f.longestLoopAt.c_str());
  std::fflush(stdout);
}

// Side by side against alone: `stations` stations of `probes` each, against
// one with `probes`, each on a fresh store, nothing disturbed.
struct Timing {
  int stations = 0, probes = 0;
  double alone = 0, side = 0;        // wall times
  double aloneCpu = 0, sideCpu = 0;  // CPU of the stations and the store
  double permitBusy = 0;             // seconds the folder's permit was held side by side
  double othersCpu = 0;              // CPU of other programs side by side
  int prompts = 0, heldAtPrompt = 0, sidePrompts = 0, promptsTogether = 0;
  int cores = 1;
};

Timing TimeLine(Line line, const std::function<std::string()>& fresh) {
  Timing t;
  t.stations = line.stations;
  t.probes = line.probes;
  t.cores = Cores();
  line.loops = 0;
  line.kills = 0;
  line.disturb = {};
  auto run = [&](int stations, const char* tag) {
    line.stations = stations;
    line.where = fresh();
    line.permitLock = line.where.rfind("folder:", 0) == 0 ? line.where.substr(7) + "/SerialNum.pmt.lock" : "";
    line.tag = tag;
    Outcome o = RunLine(line, std::chrono::seconds(120));
    for (const auto& b : o.benches)
      EXPECT_EQ(static_cast<int>(ProbeLines(*b).size()), line.probes) << o.Report();
    return o;
  };
  const Outcome alone = run(1, "alone");
  const Outcome side = run(t.stations, "side");
  t.alone = alone.wall;
  t.side = side.wall;
  t.aloneCpu = alone.cpu;
  t.sideCpu = side.cpu;
  t.permitBusy = side.permitBusy;
  t.othersCpu = side.othersCpu;
  t.promptsTogether = side.promptsTogether;
  t.sidePrompts = side.prompts;
  t.prompts = alone.prompts + side.prompts;
  t.heldAtPrompt = alone.heldAtPrompt + side.heldAtPrompt;
  return t;
}

// Stations side by side take about as long as one alone with its share of
// the probes, not the sum of their times: within 1.3 times. Unless the line
// needs longer whoever runs it: the CPU its stations and store used, on what
// the other programs of this machine left of its cores (six stations on two
// cores shared with builds), or the time the folder's permit was held (a
// folder's records are rewritten whole and flushed under it, one station at
// a time, however fast the disk). Stations that take turns for whole probes
// fail whatever the machine does: their operators are never asked at the
// same time, and a station's prompt comes while it holds the permit.
// The runs last a few seconds, so one second is allowed besides for what none
// of the three counts: starting the station processes (connecting, reading the
// recipe) and their ending, which a loaded machine stretches unevenly.
void CheckTiming(const char* store, const Timing& t) {
  const double left = t.cores * t.side - t.othersCpu;  // core-seconds left to the line
  const double cpuWall = left > t.sideCpu ? t.side * t.sideCpu / left : t.side;
  const double needed = std::max({t.alone, cpuWall, t.permitBusy});
  constexpr double kStartAndEnd = 1.0;
  std::printf(
      "line on the %s: %d stations side by side with %d probes each took %.2f s, one station with a %s of the "
      "probes %.2f s: %.2f times; CPU of stations and store %.2f s side by side (other programs %.2f s of %d cores "
      "x %.2f s: the line's CPU needs %.2f s), %.2f s alone; the permit held %.2f s side by side; bound 1.3 x %.2f s "
      "+ 1 s = %.2f s; %d of %d prompts while another station's operator worked\n",
      store, t.stations, t.probes, t.side, t.stations == 6 ? "sixth" : "third", t.alone, t.side / t.alone,
      t.sideCpu, t.othersCpu, t.cores, t.side, cpuWall, t.aloneCpu, t.permitBusy, needed, 1.3 * needed + kStartAndEnd,
      t.promptsTogether, t.sidePrompts);
  std::fflush(stdout);
  EXPECT_LE(t.side, 1.3 * needed + kStartAndEnd) << "the stations ran in turn, not side by side";
  // Side by side the operators of several stations work at once, time and
  // again; in turn never.
  EXPECT_GE(t.promptsTogether, t.stations) << "the stations ran in turn, not side by side";
  EXPECT_EQ(t.heldAtPrompt, 0) << "of " << t.prompts << " operator prompts, " << t.heldAtPrompt
                               << " came while that station held the folder's permit";
}

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override { pgsql::testing::ProcessGroup::OnStop(ThawFrozenServer); }
  void TearDown() override { ThawFrozenServer(); }
  files::testing::TempDir dir{"kavra-line"};
};

TEST_F(LineTest, SixStationsAndTwoLoopsOnAServerKilledRestartedAndFrozenLoseNothing) {
  PgServer& server = PgServer::Shared();
  ASSERT_TRUE(server.Running()) << server.Error();
  Line line;
  line.stations = 6;
  line.probes = ProbesPerStation();
  line.dir = dir.Path();
  line.stationWait = line.loopWait = pgsql::kDefaultTimeout;

  auto fresh = [&] { return server.NewDatabase(); };
  line.storeCpu = [&] { return ServerCpu(server); };
  const Timing timing = TimeLine(line, fresh);

  line.expected = timing.alone;
  line.where = fresh();
  ASSERT_FALSE(line.where.empty()) << server.Error();
  line.loops = 2;
  line.kills = kKills;
  line.tag = "line";
  line.disturb.restart = [&](std::string& error) {
    const bool ok = server.Restart();
    error = server.Error();
    return ok;
  };
  line.disturb.freeze = [&](std::string& error) {
    NoteServerProcesses(server);
    const bool ok = server.Signal(SIGSTOP);
    error = server.Error();
    return ok;
  };
  line.disturb.thaw = [&](std::string& error) {
    const bool ok = server.Signal(SIGCONT);
    ThawFrozenServer();
    g_frozenCount = 0;
    error = server.Error();
    return ok;
  };
  const Outcome o = RunLine(line, std::chrono::minutes(4));
  std::printf("%s", o.timeline.c_str());
  EXPECT_TRUE(o.restarted && o.frozen) << o.timeline;
  const Figures f = Check(line, o);
  Print("server", f);
  CheckTiming("server", timing);
}

TEST_F(LineTest, ThreeStationsAndTwoLoopsOnAFolderKilledAndKeptWaitingLoseNothing) {
  Line line;
  line.stations = 3;
  line.probes = ProbesPerStation();
  line.dir = dir.Path();
  // A station waits 10 s for the folder's permit; kavractl its default.
  line.stationWait = 10;
  line.loopWait = 30;  // kavractl sn-db issue waits 30 s for a folder's permit
  line.extra = {"--sn-wait", "10"};
  int folders = 0;
  auto fresh = [&] {
    const fs::path folder = dir.Path() / ("sn" + std::to_string(++folders));
    fs::create_directories(folder);
    return "folder:" + folder.string();
  };
  // Its timing with half the probes: a folder's station is slow (synced
  // file writes).
  Line timing = line;
  timing.probes = std::max(2, line.probes / 2);
  const Timing t = TimeLine(timing, fresh);

  line.expected = t.alone * line.probes / timing.probes;
  line.where = fresh();
  line.permitLock = line.where.substr(7) + "/SerialNum.pmt.lock";
  line.loops = 2;
  line.kills = kKills;
  line.tag = "line";
  // Another program (the serial number dialog) holds the permit for 15 s.
  std::unique_ptr<ISNDatabase> dialog;
  ui::testing::ScriptedHost quiet;
  // It takes the permit as soon as no station holds it (a station holds it
  // from a note to its record), trying for up to 10 s.
  line.disturb.freeze = [&](std::string& error) {
    dialog = pgsql::OpenSNDatabaseAt(line.where);
    for (const auto until = LineClock::now() + std::chrono::seconds(10); LineClock::now() < until;) {
      const ISNDatabase::ETake take = dialog->Take();
      if (take == ISNDatabase::ETake::Taken || take == ISNDatabase::ETake::TakenOver) return true;
      error = "the permit was not free for 10 s: " + dialog->Holder().Describe() + " " + dialog->Error();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  line.disturb.thaw = [&](std::string&) {
    dialog->Release();
    return true;
  };
  const Outcome o = RunLine(line, std::chrono::minutes(4));
  std::printf("%s", o.timeline.c_str());
  EXPECT_TRUE(o.frozen) << o.timeline;
  const Figures f = Check(line, o);
  Print("folder", f);
  CheckTiming("folder", t);
}

}  // namespace
