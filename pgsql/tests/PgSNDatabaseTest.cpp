// What only the server store does: its schema created, migrated and refused
// when newer; credentials never shown; a station killed while it holds the
// permit; the server going away and coming back under a station.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "pgsql/PgSNDatabase.h"
#include "pgsql/testing/PgServer.h"
#include "production/SerialNum.h"

namespace {

using pgsql::testing::PgServer;
using ETake = ISNDatabase::ETake;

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
  app::testing::SimProbeBus t{{30000}};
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
       "postgresql://kavra:****@db.plant:5432/sn?sslmode=verify-full"},
      {"postgres://db.plant/sn?user=kavra&password=s3cret&sslmode=verify-full",
       "postgres://db.plant/sn?user=kavra&password=****&sslmode=verify-full"},
      {"host=db.plant password='se cret' dbname=sn", "host=db.plant password=**** dbname=sn"},
      {"host=db.plant password=s3cret", "host=db.plant password=****"},
      {"postgresql://kavra@db.plant/sn", "postgresql://kavra@db.plant/sn"},
      {"plant-sn", "plant-sn"},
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
