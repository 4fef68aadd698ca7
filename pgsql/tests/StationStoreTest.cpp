// End-of-line stations side by side on one serial number database, on both
// stores: numbers issued by two stations at once (on the server while the
// serial number dialog holds the permit), each recorded only by the station
// that was issued it, noted numbers left noted by the others' records, the
// folder's wait for its permit, and a result that a stopped server could not
// take kept in the station's outbox and delivered once when it is back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "pgsql/PgProbeHistory.h"
#include "pgsql/PgSNDatabase.h"
#include "pgsql/testing/PgServer.h"
#include "sim/SimLine.h"
#include "station/Station.h"
#include "station/StationHistory.h"
#include "ui/testing/ScriptedHost.h"

namespace {

using pgsql::testing::PgServer;
using EWrite = ISNDatabase::EWrite;

enum class Store { Folder, Server };

TSNRecord Rec(uint32_t n, const std::string& tester, const std::string& user = {}) {
  return {n, 3, "PICO64", "1.10", "2.200612", "01.12.2026", "08:00:00", tester, user};
}

class StationStoreTest : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    if (GetParam() == Store::Server) {
      PgServer& server = PgServer::Shared();
      ASSERT_TRUE(server.Running()) << server.Error();
      location = server.NewDatabase();
      ASSERT_FALSE(location.empty()) << server.Error();
    } else {
      std::filesystem::create_directories(dir / "sn");
      location = "folder:" + (dir / "sn");
    }
  }
  std::unique_ptr<ISNDatabase> Open() const { return pgsql::OpenSNDatabaseAt(location); }

  files::testing::TempDir dir{"kavra-station-store"};
  std::string location;
  ui::testing::ScriptedHost host;
};

// Two stations issue and record 20 numbers each at once, on the server
// beside the serial number dialog's permit: no number twice, none refused,
// every one recorded, nothing left noted.
TEST_P(StationStoreTest, TwoStationsIssueAtOnceWithoutADuplicateOrARefusal) {
  {
    // The folder's files exist before the stations come (its first use is told once).
    auto first = Open();
    const TSNIssuer seed = TSNIssuer::Self("seed");
    uint32_t n = 0;
    ASSERT_EQ(first->Issue(1000, seed, n), EWrite::Done) << first->Error();
    ASSERT_EQ(first->RecordIssued(Rec(n, "seed"), seed), EWrite::Done) << first->Error();
  }
  std::unique_ptr<ISNDatabase> dialog;
  TSNContent dialogRead;
  if (GetParam() == Store::Server) {
    dialog = Open();
    ASSERT_EQ(dialog->Take(), ISNDatabase::ETake::Taken) << dialog->Error();
    dialogRead = dialog->Load();
    ASSERT_TRUE(dialogRead.Readable());
    // Interleaved by hand: both issued before either records.
    auto a = Open(), b = Open();
    const TSNIssuer byA = TSNIssuer::Self("line A"), byB = TSNIssuer::Self("line B");
    uint32_t na = 0, nb = 0;
    ASSERT_EQ(a->Issue(1000, byA, na), EWrite::Done) << a->Error();
    ASSERT_EQ(b->Issue(1000, byB, nb), EWrite::Done) << b->Error();
    EXPECT_EQ(na, 1001u);
    EXPECT_EQ(nb, 1002u);
    ASSERT_EQ(b->RecordIssued(Rec(nb, "line B"), byB), EWrite::Done) << b->Error();
    ASSERT_EQ(a->RecordIssued(Rec(na, "line A"), byA), EWrite::Done) << a->Error();
  }
  constexpr int kEach = 20;
  std::vector<uint32_t> got[2];
  std::string errors[2];
  std::vector<std::thread> stations;
  for (int s = 0; s < 2; ++s)
    stations.emplace_back([&, s] {
      auto db = Open();
      const TSNIssuer by = TSNIssuer::Self("line " + std::to_string(s + 1));
      for (int i = 0; i < kEach; ++i) {
        uint32_t n = 0;
        if (db->Issue(1000, by, n) != EWrite::Done) {
          errors[s] += "issue: " + db->Error() + "\n";
          continue;
        }
        if (db->RecordIssued(Rec(n, by.station), by) != EWrite::Done) errors[s] += "record: " + db->Error() + "\n";
        got[s].push_back(n);
      }
    });
  for (auto& t : stations) t.join();
  EXPECT_EQ(errors[0] + errors[1], "");
  std::multiset<uint32_t> all(got[0].begin(), got[0].end());
  all.insert(got[1].begin(), got[1].end());
  EXPECT_EQ(all.size(), 2u * kEach);
  EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()).size(), all.size()) << "a number issued twice";
  const TSNContent c = Open()->Load();
  EXPECT_TRUE(c.noted.empty());
  const size_t before = GetParam() == Store::Server ? 3 : 1;
  ASSERT_EQ(c.records.Count(), static_cast<int>(before + all.size()));
  for (uint32_t n : all) EXPECT_TRUE(c.records.Holds(n)) << n;
  if (dialog) {
    // The dialog read before the stations wrote: its whole-list save is refused.
    EXPECT_FALSE(dialog->Save(dialogRead.records, dialogRead.types));
    EXPECT_NE(dialog->Error().find("has been changed by another station since it was read"), std::string::npos)
        << dialog->Error();
    EXPECT_EQ(Open()->Load().records.Count(), c.records.Count());
    dialog->Release();
    // A verdict alone makes a list read before it stale as well.
    auto later = Open();
    ASSERT_EQ(later->Take(), ISNDatabase::ETake::Taken) << later->Error();
    TSNContent read = later->Load();
    ASSERT_EQ(Open()->SetVerdict(got[0][0], "FAIL at step 4 measure", TSNIssuer::Self("line 1")), EWrite::Done);
    EXPECT_FALSE(later->Save(read.records, read.types)) << "a save over a verdict written after its read";
    const TSNContent after = Open()->Load();
    const auto at = std::find(after.records.m_SerialNo.begin(), after.records.m_SerialNo.end(), got[0][0]);
    ASSERT_NE(at, after.records.m_SerialNo.end());
    EXPECT_EQ(after.records.m_User[static_cast<size_t>(at - after.records.m_SerialNo.begin())], "FAIL at step 4 measure");
  }
}

// A station records only what it was issued: a number another station (or
// an earlier process of the same station) noted is refused, naming who noted
// it, and stays noted through the others' records; a verdict is marked only
// by the station that recorded the number.
TEST_P(StationStoreTest, ARecordOfANumberAnotherStationNotedIsRefusedAndTheNumberStaysNoted) {
  auto a = Open(), b = Open();
  const TSNIssuer byA = TSNIssuer::Self("line A"), byB = TSNIssuer::Self("line B");
  TSNIssuer earlier = byA;
  earlier.pid += 100000;
  uint32_t n = 0;
  ASSERT_EQ(a->Issue(1000, byA, n), EWrite::Done) << a->Error();
  ASSERT_EQ(n, 1000u);
  a->EndIssue();  // its probe never took the number
  struct Case {
    const char* who;
    TSNIssuer by;
    uint32_t number;
    std::string reason;
  } cases[] = {
      {"another station", byB, 1000, "serial number 1000 was noted by " + byA.Describe() + ", not by this station (" + byB.Describe() + ")"},
      {"the same station's earlier process", earlier, 1000, "serial number 1000 was noted by " + byA.Describe()},
      {"a number never noted", byB, 5000, "serial number 5000 is not noted in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(b->RecordIssued(Rec(c.number, c.by.station), c.by), EWrite::Refused);
    EXPECT_NE(b->Error().find(c.reason), std::string::npos) << b->Error();
  }
  uint32_t m = 0;
  ASSERT_EQ(b->Issue(1000, byB, m), EWrite::Done) << b->Error();
  EXPECT_EQ(m, 1001u) << "issued above the noted number";
  ASSERT_EQ(b->RecordIssued(Rec(m, "line B"), byB), EWrite::Done) << b->Error();
  EXPECT_EQ(a->SetVerdict(m, "FAIL at step 4 self_test", byA), EWrite::Refused);
  EXPECT_NE(a->Error().find("line B"), std::string::npos) << a->Error();
  ASSERT_EQ(b->SetVerdict(m, "FAIL at step 4 self_test", byB), EWrite::Done) << b->Error();
  // A record repeated by its station (an unconfirmed write tried again) stands once.
  ASSERT_EQ(b->RecordIssued(Rec(m, "line B", "FAIL at step 4 self_test"), byB), EWrite::Done) << b->Error();
  const TSNContent c = Open()->Load();
  EXPECT_EQ(c.noted, std::vector<uint32_t>{1000}) << "another station's record settled a noted number";
  ASSERT_EQ(c.records.m_SerialNo, std::vector<uint32_t>{1001});
  EXPECT_EQ(c.records.m_User[0], "FAIL at step 4 self_test");
  EXPECT_EQ(c.records.m_Tester[0], "line B");
  // A person settles the noted number with the serial number dialog's save.
  auto dialog = Open();
  ASSERT_EQ(dialog->Take(), ISNDatabase::ETake::Taken) << dialog->Error();
  TSNContent read = dialog->Load();
  ASSERT_TRUE(dialog->Save(read.records, read.types)) << dialog->Error();
  dialog->Release();
  const TSNContent settled = Open()->Load();
  EXPECT_TRUE(settled.noted.empty());
  uint32_t next = 0;
  ASSERT_EQ(a->Issue(1000, byA, next), EWrite::Done) << a->Error();
  EXPECT_EQ(next, 1002u);
  a->EndIssue();
}

INSTANTIATE_TEST_SUITE_P(Stores, StationStoreTest, ::testing::Values(Store::Folder, Store::Server),
                         [](const auto& p) { return p.param == Store::Folder ? "Folder" : "Server"; });

// A station killed after its record and before the note's rewrite leaves the
// recorded number in the folder's note: it is read as recorded, not as noted,
// and the next write takes it out of the note; a number noted and not
// recorded stays noted.
TEST(FolderStationStore, ARecordedNumberLeftInTheNoteIsNotNotedAndTheNextWriteDropsIt) {
  files::testing::TempDir dir{"kavra-station-note"};
  ui::testing::ScriptedHost host;
  auto a = OpenFolderSNDatabase(dir.Folder());
  const TSNIssuer byA = TSNIssuer::Self("line A"), byB = TSNIssuer::Self("line B");
  uint32_t n = 0;
  ASSERT_EQ(a->Issue(1000, byA, n), EWrite::Done) << a->Error();
  ASSERT_EQ(a->RecordIssued(Rec(n, "line A"), byA), EWrite::Done) << a->Error();
  ASSERT_EQ(n, 1000u);
  const std::string note = dir / "SerialNum.note";
  const std::string recordedLine = "1000\t" + byA.Record() + "\r\n";
  files::testing::WriteFile(note, recordedLine + "1001\r\n");
  const TSNContent c = a->Load();
  EXPECT_TRUE(c.Readable()) << c.notesError;
  EXPECT_EQ(c.noted, std::vector<uint32_t>{1001});
  EXPECT_EQ(c.records.m_SerialNo, std::vector<uint32_t>{1000});

  auto b = OpenFolderSNDatabase(dir.Folder());
  uint32_t m = 0;
  ASSERT_EQ(b->Issue(1000, byB, m), EWrite::Done) << b->Error();
  EXPECT_EQ(m, 1002u);
  EXPECT_EQ(files::testing::ReadFile(note), "1001\r\n1002\t" + byB.Record() + "\r\n");
  ASSERT_EQ(b->RecordIssued(Rec(m, "line B"), byB), EWrite::Done) << b->Error();
  EXPECT_EQ(files::testing::ReadFile(note), "1001\r\n");
  // The same left over by the record of the next probe: it drops the number too.
  files::testing::WriteFile(note, recordedLine + "1001\r\n");
  ASSERT_EQ(b->Issue(1000, byB, m), EWrite::Done) << b->Error();
  files::testing::WriteFile(note, recordedLine + "1001\r\n" + std::to_string(m) + "\t" + byB.Record() + "\r\n");
  ASSERT_EQ(b->RecordIssued(Rec(m, "line B"), byB), EWrite::Done) << b->Error();
  EXPECT_EQ(files::testing::ReadFile(note), "1001\r\n");
  EXPECT_EQ(b->Load().noted, std::vector<uint32_t>{1001});
}

// A station's record and verdict write the folder's files as the serial
// number dialog's save does: the four copies byte for byte as their sources,
// with their times, the summary counting every record, no temporary file
// left behind.
TEST(FolderStationStore, ARecordAndAVerdictLeaveTheFilesAsTheDialogsSaveDoes) {
  files::testing::TempDir station{"kavra-station-files"}, dialog{"kavra-dialog-files"};
  ui::testing::ScriptedHost host;
  auto db = OpenFolderSNDatabase(station.Folder());
  const TSNIssuer by = TSNIssuer::Self("line A");
  for (int i = 0; i < 3; ++i) {
    uint32_t n = 0;
    ASSERT_EQ(db->Issue(1000, by, n), EWrite::Done) << db->Error();
    ASSERT_EQ(db->RecordIssued(Rec(n, "line A", "unfinished at step 3 record"), by), EWrite::Done) << db->Error();
    ASSERT_EQ(db->SetVerdict(n, i == 1 ? "FAIL at step 4 measure" : "", by), EWrite::Done) << db->Error();
  }
  const TSNContent c = db->Load();
  ASSERT_EQ(c.records.Count(), 3);
  EXPECT_EQ(c.records.m_User, (std::vector<std::string>{"", "FAIL at step 4 measure", ""}));
  // The dialog saves the same list into a folder of its own.
  auto other = OpenFolderSNDatabase(dialog.Folder());
  ASSERT_EQ(other->Take(), ISNDatabase::ETake::Taken);
  CModuleTyp types = c.types;
  ASSERT_TRUE(other->Save(c.records, types));
  other->Release();
  for (const char* name : {"SerialNum.dat", "SerialNum1.bak", "SerialNum2.bak"})
    EXPECT_EQ(files::testing::ReadBytes(station / name), files::testing::ReadBytes(dialog / name)) << name;
  // The texts name their own folder in their first line.
  for (const char* name : {"SerialNum.txt", "SerialNum3.bak", "SerialNum4.bak", "ModuleSum.txt"}) {
    const std::string a = files::testing::ReadFile(station / name), b = files::testing::ReadFile(dialog / name);
    ASSERT_FALSE(a.empty()) << name;
    EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n'))) << name;
  }
  for (const auto& [copy, source] : {std::pair{"SerialNum1.bak", "SerialNum.dat"}, {"SerialNum2.bak", "SerialNum.dat"},
                                     {"SerialNum3.bak", "SerialNum.txt"}, {"SerialNum4.bak", "SerialNum.txt"}}) {
    EXPECT_EQ(files::testing::ReadBytes(station / copy), files::testing::ReadBytes(station / source)) << copy;
    EXPECT_EQ(std::filesystem::last_write_time(station / copy), std::filesystem::last_write_time(station / source))
        << copy;
  }
  for (const auto& e : std::filesystem::directory_iterator(station.Path()))
    EXPECT_NE(e.path().extension(), ".tmp") << "left behind: " << e.path();
}

// The folder's permit held by the serial number dialog: a station waits for
// it, hears its holder while waiting, and gives up after its time naming the
// holder, or at once when told to stop; a permit given back meanwhile lets it
// go on.
TEST(FolderStationWait, AHeldPermitIsWaitedForUntilItsTimeOrACancelNamingTheHolder) {
  files::testing::TempDir dir{"kavra-station-wait"};
  ui::testing::ScriptedHost host;
  auto dialog = OpenFolderSNDatabase(dir.Folder());
  ASSERT_EQ(dialog->Take(), ISNDatabase::ETake::Taken);
  auto station = OpenFolderSNDatabase(dir.Folder());
  const TSNIssuer by = TSNIssuer::Self("line 1");
  const std::string holder = "is held by " + TPermitHolder::Self(0).program + " (process " + std::to_string(::getpid()) + ")";
  using Clock = std::chrono::steady_clock;
  {
    SCOPED_TRACE("the time runs out");
    int looks = 0;
    TPermitHolder heard;
    station->SetPermitWait(1, [&](const TPermitHolder& h) {
      heard = h;
      ++looks;
      return true;
    });
    const auto start = Clock::now();
    uint32_t n = 0;
    EXPECT_EQ(station->Issue(1000, by, n), EWrite::Failed);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 20.0);
    EXPECT_GE(looks, 3);
    EXPECT_EQ(heard.pid, static_cast<long>(::getpid()));
    EXPECT_EQ(station->Error().rfind("the permit of " + dir.Folder(), 0), 0u) << station->Error();
    EXPECT_NE(station->Error().find(holder), std::string::npos) << station->Error();
    EXPECT_NE(station->Error().find(" since "), std::string::npos) << station->Error();
    EXPECT_NE(station->Error().find("; waited 1 s"), std::string::npos) << station->Error();
  }
  {
    SCOPED_TRACE("the operator cancels");
    int looks = 0;
    station->SetPermitWait(600, [&](const TPermitHolder&) { return ++looks < 3; });
    const auto start = Clock::now();
    uint32_t n = 0;
    EXPECT_EQ(station->Issue(1000, by, n), EWrite::Failed);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 20.0);
    EXPECT_EQ(looks, 3);
    EXPECT_EQ(station->Error().rfind("the wait was cancelled: the permit of ", 0), 0u) << station->Error();
    EXPECT_NE(station->Error().find(holder), std::string::npos) << station->Error();
  }
  EXPECT_TRUE(station->Load().noted.empty()) << "a station that waited in vain noted a number";
  {
    SCOPED_TRACE("the permit is given back");
    station->SetPermitWait(60, {});
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      dialog->Release();
    });
    uint32_t n = 0;
    const EWrite issued = station->Issue(1000, by, n);
    release.join();
    ASSERT_EQ(issued, EWrite::Done) << station->Error();
    EXPECT_EQ(n, 1000u);
    TSNPermitState held;
    ASSERT_TRUE(dialog->Inspect(held));
    EXPECT_TRUE(held.held) << "from the issue to the record the station holds the permit";
    ASSERT_EQ(station->RecordIssued(Rec(n, "line 1"), by), EWrite::Done) << station->Error();
    ASSERT_TRUE(dialog->Inspect(held));
    EXPECT_FALSE(held.held) << "the record gives the permit back";
  }
}

// The server stops after a probe's number is recorded and before its failure
// is marked: the result goes to the station's outbox (not "left noted"),
// the probe says so, and the station started again with the server back
// delivers it once and tells it once.
TEST(StationOutbox, AResultTheStoppedServerCouldNotTakeIsDeliveredOnceAtTheNextStart) {
  PgServer& server = PgServer::Shared();
  ASSERT_TRUE(server.Running()) << server.Error();
  const std::string conninfo = server.NewDatabase();
  ASSERT_FALSE(conninfo.empty()) << server.Error();
  files::testing::TempDir dir{"kavra-outbox"};
  kit::testing::SimProbeBus t{std::vector<uint32_t>{}};
  std::vector<sim::ProbeSetup> bench;
  std::string error;
  ASSERT_TRUE(sim::ParseNewProbes("1:3:PICO64", bench, error)) << error;
  bench[0].selfTestStatus = 60;
  t.simBus->QueueNewProbes(bench);
  std::ofstream(dir / "r.toml") << "[probe]\nmodule_code = 3\n[[step]]\nkind = \"find\"\n"
                                   "[[step]]\nkind = \"serial_number\"\n[[step]]\nkind = \"record\"\n"
                                   "[[step]]\nkind = \"self_test\"\ntests = [1]\n[[step]]\nkind = \"event_zero\"\n";
  station::TRecipe recipe;
  ASSERT_TRUE(station::LoadRecipe(dir / "r.toml", recipe, error)) << error;
  station::StationLog log(dir / "station");
  station::TProbeResult p;
  {
    auto db = pgsql::OpenPgSNDatabase(conninfo, 3);
    station::Station st(t.bus, *db, recipe, "line 7");
    std::vector<std::string> told;
    st.SetTell([&](const std::string& line) { told.push_back(line); });
    bool stopped = false;
    st.SetStepObserver([&](size_t index, const station::TStepResult* done) {
      if (index == 2 && done && done->passed) stopped = server.Stop();
    });
    station::StartStation(st, *db, log);
    const station::TRunSummary sum = station::RunStation(st, *db, 1, log);
    ASSERT_TRUE(stopped) << server.Error();
    ASSERT_EQ(sum.probes.size(), 1u);
    p = sum.probes[0];
    EXPECT_TRUE(told.empty()) << told.front();
  }
  const bool started = server.Start();
  ASSERT_TRUE(started) << server.Error();
  EXPECT_FALSE(p.passed);
  EXPECT_EQ(p.failedStep, 4);
  EXPECT_EQ(p.serialNo, 1000u);
  EXPECT_TRUE(p.pending);
  EXPECT_FALSE(p.recorded);
  EXPECT_NE(p.reason.find("; result pending in outbox " + log.OutboxPath() + ": "), std::string::npos) << p.reason;
  EXPECT_EQ(p.reason.find("left noted"), std::string::npos) << p.reason;
  {
    std::ifstream in(log.OutboxPath(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    station::StationOutbox::TEntry e;
    ASSERT_TRUE(station::StationOutbox::Parse(lines[0], e)) << lines[0];
    EXPECT_EQ(e.record.SerialNo, 1000u);
    EXPECT_EQ(e.record.User, "FAIL at step 4 self_test");
    EXPECT_EQ(e.by.station, "line 7");
    EXPECT_FALSE(e.passed);
  }
  EXPECT_NE(files::testing::ReadFile(log.EnglishPath()).find("result pending in outbox"), std::string::npos);
  // The record says that its probe has not ended until the outbox is delivered.
  auto check = pgsql::OpenPgSNDatabase(conninfo);
  TSNContent c = check->Load();
  ASSERT_EQ(c.records.m_SerialNo, std::vector<uint32_t>{1000}) << c.recordsError;
  EXPECT_EQ(c.records.m_User[0], "unfinished at step 3 record");

  // The station again, with the server back.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the first start delivers" : "the next start has nothing left");
    auto db = pgsql::OpenPgSNDatabase(conninfo, 3);
    station::Station st(t.bus, *db, recipe, "line 7");
    std::vector<std::string> told;
    st.SetTell([&](const std::string& line) { told.push_back(line); });
    station::StartStation(st, *db, log);
    EXPECT_EQ(told, start == 0 ? std::vector<std::string>{"result of serial number 1000 delivered to " + db->Where()}
                               : std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(log.OutboxPath()));
  }
  c = check->Load();
  ASSERT_EQ(c.records.m_SerialNo, std::vector<uint32_t>{1000});
  EXPECT_EQ(c.records.m_User[0], "FAIL at step 4 self_test");
  EXPECT_TRUE(c.noted.empty());
}

// The server of the probe history stops for one probe: its run is kept in
// the folder beside the station log, and delivered to the server once it is
// back, at the next probe or at the next start, told once; the folder is then
// empty and the server holds each run once.
TEST(StationHistoryFallback, ARunTheStoppedServerCouldNotTakeIsDeliveredOnceWhenItIsBack) {
  PgServer& server = PgServer::Shared();
  ASSERT_TRUE(server.Running()) << server.Error();
  const std::string conninfo = server.NewDatabase();
  ASSERT_FALSE(conninfo.empty()) << server.Error();
  files::testing::TempDir dir{"kavra-history-fallback"};
  ui::testing::ScriptedHost host;
  kit::testing::SimProbeBus t{std::vector<uint32_t>{}};
  std::vector<sim::ProbeSetup> bench;
  std::string error;
  ASSERT_TRUE(sim::ParseNewProbes("3:3:PICO64", bench, error)) << error;
  t.simBus->QueueNewProbes(bench);
  std::ofstream(dir / "r.toml") << "[probe]\nmodule_code = 3\n[[step]]\nkind = \"find\"\n"
                                   "[[step]]\nkind = \"serial_number\"\n[[step]]\nkind = \"record\"\n"
                                   "[[step]]\nkind = \"event_zero\"\n";
  station::TRecipe recipe;
  ASSERT_TRUE(station::LoadRecipe(dir / "r.toml", recipe, error)) << error;
  std::filesystem::create_directories(dir / "sn");
  auto db = OpenFolderSNDatabase(dir / "sn");
  auto store = pgsql::OpenPgProbeHistory(conninfo, 3);
  station::StationLog log(dir / "station");
  auto fallback = history::OpenFolderProbeHistory(dir.Folder());
  auto serverRuns = [&](uint32_t serialNo) {
    history::TProbeHistory h;
    EXPECT_TRUE(pgsql::OpenPgProbeHistory(conninfo, 3)->ProbeHistory(serialNo, h));
    return h.runs.size();
  };
  auto keptRuns = [&] {
    std::vector<history::THistoryRunSummary> runs;
    EXPECT_TRUE(fallback->Runs({}, runs)) << fallback->Error();
    return runs.size();
  };
  // One probe while the server is stopped: the station says where its run went.
  auto probeWhileStopped = [&](uint32_t serialNo) {
    ASSERT_TRUE(server.Stop()) << server.Error();
    station::Station st(t.bus, *db, recipe, "line 5");
    st.SetHistory(store.get());
    const station::TRunSummary sum = station::RunStation(st, *db, 1, log);
    const bool started = server.Start();
    ASSERT_TRUE(started) << server.Error();
    ASSERT_EQ(sum.probes.size(), 1u);
    EXPECT_EQ(sum.probes[0].serialNo, serialNo);
    ASSERT_EQ(sum.warnings.size(), 1u);
    EXPECT_NE(sum.warnings[0].find("; it is kept in " + fallback->Where()), std::string::npos) << sum.warnings[0];
    EXPECT_EQ(keptRuns(), 1u);
  };
  const std::string delivered = ", delivered from " + fallback->Where() + " to " + store->Where();
  {
    SCOPED_TRACE("delivered before the next probe");
    probeWhileStopped(1000);
    station::Station st(t.bus, *db, recipe, "line 5");
    st.SetHistory(store.get());
    std::vector<std::string> told;
    st.SetTell([&](const std::string& line) { told.push_back(line); });
    const station::TRunSummary sum = station::RunStation(st, *db, 1, log);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("the history of probe 1000, run of ", 0), 0u) << told[0];
    EXPECT_NE(told[0].find(delivered), std::string::npos) << told[0];
    EXPECT_TRUE(sum.warnings.empty()) << sum.warnings[0];
    EXPECT_EQ(keptRuns(), 0u);
    EXPECT_EQ(serverRuns(1000), 1u);
    EXPECT_EQ(serverRuns(1001), 1u);
  }
  {
    SCOPED_TRACE("delivered at the next start");
    probeWhileStopped(1002);
    for (int start = 0; start < 2; ++start) {
      station::Station st(t.bus, *db, recipe, "line 5");
      st.SetHistory(store.get());
      std::vector<std::string> told;
      st.SetTell([&](const std::string& line) { told.push_back(line); });
      station::StartStation(st, *db, log);
      ASSERT_EQ(told.size(), start == 0 ? 1u : 0u) << (told.empty() ? "" : told[0]);
      if (start == 0) {
        EXPECT_NE(told[0].find(delivered), std::string::npos) << told[0];
      }
    }
    EXPECT_EQ(keptRuns(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "History")) << "the folder keeps nothing once it is delivered";
    EXPECT_EQ(serverRuns(1002), 1u);
    EXPECT_EQ(serverRuns(1000), 1u);
  }
  {
    SCOPED_TRACE("a run delivered before a kill took it out of the folder");
    history::TProbeHistory h;
    ASSERT_TRUE(store->ProbeHistory(1001, h)) << store->Error();
    ASSERT_EQ(h.runs.size(), 1u);
    ASSERT_TRUE(fallback->WriteRun(h.runs[0])) << fallback->Error();
    station::Station st(t.bus, *db, recipe, "line 5");
    st.SetHistory(store.get());
    std::vector<std::string> told;
    st.SetTell([&](const std::string& line) { told.push_back(line); });
    station::StartStation(st, *db, log);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(keptRuns(), 0u);
    EXPECT_EQ(serverRuns(1001), 1u) << "written to the server twice";
  }
}

// An outbox line holds any text of a field on one line, and a line that is
// not one is refused.
TEST(StationOutbox, ALineKeepsTabsAndLineEndsOfItsFieldsAndRefusesAnythingElse) {
  station::StationOutbox::TEntry e{Rec(4242, "line\t7", "FAIL at step 3 record\r\nnext\\"), {"line\t7", "bench\n2", 99}, false};
  const std::string line = station::StationOutbox::Line(e);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 12);
  station::StationOutbox::TEntry back;
  ASSERT_TRUE(station::StationOutbox::Parse(line, back)) << line;
  EXPECT_EQ(back.record, e.record);
  EXPECT_EQ(back.by, e.by);
  for (const std::string& bad : {std::string(), line.substr(0, line.rfind('\t')), "x" + line, line + "\t",
                                "4242\tMAYBE" + line.substr(line.find('\t', 5)), line + "\\"})
    EXPECT_FALSE(station::StationOutbox::Parse(bad, back)) << bad;
}

}  // namespace
