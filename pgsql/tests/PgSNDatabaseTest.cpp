// What only the server store does: its schema created, migrated and refused
// when newer, unknown or damaged; credentials never shown; a station killed
// while it holds the permit; the server going away, frozen or locked under a
// station.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "pgsql/PgProbeHistory.h"
#include "pgsql/PgSNDatabase.h"
#include "pgsql/testing/PgServer.h"
#include "production/SerialNum.h"

namespace {

using pgsql::testing::PgServer;
using ETake = ISNDatabase::ETake;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TSNRecord Rec(uint32_t n) { return {n, 3, "PICO64", "1.10", "2.200612", "01.12.2026", "08:00:00", "anna", "Lab"}; }

class PgSNDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Running()) << server.Error();
    conninfo = server.NewDatabase();
    ASSERT_FALSE(conninfo.empty()) << server.Error();
  }
  std::string Sql(const std::string& sql) {
    std::string out;
    EXPECT_TRUE(server.Sql(conninfo, sql, out)) << sql << ": " << server.Error();
    return out;
  }
  // A station that has taken the permit and read the database.
  std::unique_ptr<ISNDatabase> Station() {
    auto db = pgsql::OpenPgSNDatabase(conninfo, 5);
    const ETake took = db->Take();
    EXPECT_TRUE(took == ETake::Taken || took == ETake::TakenOver) << db->Error();
    EXPECT_TRUE(db->Load().Readable());
    return db;
  }
  std::vector<uint32_t> Recorded() {
    CSNData records = pgsql::OpenPgSNDatabase(conninfo)->Load().records;
    return records.m_SerialNo;
  }

  PgServer& server = PgServer::Shared();
  std::string conninfo;
  ui::testing::ScriptedHost host;
};

TEST_F(PgSNDatabaseTest, TheSchemaIsMigratedOnFirstUseAndANewerOneIsRefused) {
  std::string error;
  ASSERT_TRUE(pgsql::MigrateSchema(conninfo, 1, error)) << error;
  EXPECT_EQ(Sql("SELECT version FROM kavra_schema"), "1\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM pg_tables WHERE tablename = 'kavra_sn_holder'"), "0\n");
  // A record kept by a station of version 1 survives the migration.
  Sql("INSERT INTO kavra_sn_record (serial_no, pos, state, module_type) VALUES (1200, 0, 'recorded', 'PICO64')");
  {
    auto db = Station();
    EXPECT_EQ(db->Load().records.m_SerialNo, std::vector<uint32_t>{1200});
  }
  EXPECT_EQ(Sql("SELECT version FROM kavra_schema"), std::to_string(pgsql::kSchemaVersion) + "\n");

  Sql("UPDATE kavra_schema SET version = 99");
  auto db = pgsql::OpenPgSNDatabase(conninfo);
  EXPECT_EQ(db->Take(), ETake::LockFailed);
  EXPECT_NE(db->Error().find("has schema version 99, newer than this program's " +
                             std::to_string(pgsql::kSchemaVersion)),
            std::string::npos)
      << db->Error();
  EXPECT_FALSE(db->Load().recordsError.empty());
  EXPECT_EQ(Sql("SELECT version FROM kavra_schema"), "99\n") << "a newer schema is left alone";
  // The dialog says why it cannot take the database.
  kit::testing::SimProbeBus t{{30000}};
  TConfiguration config;
  CSerialNum dlg(t.bus, 0, config, 0, pgsql::OpenPgSNDatabase(conninfo));
  t.host.ExpectModal(CSerialNum::IDD, [&](ui::Dialog&) { EXPECT_FALSE(dlg.Writable()); });
  dlg.DoModal();
  const std::vector<std::string> texts = t.host.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("#1503,Failed to write the permit file!\n", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("schema version 99"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], "#1508,Failed to write the permit file!");
}

TEST_F(PgSNDatabaseTest, APasswordIsNeverShownAndThePasswordFileIsUsed) {
  struct Case {
    const char* given;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://kavra:s3cr%40t@db.plant:5432/sn?sslmode=verify-full",
       "host=db.plant port=5432 user=kavra password=**** dbname=sn sslmode=verify-full"},
      {"postgres://db.plant/sn?user=kavra&password=s3cret&sslmode=verify-full",
       "host=db.plant user=kavra password=**** dbname=sn sslmode=verify-full"},
      {"host=db.plant password='se cret' dbname=sn", "host=db.plant password=**** dbname=sn"},
      {"dbname=sn password=s3cret host=db.plant", "host=db.plant password=**** dbname=sn"},
      {"host='/run/a b' dbname='postgresql://kavra:s3cret@db.plant/sn'", "host='/run/a b' dbname=****"},
      {"postgresql://kavra@db.plant/sn", "host=db.plant user=kavra dbname=sn"},
      {"plant-sn", "service=plant-sn"},
  };
  for (const Case& c : cases) EXPECT_EQ(pgsql::MaskPassword(c.given), c.shown) << c.given;

  const std::string db = conninfo.substr(conninfo.find("dbname=") + 7);
  const std::string tcp = "postgresql://kavra@127.0.0.1:" + std::to_string(server.Port()) + "/" + db;
  // A wrong password: refused by the server, and the password is in no message.
  const std::string wrong = "postgresql://kavra:Wels-99@127.0.0.1:" + std::to_string(server.Port()) + "/" + db;
  auto refused = pgsql::OpenPgSNDatabase(wrong);
  EXPECT_EQ(refused->Take(), ETake::LockFailed);
  EXPECT_NE(refused->Error().find("password authentication failed"), std::string::npos) << refused->Error();
  for (const std::string& text : {refused->Error(), refused->Where()})
    EXPECT_EQ(text.find("Wels-99"), std::string::npos) << text;

  // The program's settings must not hold it: refused before any connection.
  auto fromSettings = pgsql::OpenPgSNDatabase(wrong, 10, "/home/anna/.config/KavraTool/Settings.txt");
  EXPECT_EQ(fromSettings->Take(), ETake::LockFailed);
  EXPECT_EQ(fromSettings->Error().rfind("/home/anna/.config/KavraTool/Settings.txt holds the password", 0), 0u)
      << fromSettings->Error();
  EXPECT_EQ(fromSettings->Error().find("Wels-99"), std::string::npos) << fromSettings->Error();

  // The password from libpq's password file.
  files::testing::TempDir home{"kavra-pgpass"};
  const std::string pgpass = home / "pgpass";
  files::testing::WriteFile(pgpass, "127.0.0.1:" + std::to_string(server.Port()) + ":*:kavra:" + PgServer::kPassword + "\n");
  ::chmod(pgpass.c_str(), 0600);
  ::setenv("PGPASSFILE", pgpass.c_str(), 1);
  auto station = pgsql::OpenPgSNDatabase(tcp);
  EXPECT_EQ(station->Take(), ETake::Taken) << station->Error();
  ::unsetenv("PGPASSFILE");
}

// Strings libpq cannot read and that hold a password, and one-letter
// passwords: the password is in nothing shown, and the messages stay whole.
TEST_F(PgSNDatabaseTest, NoMessageShowsAPasswordOfAStringLibpqCannotRead) {
  const char* const unreadable[] = {
      "postgresql://kavra:SECRET%zz@db.plant/sn",
      "host=db.plant password SECRET dbname=sn",
      "password SECRET",
      "Password=SECRET host=db.plant",
      "host=db.plant PASSWORD = SECRET",
      "host=db.plant password='SECRET",
      "postgres://db.plant/sn?password=SECRET&colour=blue",
      "postgresql://kavra:SECRET@[db.plant/sn",
  };
  const std::string settings = "/home/anna/.config/KavraTool/Settings.txt";
  for (const char* given : unreadable) {
    SCOPED_TRACE(given);
    EXPECT_EQ(pgsql::MaskPassword(given), "(not shown: it could not be read)");
    auto fromSettings = pgsql::OpenPgSNDatabase(given, 3, settings);
    EXPECT_EQ(fromSettings->Take(), ETake::LockFailed);
    EXPECT_EQ(fromSettings->Error().rfind(settings + " holds the password", 0), 0u) << fromSettings->Error();
    auto given_ = pgsql::OpenPgSNDatabase(given, 3);
    EXPECT_EQ(given_->Take(), ETake::LockFailed);
    EXPECT_FALSE(given_->Error().empty());
    TSNPermitState state;
    EXPECT_FALSE(given_->Inspect(state));
    const TSNContent content = given_->Load();
    EXPECT_FALSE(content.Readable());
    // The dialog's messages.
    kit::testing::SimProbeBus t{{30000}};
    TConfiguration config;
    {
      CSerialNum dlg(t.bus, 0, config, 0, pgsql::OpenPgSNDatabase(given, 3, settings));
      t.host.ExpectModal(CSerialNum::IDD, [&](ui::Dialog&) { EXPECT_FALSE(dlg.Writable()); });
      dlg.DoModal();
    }
    std::vector<std::string> shown = t.host.Texts();
    EXPECT_FALSE(shown.empty());
    for (const std::string& text : {fromSettings->Error(), fromSettings->Where(), given_->Error(), given_->Where(),
                                    content.recordsError})
      shown.push_back(text);
    for (const std::string& text : shown) {
      EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
      EXPECT_EQ(Lower(text).find("secret"), std::string::npos) << text;
    }
  }

  // One-letter passwords: refused by the server, and its message is whole.
  const std::string db = conninfo.substr(conninfo.find("dbname=") + 7);
  const std::string where = "host=127.0.0.1 port=" + std::to_string(server.Port()) + " user=kavra";
  for (const char* letter : {"e", "a", "s", "r", "o", "1"}) {
    SCOPED_TRACE(letter);
    auto station = pgsql::OpenPgSNDatabase(where + " password=" + letter + " dbname=" + db, 5);
    EXPECT_EQ(station->Where(), where + " password=**** dbname=" + db);
    EXPECT_EQ(station->Take(), ETake::LockFailed);
    EXPECT_EQ(station->Error().rfind("the server " + station->Where() + " cannot be reached: ", 0), 0u)
        << station->Error();
    EXPECT_NE(station->Error().find("password authentication failed for user \"kavra\""), std::string::npos)
        << station->Error();
    EXPECT_EQ(station->Error().find("****", station->Where().size() + 11), std::string::npos) << station->Error();
  }
}

// The server's and libpq's messages of several lines come on one.
TEST_F(PgSNDatabaseTest, MessagesAreOneLine) {
  const std::string gone = "host=" + server.Folder() + " port=1 user=kavra dbname=sn";
  auto db = pgsql::OpenPgSNDatabase(gone, 3);
  EXPECT_EQ(db->Take(), ETake::LockFailed);
  EXPECT_NE(db->Error().find("cannot be reached: "), std::string::npos) << db->Error();
  EXPECT_EQ(db->Error().find_first_of("\r\n\t"), std::string::npos) << db->Error();
  EXPECT_NE(db->Error().find("; "), std::string::npos) << "libpq's lines joined: " << db->Error();
}

// A version that is not one of this program's: refused by name, the database
// left as it is, and nothing read from beyond the program's migrations.
TEST_F(PgSNDatabaseTest, SchemaVersionsThisProgramDoesNotKnowAreRefusedByName) {
  std::string error;
  ASSERT_TRUE(pgsql::MigrateSchema(conninfo, pgsql::kSchemaVersion, error)) << error;
  const std::string tables = Sql("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'kavra%'");
  struct Case {
    int version;
    const char* why;
  };
  const Case cases[] = {{-1, "which this program does not know"},
                        {-19, "which this program does not know"},
                        {-100, "which this program does not know"},
                        {-2147483647 - 1, "which this program does not know"},
                        {pgsql::kSchemaVersion + 1, "newer than this program's"}};
  for (const Case& c : cases) {
    const std::string v = std::to_string(c.version);
    SCOPED_TRACE(v);
    Sql("UPDATE kavra_schema SET version = " + v);
    auto db = pgsql::OpenPgSNDatabase(conninfo, 5);
    EXPECT_EQ(db->Take(), ETake::LockFailed);
    const std::string expected = "the serial number database on " + db->Where() + " has schema version " + v + ", " + c.why;
    EXPECT_EQ(db->Error().rfind(expected, 0), 0u) << db->Error();
    EXPECT_FALSE(db->Load().Readable());
    EXPECT_EQ(Sql("SELECT version FROM kavra_schema"), v + "\n");
    EXPECT_EQ(Sql("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'kavra%'"), tables);
  }
}

// A table or column gone: refused at connecting, naming it; a column dropped
// under a connected station: the first error of its transaction is told.
TEST_F(PgSNDatabaseTest, ADamagedSchemaIsRefusedNamingWhatIsMissing) {
  struct Case {
    const char* damage;
    const char* named;
  };
  const Case cases[] = {
      {"DROP TABLE kavra_sn_holder", "is damaged: the table kavra_sn_holder is missing"},
      {"DROP TABLE kavra_sn_state", "is damaged: the table kavra_sn_state is missing"},
      {"ALTER TABLE kavra_sn_record DROP COLUMN pos", "is damaged: the column pos of kavra_sn_record is missing"},
      {"ALTER TABLE kavra_sn_module_type DROP COLUMN name; ALTER TABLE kavra_sn_holder DROP COLUMN since",
       "is damaged: the column name of kavra_sn_module_type, the column since of kavra_sn_holder are missing"},
      {"DELETE FROM kavra_sn_state", "is damaged: the row of kavra_sn_state is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    conninfo = server.NewDatabase();
    std::string error;
    ASSERT_TRUE(pgsql::MigrateSchema(conninfo, pgsql::kSchemaVersion, error)) << error;
    Sql(c.damage);
    auto db = pgsql::OpenPgSNDatabase(conninfo, 5);
    EXPECT_EQ(db->Take(), ETake::LockFailed);
    EXPECT_NE(db->Error().find(c.named), std::string::npos) << db->Error();
    const TSNContent content = db->Load();
    EXPECT_NE(content.recordsError.find(c.named), std::string::npos) << content.recordsError;
  }

  conninfo = server.NewDatabase();
  auto station = Station();
  Sql("ALTER TABLE kavra_sn_record DROP COLUMN module_type");
  const TSNContent content = station->Load();
  EXPECT_FALSE(content.Readable());
  EXPECT_NE(content.recordsError.find("column \"module_type\" does not exist"), std::string::npos)
      << content.recordsError;
  EXPECT_EQ(content.recordsError.find("current transaction is aborted"), std::string::npos) << content.recordsError;
}

// The server's process group stopped (SIGSTOP) for longer than the time-out,
// and let go on (SIGCONT) in any case, also when an assertion fails or the
// code under test waits for the server: after `limit` a watch lets it go on.
class FrozenServer {
 public:
  FrozenServer(PgServer& server, std::chrono::seconds limit) : server_(server) {
    frozen_ = server_.Signal(SIGSTOP);
    watch_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(m_);
      if (!cv_.wait_for(lock, limit, [this] { return done_; })) (void)server_.Signal(SIGCONT);
    });
  }
  ~FrozenServer() { Thaw(); }
  bool Frozen() const { return frozen_; }
  void Thaw() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    if (watch_.joinable()) watch_.join();
    (void)server_.Signal(SIGCONT);
  }

 private:
  PgServer& server_;
  bool frozen_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watch_;
};

double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A frozen server: a statement on a station's connection and a new
// connection both end within the time-out (and the cancel's bound), saying
// which server did not answer and while doing what; after the server goes on,
// the next operation works on a new connection. The same for the probe
// history kept on that server.
TEST_F(PgSNDatabaseTest, AFrozenServerEndsEveryWaitWithinTheTimeOut) {
  constexpr int kTimeout = 3;
  constexpr double kLimit = kTimeout + 2.0;
  auto station = pgsql::OpenPgSNDatabase(conninfo, kTimeout);
  ASSERT_TRUE(station->Load().Readable());
  auto history = pgsql::OpenPgProbeHistory(conninfo, kTimeout, {});
  std::vector<history::THistoryRunSummary> runs;
  ASSERT_TRUE(history->Runs({}, runs)) << history->Error();
  history::THistoryRun run;
  run.serialNo = 1000;
  run.station = "bench 1";
  const std::string prefix = "the server " + station->Where() + " did not answer within 3 s while ";
  {
    FrozenServer frozen(server, std::chrono::seconds(6 * kTimeout));
    ASSERT_TRUE(frozen.Frozen()) << server.Error();
    TSNContent content;
    const double loading = SecondsOf([&] { content = station->Load(); });
    EXPECT_LE(loading, kLimit);
    EXPECT_EQ(content.recordsError.rfind(prefix, 0), 0u) << content.recordsError;
    auto fresh = pgsql::OpenPgSNDatabase(conninfo, kTimeout);
    TSNPermitState state;
    bool inspected = true;
    const double connecting = SecondsOf([&] { inspected = fresh->Inspect(state); });
    EXPECT_FALSE(inspected);
    EXPECT_LE(connecting, kLimit);
    EXPECT_EQ(fresh->Error(), prefix + "connecting");
    bool wrote = true;
    const double writing = SecondsOf([&] { wrote = history->WriteRun(run); });
    EXPECT_FALSE(wrote);
    EXPECT_LE(writing, kLimit);
    EXPECT_EQ(history->Error(), "the server " + history->Where() + " did not answer within 3 s while checking the connection");
    auto freshHistory = pgsql::OpenPgProbeHistory(conninfo, kTimeout, {});
    bool listed = true;
    const double listing = SecondsOf([&] { listed = freshHistory->Runs({}, runs); });
    EXPECT_FALSE(listed);
    EXPECT_LE(listing, kLimit);
    EXPECT_EQ(freshHistory->Error(), "the server " + freshHistory->Where() + " did not answer within 3 s while connecting");
    // Frozen for longer than the time-out.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const TSNContent after = station->Load();
  EXPECT_TRUE(after.Readable()) << after.recordsError;
  EXPECT_TRUE(history->WriteRun(run)) << history->Error();
  TSNPermitState state;
  EXPECT_TRUE(pgsql::OpenPgSNDatabase(conninfo, kTimeout)->Inspect(state));
}

// A lock held by another session: the station's wait for it ends in time.
TEST_F(PgSNDatabaseTest, ALockHeldByAnotherSessionEndsInTime) {
  constexpr int kTimeout = 3;
  auto station = Station();
  PGconn* other = PQconnectdb(conninfo.c_str());
  ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
  PQclear(PQexec(other, "BEGIN; LOCK TABLE kavra_sn_state IN ACCESS EXCLUSIVE MODE"));
  auto locked = pgsql::OpenPgSNDatabase(conninfo, kTimeout);
  TSNContent content;
  const double loading = SecondsOf([&] { content = locked->Load(); });
  EXPECT_LE(loading, kTimeout + 2.0);
  EXPECT_FALSE(content.Readable());
  EXPECT_EQ(content.recordsError.rfind("the server " + locked->Where(), 0), 0u) << content.recordsError;
  EXPECT_TRUE(content.recordsError.find("lock timeout") != std::string::npos ||
              content.recordsError.find("did not answer within 3 s") != std::string::npos)
      << content.recordsError;
  PQclear(PQexec(other, "COMMIT"));
  PQfinish(other);
  EXPECT_TRUE(locked->Load().Readable());
}

// kill -9 of a station holding the permit with a number noted: the server
// ends its session and its lock; the next station takes the permit over,
// names the station that ended, and sees the number noted.
TEST_F(PgSNDatabaseTest, AStationKilledWhileHoldingThePermitIsTakenOverAndItsNoteStays) {
  { Station()->Release(); }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto db = pgsql::OpenPgSNDatabase(conninfo);
    const bool ok = db->Take() == ETake::Taken && db->Load().Readable() && db->Note(2000);
    (void)!::write(ready[1], ok ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  TSNPermitState held;
  ASSERT_TRUE(pgsql::OpenPgSNDatabase(conninfo)->Inspect(held));
  EXPECT_TRUE(held.held);
  EXPECT_EQ(held.holder.pid, static_cast<long>(child));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The server notices the dead client at once on a Unix socket; allow it a moment.
  TSNPermitState after;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(pgsql::OpenPgSNDatabase(conninfo)->Inspect(after));
    if (after.free) break;
    ::usleep(50 * 1000);
  }
  EXPECT_TRUE(after.free);
  EXPECT_EQ(after.holder.pid, static_cast<long>(child)) << "the holder it left is still named";
  auto next = pgsql::OpenPgSNDatabase(conninfo);
  EXPECT_EQ(next->Take(), ETake::TakenOver);
  EXPECT_EQ(next->Holder().pid, static_cast<long>(child));
  EXPECT_EQ(next->Load().noted, std::vector<uint32_t>{2000});
}

// The server restarts under a station: the operation in between fails with the
// server's reason and nothing of it is recorded; the next one works on a new
// connection with the permit taken again. A station whose permit went to
// another station meanwhile writes nothing.
TEST_F(PgSNDatabaseTest, AServerRestartFailsTheOperationAndTheNextOneWorks) {
  auto a = Station();
  CModuleTyp types;
  CSNData records;
  records.Append(Rec(1000));
  ASSERT_TRUE(a->Note(1000)) << a->Error();
  ASSERT_TRUE(server.Stop()) << server.Error();
  EXPECT_FALSE(a->Record(1000, records, types));
  EXPECT_NE(a->Error().find("cannot be reached"), std::string::npos) << a->Error();
  ASSERT_EQ(host.Texts().size(), 1u);
  EXPECT_EQ(host.Texts()[0].rfind("#1519,The serial number database on ", 0), 0u) << host.Texts()[0];
  ASSERT_TRUE(server.Start()) << server.Error();
  EXPECT_TRUE(Recorded().empty()) << "nothing recorded that failed";
  ASSERT_TRUE(a->Record(1000, records, types)) << a->Error();
  EXPECT_EQ(Recorded(), std::vector<uint32_t>{1000});

  // Restarted while idle: another station takes the permit first and writes.
  ASSERT_TRUE(server.Restart()) << server.Error();
  auto b = Station();
  CSNData more = records;
  more.Append(Rec(1001));
  ASSERT_TRUE(b->Note(1001));
  ASSERT_TRUE(b->Record(1001, more, types)) << b->Error();
  EXPECT_FALSE(a->Note(1001));
  EXPECT_NE(a->Error().find("the permit went with it; it is held by "), std::string::npos) << a->Error();
  b->Release();
  auto c = pgsql::OpenPgSNDatabase(conninfo);
  EXPECT_EQ(c->Take(), ETake::Taken) << "the station that lost it does not hold it";
  c->Release();
  CSNData stale = records;
  stale.Append(Rec(1002));
  EXPECT_FALSE(a->Save(stale, types)) << "the permit is free again, but a station that lost it must read again";
  EXPECT_EQ(Recorded(), (std::vector<uint32_t>{1000, 1001}));
}

}  // namespace
