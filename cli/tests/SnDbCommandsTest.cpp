// kavractl on the serial number database through --sn-db: the folder's files
// imported into a PostgreSQL server and exported again, numbers issued by two
// kavractl loops at once, the permit shown and refused, and a password in the
// connection string that no output shows.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Kavractl.h"
#include "files/testing/TestFiles.h"
#include "pgsql/PgSNDatabase.h"
#include "pgsql/testing/PgServer.h"
#include "production/BnrModuleTypFile.h"
#include "production/BnrSNFile.h"
#include "production/SNDatabase.h"
#include "ui/testing/ScriptedHost.h"

namespace {

using files::testing::ReadBytes;
using files::testing::ReadFile;
using files::testing::SplitCrLf;

struct Result {
  int status;
  std::string out, err;
};

Result Ctl(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = kavractl::RunKavractl(args, out, err);
  return {status, out.str(), err.str()};
}

// The text after the seven header lines (the header names the file and the time).
std::vector<std::string> Body(const std::string& path) {
  std::vector<std::string> lines = SplitCrLf(ReadFile(path));
  return lines.size() > 7 ? std::vector<std::string>(lines.begin() + 7, lines.end()) : lines;
}

class SnDbCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Running()) << server.Error();
    where = server.NewDatabase();
    ASSERT_FALSE(where.empty()) << server.Error();
  }
  pgsql::testing::PgServer& server = pgsql::testing::PgServer::Shared();
  std::string where;
  files::testing::TempDir dir{"kavractl-sndb"};
  ui::testing::ScriptedHost quiet;
};

TEST_F(SnDbCommandsTest, ImportExportAndAgainRefusedByNumber) {
  const std::string source = dir / "source", out = dir / "out", folderOut = dir / "folder-out";
  for (const auto& f : {source, out, folderOut}) std::filesystem::create_directories(f);
  CSNData records;
  for (uint32_t n : {2004u, 2001u, 2002u})
    records.Append({n, 7, "PICO32", "1.20", "2.200612", "12.12.2026", "10:00:00", "otto", "Werk 2"});
  ASSERT_EQ(SaveSNDatabase(source, records), 1);
  CModuleTyp types;
  types.Append(7, "PICO32");
  ASSERT_EQ(SaveModuleTypes(source, types), 1);

  Result r = Ctl({"--sn-db", where, "sn-db", "import", source});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Ctl({"sn-db", "export", out, "--sn-db", where});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Ctl({"--sn-db", "folder:" + source, "sn-db", "export", folderOut});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"SerialNum.dat", "ModuleType.dat"}) {
    EXPECT_EQ(ReadBytes(out + "/" + f), ReadBytes(source + "/" + f)) << f;
    EXPECT_EQ(ReadBytes(folderOut + "/" + f), ReadBytes(source + "/" + f)) << f;
  }
  for (const char* f : {"SerialNum.txt", "ModuleSum.txt"}) EXPECT_EQ(Body(out + "/" + f), Body(folderOut + "/" + f)) << f;
  EXPECT_EQ(Body(out + "/SerialNum.txt").size(), 4u) << "the column titles and three records";

  r = Ctl({"--sn-db", where, "sn-db", "import", source});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("2004, 2001, 2002"), std::string::npos) << r.err;
  EXPECT_EQ(Ctl({"sn-db", "export", out}).status, 2) << "no --sn-db";
}

// A database rebuilt from an export never issues a number that a probe may
// carry: the numbers noted (and on a server, lost) go out in the export's
// note, in the folder's own format, and come back noted, into a fresh folder
// and a fresh server alike. The own export of a database without module
// types (no ModuleType.dat) imports without a message.
TEST_F(SnDbCommandsTest, NotedAndLostNumbersSurviveExportAndImportAndAreNeverIssuedAgain) {
  const struct {
    std::string where;
    bool server;
  } sources[] = {{"folder:" + (dir / "source-folder"), false}, {where, true}};
  int exportNo = 0;
  for (const auto& source : sources) {
    SCOPED_TRACE(source.where);
    if (!source.server) std::filesystem::create_directories(dir / "source-folder");
    for (const char* expected : {"1000\n", "1001\n"}) {
      const Result r = Ctl({"--sn-db", source.where, "sn-db", "issue", "3", "PICO64", "anna"});
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(r.out, expected);
    }
    // 1005 noted by a station that never recorded it (settled as lost by
    // the server's next save), then 1003 noted and left.
    {
      auto db = pgsql::OpenSNDatabaseAt(source.where);
      ASSERT_EQ(db->Take(), ISNDatabase::ETake::Taken) << db->Error();
      TSNContent c = db->Load();
      ASSERT_TRUE(db->Note(1005)) << db->Error();
      if (source.server) {
        ASSERT_TRUE(db->Save(c.records, c.types)) << db->Error();
      }
      ASSERT_TRUE(db->Note(1003)) << db->Error();
      db->Release();
    }
    if (source.server) {
      const TSNContent c = pgsql::OpenPgSNDatabase(source.where)->Load();
      ASSERT_EQ(c.noted, std::vector<uint32_t>{1003});
      ASSERT_EQ(c.lost, std::vector<uint32_t>{1005});
    }
    const std::string out = dir / ("export" + std::to_string(++exportNo));
    std::filesystem::create_directories(out);
    Result r = Ctl({"--sn-db", source.where, "sn-db", "export", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out + "/ModuleType.dat")) << "the database has no module types";
    const std::string note = ReadFile(out + "/SerialNum.note");
    EXPECT_EQ(note, source.server ? "1003\r\n1005\r\n" : "1005\r\n1003\r\n");
    if (!source.server) {
      EXPECT_EQ(note, ReadFile(dir / "source-folder/SerialNum.note")) << "the folder's own note";
    }

    for (const bool toServer : {false, true}) {
      SCOPED_TRACE(toServer ? "into a server" : "into a folder");
      std::string target;
      if (toServer) {
        target = server.NewDatabase();
        ASSERT_FALSE(target.empty()) << server.Error();
      } else {
        const std::string folder = dir / ("target" + std::to_string(exportNo));
        std::filesystem::create_directories(folder);
        target = "folder:" + folder;
      }
      quiet.Clear();
      r = Ctl({"--sn-db", target, "sn-db", "import", out});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // A fresh folder says once that it holds no numbers yet; nothing else is said.
      const std::vector<std::string> said =
          toServer ? std::vector<std::string>{}
                   : std::vector<std::string>{ISNDatabase::FirstUseText(target.substr(7))};
      EXPECT_EQ(quiet.Texts(), said);
      const TSNContent c = pgsql::OpenSNDatabaseAt(target)->Load();
      EXPECT_EQ(c.records.m_SerialNo, (std::vector<uint32_t>{1000, 1001}));
      EXPECT_EQ(std::set<uint32_t>(c.noted.begin(), c.noted.end()), (std::set<uint32_t>{1003, 1005}));
      r = Ctl({"--sn-db", target, "sn-db", "issue", "3", "PICO64", "anna"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "1006\n") << "above every number noted or lost before the export";
      EXPECT_NE(r.err.find("serial number 1003 was noted for a probe but not recorded"), std::string::npos) << r.err;
    }
  }
}

// Two kavractl loops at once while the serial number dialog holds the
// permit: every call issues a number (none refused, none waits for the
// other), every number distinct and recorded.
TEST_F(SnDbCommandsTest, TwoIssuingLoopsAtOnceNeverShareANumber) {
  constexpr int kEach = 15;
  auto dialog = pgsql::OpenPgSNDatabase(where);
  ASSERT_EQ(dialog->Take(), ISNDatabase::ETake::Taken) << dialog->Error();
  int pipes[2][2];
  pid_t pids[2];
  for (int loop = 0; loop < 2; ++loop) {
    ASSERT_EQ(::pipe(pipes[loop]), 0);
    pids[loop] = ::fork();
    if (pids[loop] == 0) {
      ui::testing::ScriptedHost childHost;
      std::string numbers;
      for (int issued = 0; issued < kEach; ++issued) {
        const Result c = Ctl({"--sn-db", where, "sn-db", "issue", "3", "PICO64", "loop" + std::to_string(loop)});
        numbers += c.status == 0 ? c.out : "error " + c.err;
      }
      (void)!::write(pipes[loop][1], numbers.data(), numbers.size());
      ::_exit(0);
    }
    ::close(pipes[loop][1]);
  }
  std::multiset<uint32_t> all;
  for (int loop = 0; loop < 2; ++loop) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipes[loop][0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(pipes[loop][0]);
    ::waitpid(pids[loop], nullptr, 0);
    std::istringstream in(text);
    uint32_t n = 0;
    int count = 0;
    while (in >> n) {
      all.insert(n);
      ++count;
    }
    EXPECT_EQ(count, kEach) << text;
  }
  const std::set<uint32_t> distinct(all.begin(), all.end());
  EXPECT_EQ(distinct.size(), all.size()) << "a number issued twice";
  const TSNContent c = pgsql::OpenPgSNDatabase(where)->Load();
  EXPECT_EQ(std::set<uint32_t>(c.records.m_SerialNo.begin(), c.records.m_SerialNo.end()), distinct);
  EXPECT_EQ(*distinct.begin(), 1000u);
  EXPECT_EQ(*distinct.rbegin(), 1000u + 2 * kEach - 1);
}

TEST_F(SnDbCommandsTest, PermitShowFreeAndAPasswordThatIsNeverShown) {
  auto station = pgsql::OpenPgSNDatabase(where);
  ASSERT_EQ(station->Take(), ISNDatabase::ETake::Taken) << station->Error();
  Result r = Ctl({"--sn-db", where, "permit", "show"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("held=yes\nholder="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(process " + std::to_string(::getpid()) + ")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nfree=no\n"), std::string::npos) << r.out;
  r = Ctl({"--sn-db", where, "permit", "free"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is in use by "), std::string::npos) << r.err;
  // The permit is the serial number dialog's: issuing goes on beside it.
  r = Ctl({"--sn-db", where, "sn-db", "issue", "3", "PICO64"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1000\n");
  station->Release();
  r = Ctl({"--sn-db", where, "permit", "show"});
  EXPECT_NE(r.out.find("held=no\nfree=yes\n"), std::string::npos) << r.out;

  const std::string db = where.substr(where.find("dbname=") + 7);
  const std::string port = std::to_string(server.Port());
  const std::string shown = "host=127.0.0.1 port=" + port + " user=kavra password=**** dbname=" + db;
  const std::string unread = "(not shown: it could not be read)";
  // A wrong password, strings libpq cannot read, and a one-letter password:
  // the messages name the server as shown, whole, and never the password.
  struct Case {
    std::string given, shown, password;
  };
  const Case cases[] = {
      {"postgresql://kavra:Wels-99@127.0.0.1:" + port + "/" + db, shown, "Wels-99"},
      {"postgresql://kavra:Wels-99%zz@127.0.0.1:" + port + "/" + db, unread, "Wels-99"},
      {"host=127.0.0.1 port=" + port + " password Wels-99 dbname=" + db, unread, "Wels-99"},
      {"host=127.0.0.1 Password=Wels-99 dbname=" + db, unread, "Wels-99"},
      {"host=127.0.0.1 port=" + port + " user=kavra password=e dbname=" + db, shown, ""},
  };
  for (const Case& c : cases) {
    for (const auto& args : {std::vector<std::string>{"--sn-db", c.given, "permit", "show"},
                             std::vector<std::string>{"--sn-db", c.given, "sn-db", "export", dir / "x"}}) {
      r = Ctl(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.given << ": " << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
      if (!c.password.empty()) {
        EXPECT_EQ((r.out + r.err).find(c.password), std::string::npos) << r.err;
      }
      if (c.shown == shown) {
        EXPECT_NE(r.err.find("password authentication failed for user \"kavra\""), std::string::npos) << r.err;
      }
    }
  }
}

}  // namespace
