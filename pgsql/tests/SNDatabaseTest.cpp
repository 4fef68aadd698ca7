// Dialog 160 and the serial number database on both stores, the serial number
// folder and a PostgreSQL server of the tests' own: the same numbers issued,
// the same list after Change, Delete and a sort, the same refusals, the same
// report of a number noted by a station that died, the permit naming its
// holder, and the exchange files exported byte for byte as the folder writes
// them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "pgsql/PgSNDatabase.h"
#include "pgsql/testing/PgServer.h"
#include "production/BnrModuleTypFile.h"
#include "production/BnrSNFile.h"
#include "production/SNPassword.h"
#include "production/SerialNum.h"
#include "production/testing/SNRecords.h"

namespace {

using Texts = std::vector<std::string>;
using S = CSerialNum;
using files::testing::ReadBytes;
using pgsql::testing::PgServer;
using production::testing::Column;
using production::testing::Records;


enum class Store { Folder, Server };

class SNDatabaseTest : public ::testing::TestWithParam<Store> {
 protected:
  SNDatabaseTest() {
    std::vector<sim::ProbeSetup> bench;
    std::string error;
    EXPECT_TRUE(sim::ParseNewProbes("3:3:PICO64", bench, error)) << error;
    t.simBus->QueueNewProbes(bench);
    config.SerialNumberFolder = (dir / "sn");
    std::filesystem::create_directories(config.SerialNumberFolder);
    t.host.SetNow(1796112000);  // 2026-12-01 08:00:00 UTC
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void SetUp() override {
    if (GetParam() == Store::Server) {
      PgServer& server = PgServer::Shared();
      ASSERT_TRUE(server.Running()) << server.Error();
      location = server.NewDatabase();
      ASSERT_FALSE(location.empty()) << server.Error();
    } else {
      location = "folder:" + config.SerialNumberFolder;
    }
    CModuleTyp types;
    types.Append(3, "PICO64");
    auto db = Open();
    ASSERT_EQ(db->Take(), ISNDatabase::ETake::Taken) << db->Error();
    db->Load();
    ASSERT_TRUE(db->SaveModuleTypes(types)) << db->Error();
    ASSERT_TRUE(db->Release());
    Rescan();
    NewTexts();
  }
  std::unique_ptr<ISNDatabase> Open() const { return pgsql::OpenSNDatabaseAt(location); }
  // Puts records into the store as a station would save them.
  void Seed(const CSNData& records) {
    auto db = Open();
    ASSERT_EQ(db->Take(), ISNDatabase::ETake::Taken) << db->Error();
    TSNContent c = db->Load();
    ASSERT_TRUE(db->Save(records, c.types)) << db->Error();
    db->Release();
    NewTexts();  // the folder's "#4001" of its first reading
  }
  TSNContent Content() {
    auto db = Open();
    return db->Load();
  }
  void Rescan() {
    uint16_t count = 0;
    ASSERT_TRUE(t.bus.m_Protocol.ScanModul(&t.bus.m_SerialPort, 96, 0, 99999, &count, t.bus.m_SysPara));
    t.bus.m_ProbeCount = count;
  }
  int Run(const std::function<void(S&)>& script) {
    S dlg(t.bus, 0, config, 0, Open());
    dlg.m_PasswordFile = dir / "ServicePassword";
    t.host.ExpectModal(S::IDD, [&](ui::Dialog&) { script(dlg); });
    const int result = dlg.DoModal();
    dlg.ReleasePermit();
    return result;
  }
  void EnterService(S& d) {
    t.host.ExpectModal(CSNPassword::IDD, [](ui::Dialog& p) {
      ASSERT_TRUE(p.SetText(CSNPassword::IDC_PASSWORD, "kestrel"));
      p.PressEnter();
    });
    ASSERT_TRUE(d.Click(S::IDC_SERVICE));
    ASSERT_TRUE(d.ServiceMode());
  }
  void TypeNumber(S& d, const std::string& number) {
    d.Click(S::IDC_RESERVE);
    d.SetText(S::IDC_SERIAL_NO, number);
    d.Click(S::IDC_RESERVE);
  }
  Texts NewTexts() {
    Texts all = t.host.Texts();
    Texts out(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return out;
  }
  // An empty serial number folder says once that its files come with the
  // first number (no error box for the missing file); a server says nothing.
  Texts NewDatabaseTexts() const {
    if (GetParam() != Store::Folder) return {};
    return Texts{ISNDatabase::FirstUseText(config.SerialNumberFolder)};
  }

  kit::testing::SimProbeBus t{{30000}};
  files::testing::TempDir dir{"kavra-sndb"};
  TConfiguration config;
  std::string location;

 private:
  size_t seen_ = 0;
};

TEST_P(SNDatabaseTest, TheDialogIssuesRecordsAndProposesTheNext) {
  Run([&](S& d) {
    EXPECT_TRUE(d.HoldsPermit());
    TSNPermitState other;
    ASSERT_TRUE(Open()->Inspect(other));
    EXPECT_TRUE(other.held);
    EXPECT_FALSE(other.free);
    EXPECT_EQ(other.holder.pid, static_cast<long>(::getpid()));
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1000");
    d.SetText(S::IDC_TESTER, "anna");
    d.SetText(S::IDC_USER, "Lab Nord");
    ASSERT_TRUE(d.Click(S::IDC_ADD));
    EXPECT_FALSE(d.Unsaved());
    EXPECT_EQ(d.LastWritten(), 1000u);
    d.PressEnter();
  });
  EXPECT_EQ(NewTexts(), NewDatabaseTexts());
  EXPECT_EQ(t.Probe(1).SerialNo(), 1000u);
  TSNContent c = Content();
  ASSERT_TRUE(c.Readable()) << c.recordsError;
  ASSERT_EQ(c.records.Count(), 1);
  EXPECT_EQ(c.records.At(0),
            (TSNRecord{1000, 3, "PICO64", "1.10", "2.200612", "01.12.2026", "08:00:00", "anna", "Lab Nord"}));
  EXPECT_TRUE(c.noted.empty());
  TSNPermitState after;
  ASSERT_TRUE(Open()->Inspect(after));
  EXPECT_TRUE(after.free);
  Rescan();
  Run([&](S& d) {
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1001");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_TESTER), "anna");
    ASSERT_TRUE(d.Click(S::IDC_ADD));
  });
  EXPECT_EQ(Content().records.m_SerialNo, (std::vector<uint32_t>{1000, 1001}));
  EXPECT_TRUE(NewTexts().empty());
}

TEST_P(SNDatabaseTest, PlaceDuplicatesChangeDeleteAndSortSaveTheListAsShown) {
  Seed(Records({1005, 1000, 1002}));
  Run([&](S& d) {
    auto& list = d.List(S::IDC_LIST);
    EXPECT_EQ(Column(list, S::colSerialNo), (Texts{"1005", "1000", "1002"})) << "the database order";
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1006");
    TypeNumber(d, "1002");
    t.sent.clear();
    d.Click(S::IDC_ADD);
    EXPECT_EQ(NewTexts(), Texts{"#1501,There has been this serial number!"});
    EXPECT_TRUE(t.sent.empty());
    // Sorted, then a row changed: saved in the order shown.
    ASSERT_TRUE(d.ClickHeader(S::IDC_LIST, S::colSerialNo));
    ASSERT_TRUE(d.ClickRow(S::IDC_LIST, 0));
    TypeNumber(d, "1007");
    d.SetText(S::IDC_TESTER, "otto");
    ASSERT_TRUE(d.Click(S::IDC_CHANGE));
    EXPECT_EQ(Column(list, S::colSerialNo), (Texts{"1002", "1005", "1007"}));
  });
  TSNContent c = Content();
  EXPECT_EQ(c.records.m_SerialNo, (std::vector<uint32_t>{1002, 1005, 1007}));
  EXPECT_EQ(c.records.m_Tester, (Texts{"anna", "anna", "otto"}));
  // Delete waits for "Save to File"; Close without it keeps the database.
  Run([&](S& d) {
    EnterService(d);
    ASSERT_TRUE(d.ClickRow(S::IDC_LIST, 1));
    ASSERT_TRUE(d.Click(S::IDC_DELETE));
    EXPECT_EQ(Content().records.Count(), 3) << "nothing saved before Save to File";
    ASSERT_TRUE(d.Click(S::IDC_SAVE));
    EXPECT_FALSE(d.Unsaved());
  });
  EXPECT_EQ(Content().records.m_SerialNo, (std::vector<uint32_t>{1002, 1007}));
  Rescan();
  Run([&](S& d) {
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1008");
    TypeNumber(d, "1005");
    ASSERT_TRUE(d.Click(S::IDC_ADD)) << "a deleted number can be given again";
    EXPECT_EQ(Column(d.List(S::IDC_LIST), S::colSerialNo), (Texts{"1002", "1005", "1007"}));
  });
  EXPECT_EQ(Content().records.m_SerialNo, (std::vector<uint32_t>{1002, 1005, 1007}));
  EXPECT_TRUE(NewTexts().empty());
}

// A second station is refused while the first holds the database, is told
// who holds it, writes nothing, and gets in once the first has released.
TEST_P(SNDatabaseTest, AHeldPermitRefusesTheNextStationAndNamesTheHolder) {
  Seed(Records({1000}));
  auto first = Open();
  ASSERT_EQ(first->Take(), ISNDatabase::ETake::Taken) << first->Error();
  Run([&](S& d) {
    EXPECT_FALSE(d.Writable());
    EXPECT_EQ(d.List(S::IDC_LIST).GetItemCount(), 0);
    EXPECT_FALSE(d.Click(S::IDC_ADD));
  });
  const Texts texts = NewTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("#1507,The serial number file doesn't permit to be read!\nIt is held by ", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("(process " + std::to_string(::getpid()) + ")"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(" ago."), std::string::npos) << "the age of the hold: " << texts[0];
  EXPECT_TRUE(first->Held()) << "the refused station leaves the permit alone";
  TPermitHolder holder;
  EXPECT_EQ(Open()->Free(holder), ISNDatabase::EFree::InUse);
  EXPECT_EQ(t.Probe(1).SerialNo(), 0u);
  ASSERT_TRUE(first->Release());
  Run([&](S& d) { EXPECT_TRUE(d.Writable()); });
  EXPECT_TRUE(NewTexts().empty());
}

// A station that dies after noting a number, before it is recorded: the next
// station reports the number, proposes above it, and never hands it out.
TEST_P(SNDatabaseTest, ANumberNotedByAStationThatDiedIsReportedAndNeverProposed) {
  Seed(Records({1000}));
  {
    auto dying = Open();
    ASSERT_EQ(dying->Take(), ISNDatabase::ETake::Taken);
    dying->Load();
    ASSERT_TRUE(dying->Note(1001)) << dying->Error();
    // Its permit ends with it (the folder's lock, the server's connection).
  }
  TSNContent c = Content();
  EXPECT_EQ(c.noted, std::vector<uint32_t>{1001});
  EXPECT_EQ(c.records.m_SerialNo, std::vector<uint32_t>{1000}) << "noted is not recorded";
  Run([&](S& d) {
    EXPECT_TRUE(d.Writable());
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1002");
    ASSERT_TRUE(d.Click(S::IDC_ADD));
  });
  const Texts texts = NewTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].rfind("#1512,Serial number 1001 was written into a probe but is missing in the database.", 0), 0u)
      << texts[0];
  EXPECT_EQ(Content().records.m_SerialNo, (std::vector<uint32_t>{1000, 1002}));
  Rescan();
  Run([&](S& d) { EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1003"); });
}

TEST_P(SNDatabaseTest, ModuleTypesAreSavedFromDialog161AndCountedInTheExport) {
  Seed(Records({1000, 1001}));
  Run([&](S& d) {
    EnterService(d);
    t.host.ExpectModal(CModuleTypDlg::IDD, [](ui::Dialog& m) {
      m.SetText(CModuleTypDlg::IDC_CODE, "9");
      m.SetText(CModuleTypDlg::IDC_NAME, "MIVO-9");
      ASSERT_TRUE(m.Click(CModuleTypDlg::IDC_ADD));
      ASSERT_TRUE(m.Click(CModuleTypDlg::IDC_SAVE_FILE));
      m.PressEscape();
    });
    ASSERT_TRUE(d.Click(S::IDC_MODULE_TYPE_DLG));
  });
  TSNContent c = Content();
  EXPECT_EQ(c.types.m_Codes, (std::vector<uint8_t>{3, 9}));
  EXPECT_EQ(c.types.m_Names, (Texts{"PICO64", "MIVO-9"}));
  auto db = Open();
  const std::string out = dir / "export";
  std::filesystem::create_directories(out);
  ASSERT_TRUE(db->Export(out)) << db->Error();
  Texts lines;
  for (const std::string& line : files::testing::SplitCrLf(files::testing::ReadFile(out + "/ModuleSum.txt")))
    if (!line.empty() && line[0] != ';') lines.push_back(line);
  EXPECT_EQ(lines, (Texts{"003             PICO64        2", "009             MIVO-9        0",
                          "            Module Sum        2"}));
  EXPECT_TRUE(NewTexts().empty());
}

// The folder's own files go into the store and come out byte for byte as the
// folder database writes them; importing them twice is refused by number.
TEST_P(SNDatabaseTest, ImportAndExportRoundTripTheExchangeFilesByteForByte) {
  const std::string source = dir / "source", out = dir / "out";
  std::filesystem::create_directories(source);
  std::filesystem::create_directories(out);
  CSNData records = Records({1005, 1000, 1002});
  records.m_ModuleType[1] = "M\xe4" "ander \xb5";  // not UTF-8: bytes pass as they are
  records.m_User[2] = "";
  ASSERT_EQ(SaveSNDatabase(source, records), 1);
  CModuleTyp types;
  types.Append(3, "PICO64");
  types.Append(200, "TRIME-\xfc");
  ASSERT_EQ(SaveModuleTypes(source, types), 1);
  // What the folder database writes for these files.
  ASSERT_TRUE(OpenFolderSNDatabase(source)->Export(out));
  std::map<std::string, std::vector<uint8_t>> expected;
  for (const char* f : {"SerialNum.dat", "SerialNum.txt", "ModuleType.dat", "ModuleSum.txt"})
    expected[f] = ReadBytes(out + "/" + f);
  EXPECT_EQ(expected["SerialNum.dat"], ReadBytes(source + "/SerialNum.dat"));
  EXPECT_EQ(expected["ModuleType.dat"], ReadBytes(source + "/ModuleType.dat"));
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);

  auto db = Open();
  ASSERT_TRUE(db->Import(source)) << db->Error();
  EXPECT_FALSE(db->Held()) << "the permit taken for the import is given back";
  ASSERT_TRUE(db->Export(out)) << db->Error();
  for (const auto& [name, bytes] : expected) EXPECT_EQ(ReadBytes(out + "/" + name), bytes) << name;

  // Again: every number is there already (1005 once more in the file too).
  records.Append(records.At(0));
  ASSERT_EQ(SaveSNDatabase(source, records), 1);
  EXPECT_FALSE(db->Import(source));
  EXPECT_NE(db->Error().find("1005, 1000, 1002"), std::string::npos) << db->Error();
  EXPECT_EQ(Content().records.Count(), 3) << "a refused import adds nothing";
}

INSTANTIATE_TEST_SUITE_P(Stores, SNDatabaseTest, ::testing::Values(Store::Folder, Store::Server),
                         [](const ::testing::TestParamInfo<Store>& i) {
                           return i.param == Store::Folder ? std::string("Folder") : std::string("Server");
                         });

}  // namespace
