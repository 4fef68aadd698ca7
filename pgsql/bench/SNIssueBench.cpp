// Numbers issued per second by 1, 4 and 16 station processes into one serial
// number database: the folder store on a local folder against the server
// store on a PostgreSQL server of its own (started here, Unix socket). Each
// station issues its share as dialog 160 does: take the permit (again after a
// short pause while another station holds it), read, propose, note, record,
// release. The same total of numbers for every row; each run is checked
// (every number recorded, none twice) before its figure is printed.
// Reports only.
//
//   kavra_sn_issue_bench [TOTAL]     (default 240)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "files/testing/TestFiles.h"
#include "pgsql/PgSNDatabase.h"
#include "pgsql/testing/PgServer.h"
#include "ui/testing/ScriptedHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// One station's share; the exit status says whether it was issued whole.
int Issue(const std::string& where, int count, int station) {
  ui::testing::ScriptedHost quiet;
  const auto until = Clock::now() + std::chrono::minutes(5);
  for (int issued = 0; issued < count;) {
    if (Clock::now() > until) return 2;
    auto db = pgsql::OpenSNDatabaseAt(where);
    const ISNDatabase::ETake t = db->Take();
    if (t != ISNDatabase::ETake::Taken && t != ISNDatabase::ETake::TakenOver) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    TSNContent c = db->Load();
    if (!c.Readable()) return 3;
    uint32_t last = 1000 - 1;
    for (uint32_t n : c.records.m_SerialNo) last = std::max(last, n);
    const uint32_t n = ISNDatabase::Propose(last + 1, c);
    if (!db->Note(n)) return 4;
    c.records.Append({n, 3, "PICO64", "1.10", "2.200612", "13.12.2026", "18:00:00",
                      "station " + std::to_string(station), "bench"});
    if (!db->Record(n, c.records, c.types)) return 5;
    db->Release();
    ++issued;
  }
  return 0;
}

// Numbers a second for `stations` processes sharing `total`; -1 when a
// station failed or the database does not hold every number once.
double Run(const std::string& where, int stations, int total) {
  const auto t0 = Clock::now();
  std::vector<pid_t> pids;
  for (int s = 0; s < stations; ++s) {
    const int share = total / stations + (s < total % stations ? 1 : 0);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Issue(where, share, s));
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t p : pids) {
    int st = 0;
    ::waitpid(p, &st, 0);
    ok = ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ui::testing::ScriptedHost quiet;
  const TSNContent c = pgsql::OpenSNDatabaseAt(where)->Load();
  const std::set<uint32_t> distinct(c.records.m_SerialNo.begin(), c.records.m_SerialNo.end());
  if (!ok || c.records.Count() != total || static_cast<int>(distinct.size()) != total) {
    std::fprintf(stderr, "%s, %d stations: %d records, %zu distinct, stations %s\n", where.c_str(), stations,
                 c.records.Count(), distinct.size(), ok ? "ok" : "failed");
    return -1;
  }
  return total / seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 240;
  pgsql::testing::PgServer server;
  if (!server.Running()) {
    std::fprintf(stderr, "kavra_sn_issue_bench: no server: %s\n", server.Error().c_str());
    return 1;
  }
  files::testing::TempDir dir{"kavra-sn-bench"};
  std::printf("serial numbers issued per second, %d numbers a run (take, read, propose, note, record, release)\n",
              total);
  std::printf("%9s  %14s  %14s\n", "stations", "folder", "PostgreSQL");
  int status = 0;
  for (int stations : {1, 4, 16}) {
    const std::string folder = (dir.Path() / ("f" + std::to_string(stations))).string();
    std::filesystem::create_directories(folder);
    const double f = Run("folder:" + folder, stations, total);
    const double p = Run(server.NewDatabase(), stations, total);
    std::printf("%9d  %14.1f  %14.1f\n", stations, f, p);
    std::fflush(stdout);
    if (f < 0 || p < 0) status = 1;
  }
  return status;
}
