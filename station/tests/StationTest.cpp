// The station on the simulator's bench of new probes, in virtual time: a
// recipe over ten probes, two of them with seeded faults.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "production/BnrEPRImageFile.h"
#include "production/SNDatabase.h"
#include "sim/SimLine.h"
#include "station/ProbeReport.h"
#include "station/Station.h"
#include "ui/testing/ScriptedHost.h"

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The fields of a CSV line; a quoted field may hold the separator and "".
std::vector<std::string> Fields(const std::string& line, char sep) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == sep && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

const char* kRecipe =
    "[probe]\nmodule_code = 3\nname = \"PICO64\"\nfirmware = [2.2, 2.3]\n"
    "[[step]]\nkind = \"find\"\n"
    "[[step]]\nkind = \"serial_number\"\n"
    "[[step]]\nkind = \"record\"\n"
    "[[step]]\nkind = \"parameters\"\nfile = \"set.txt\"\n"
    "[[step]]\nkind = \"tdr_scan\"\nreflect_level = [75, 100]\n"
    "[[step]]\nkind = \"self_test\"\ntests = [1, 2]\nvoltage = [5, 40]\n"
    "[[step]]\nkind = \"measure\"\nmedium = \"air\"\nreadings = 2\nmoisture = [-2, 2]\nec = [-0.5, 1]\n"
    "[[step]]\nkind = \"event_zero\"\n";

class StationBench : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(dir / "set.txt", "ApplPara 3 0 u16 300\nApplPara 16 0 u8 4\n");
    Write(dir / "r.toml", kRecipe);
    std::string error;
    ASSERT_TRUE(station::LoadRecipe(dir / "r.toml", recipe, error)) << error;
  }
  // Ten new probes of module code 3; probe 4's self test circuit fails,
  // probe 7 sits in a conducting medium that pulls its TDR level down.
  void QueueBench() {
    QueueNewProbes("10:3:PICO64", [](std::vector<sim::ProbeSetup>& bench) {
      bench[3].selfTestStatus = 60;
      bench[6].medium.ec = 12.0f;
    });
  }
  // New probes as kavra-probesim --new-probes N[:CODE[:NAME]] has them (changed by
  // `change` first), queued on the simulated bus.
  void QueueNewProbes(const std::string& probes,
                      const std::function<void(std::vector<sim::ProbeSetup>&)>& change = {}) {
    std::vector<sim::ProbeSetup> bench;
    std::string error;
    ASSERT_TRUE(sim::ParseNewProbes(probes, bench, error)) << error;
    if (change) change(bench);
    t.simBus->QueueNewProbes(bench);
  }

  files::testing::TempDir dir;
  kit::testing::SimProbeBus t{std::vector<uint32_t>{}};
  station::TRecipe recipe;
};

TEST_F(StationBench, TenProbesEightPassTwoFailEveryNumberRecordedAndLogged) {
  QueueBench();
  std::filesystem::create_directory(dir / "sn");
  auto db = OpenFolderSNDatabase(dir / "sn");
  station::Station st(t.bus, *db, recipe, "line 1");
  std::vector<std::string> prompts;
  st.SetPrompt([&](const std::string& text, const std::string& medium, uint32_t sn) {
    EXPECT_EQ(medium, "air");
    EXPECT_EQ(sn, t.simBus->BenchProbe()->SerialNo());
    prompts.push_back(text);
    return true;
  });
  st.SetReportFolder(dir.Folder());
  station::StationLog log(dir / "station");
  const station::TRunSummary sum = station::RunStation(st, *db, 10, log);
  ASSERT_EQ(sum.error, "");
  ASSERT_EQ(sum.probes.size(), 10u);
  for (const auto& p : sum.probes)
    std::printf("probe %d sn %u %s step %d %s: %s\n", p.number, p.serialNo, p.passed ? "PASS" : "FAIL", p.failedStep,
                p.failedName.c_str(), p.reason.c_str());
  EXPECT_EQ(sum.passed, 8);
  ASSERT_EQ(prompts.size(), 8u);  // only the probes that reached the measurement
  EXPECT_EQ(prompts[0], "Put probe 1000 into air, then press Enter");
  EXPECT_EQ(sum.failed, 2);
  const auto& selfFail = sum.probes[3];
  EXPECT_FALSE(selfFail.passed);
  EXPECT_EQ(selfFail.failedStep, 6);
  EXPECT_EQ(selfFail.failedName, "self_test");
  EXPECT_EQ(selfFail.reason.rfind("self test 1 (ASIC Switch) FAIL: probe status 60", 0), 0u) << selfFail.reason;
  const auto& tdrFail = sum.probes[6];
  EXPECT_FALSE(tdrFail.passed);
  EXPECT_EQ(tdrFail.failedStep, 5);
  EXPECT_EQ(tdrFail.failedName, "tdr_scan");
  EXPECT_EQ(tdrFail.reason.rfind("reflect level ", 0), 0u) << tdrFail.reason;
  EXPECT_NE(tdrFail.reason.find(" outside [75, 100]"), std::string::npos) << tdrFail.reason;
  EXPECT_LT(tdrFail.reflectLevel, 75);

  // Every probe left the bench with its own number, each one recorded; the
  // failed ones say so in the database.
  const TSNContent content = db->Load();
  ASSERT_TRUE(content.Readable());
  EXPECT_TRUE(content.noted.empty());
  ASSERT_EQ(content.records.Count(), 10);
  for (int i = 0; i < 10; ++i) {
    const auto& p = sum.probes[static_cast<size_t>(i)];
    EXPECT_TRUE(p.recorded) << i;
    EXPECT_EQ(content.records.m_SerialNo[static_cast<size_t>(i)], p.serialNo) << i;
    EXPECT_EQ(content.records.m_Tester[static_cast<size_t>(i)], "line 1");
    const std::string user = content.records.m_User[static_cast<size_t>(i)];
    EXPECT_EQ(user, p.passed ? "" : "FAIL at step " + std::to_string(p.failedStep) + " " + p.failedName) << i;
  }
  EXPECT_EQ(content.records.m_SerialNo.front(), 1000u);
  EXPECT_EQ(content.records.m_SerialNo.back(), 1009u);
  // The last probe is still on the bench: it holds the parameter set and
  // measures in event 0.
  sim::Probe* last = t.simBus->BenchProbe();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->SerialNo(), 1009u);
  EXPECT_EQ(last->Group(sim::kApplPara).Get<uint16_t>(3), 300);
  EXPECT_EQ(last->Group(sim::kApplPara).Get<uint8_t>(16), 4);
  EXPECT_EQ(last->Group(sim::kActionPara).Get<uint8_t>(3) & 0x0F, 0);
  EXPECT_EQ(t.simBus->ProbesLeft().size(), 9u);

  // One report page per probe, named by its number, with its verdict and
  // the TDR curve drawn by the chart (the probe that failed before the scan
  // has none).
  ASSERT_EQ(t.host.exports.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const auto& e = t.host.exports[i];
    const auto& p = sum.probes[i];
    EXPECT_EQ(e.path, dir.Folder() + "Probe" + std::to_string(p.serialNo) + ".pdf");
    ASSERT_EQ(e.pages.size(), 1u);
    const auto texts = e.pages[0].Strings();
    const std::string verdict = std::string("End-of-line report: ") + (p.passed ? "PASS" : "FAIL");
    EXPECT_NE(std::find(texts.begin(), texts.end(), verdict), texts.end()) << i;
    const auto& ops = e.pages[0].ops;
    const auto markers = std::count_if(ops.begin(), ops.end(), [](const std::string& op) { return op.rfind("ellipse", 0) == 0; });
    if (p.hasCurve) {
      EXPECT_GE(markers, 128) << i;  // a marker per point of the full scan
    } else {
      EXPECT_EQ(markers, 0) << i;
    }
  }
  {
    // Wrapped at spaces: the lines joined give the text again.
    std::string page;
    for (const auto& text : t.host.exports[3].pages[0].Strings()) page += text + " ";
    EXPECT_NE(page.find("First failing step 6 self_test: " + selfFail.reason), std::string::npos) << page;
  }

  const auto en = Lines(log.EnglishPath());
  const auto de = Lines(log.GermanPath());
  ASSERT_EQ(en.size(), 11u);
  ASSERT_EQ(de.size(), 11u);
  EXPECT_EQ(en[0], station::StationLog::kEnglishHeader);
  EXPECT_EQ(de[0], station::StationLog::kGermanHeader);
  for (size_t i = 1; i < en.size(); ++i) {
    const auto e = Fields(en[i], ',');
    const auto g = Fields(de[i], ';');
    ASSERT_EQ(e.size(), 16u) << en[i];
    ASSERT_EQ(g.size(), 16u) << de[i];
    EXPECT_EQ(e[0], std::to_string(i));
    EXPECT_EQ(e[4], std::to_string(sum.probes[i - 1].serialNo));
    EXPECT_EQ(e[5], sum.probes[i - 1].label);
    EXPECT_EQ(e[6], sum.probes[i - 1].passed ? "PASS" : "FAIL");
    EXPECT_EQ(e[9], g[9]);  // the reason, whatever separators it holds
    // Figures: the German form is the English one with a decimal comma.
    for (size_t k = 10; k < 16; ++k) {
      std::string german = e[k];
      std::replace(german.begin(), german.end(), '.', ',');
      EXPECT_EQ(g[k], german) << k;
    }
    if (sum.probes[i - 1].passed) {
      EXPECT_NE(e[12].find('.'), std::string::npos) << "voltage " << e[12];
    }
  }
  EXPECT_EQ(en[4].find("4,"), 0u);
  EXPECT_NE(en[4].find(",1003,,FAIL,6,self_test,self test 1 (ASIC Switch) FAIL: probe status 60"), std::string::npos)
      << en[4];
  EXPECT_NE(en[1].find(",1000,,PASS,,,,"), std::string::npos) << en[1];
}

TEST_F(StationBench, AnOperatorWhoCancelsLeavesTheProbeInEventZeroWithItsNumberRecordedAsAborted) {
  QueueNewProbes("1:3:PICO64");
  std::filesystem::create_directory(dir / "sn");
  auto db = OpenFolderSNDatabase(dir / "sn");
  station::Station st(t.bus, *db, recipe, "line 2");
  st.SetPrompt([](const std::string&, const std::string&, uint32_t) { return false; });
  station::StationLog log(dir / "station");
  const station::TRunSummary sum = station::RunStation(st, *db, 1, log);
  ASSERT_EQ(sum.probes.size(), 1u);
  const auto& p = sum.probes[0];
  EXPECT_FALSE(p.passed);
  EXPECT_EQ(p.failedStep, 7);
  EXPECT_EQ(p.reason, "aborted at step 7 (air not confirmed)");
  EXPECT_EQ(t.simBus->BenchProbe()->Group(sim::kActionPara).Get<uint8_t>(3) & 0x0F, 0);
  const TSNContent content = db->Load();
  ASSERT_EQ(content.records.Count(), 1);
  EXPECT_EQ(content.records.m_SerialNo[0], p.serialNo);
  EXPECT_EQ(content.records.m_User[0], "aborted at step 7 measure");
  EXPECT_TRUE(content.noted.empty());
}

// The database cannot take a probe's verdict (its permit is held elsewhere):
// the result waits in the outbox and is delivered before the next probe of the
// same run, told once, and the outbox is gone.
TEST_F(StationBench, AResultKeptInTheOutboxIsDeliveredBeforeTheNextProbe) {
  QueueNewProbes("2:3:PICO64", [](std::vector<sim::ProbeSetup>& bench) { bench[0].selfTestStatus = 60; });
  Write(dir / "short.toml",
        "[probe]\nmodule_code = 3\n[[step]]\nkind = \"find\"\n[[step]]\nkind = \"serial_number\"\n"
        "[[step]]\nkind = \"record\"\n[[step]]\nkind = \"self_test\"\ntests = [1]\n[[step]]\nkind = \"event_zero\"\n");
  station::TRecipe shortRecipe;
  std::string error;
  ASSERT_TRUE(station::LoadRecipe(dir / "short.toml", shortRecipe, error)) << error;
  std::filesystem::create_directory(dir / "sn");
  auto db = OpenFolderSNDatabase(dir / "sn");
  auto dialog = OpenFolderSNDatabase(dir / "sn");
  db->SetPermitWait(0, {});
  station::Station st(t.bus, *db, shortRecipe, "line 1");
  std::vector<std::string> told;
  st.SetTell([&](const std::string& line) { told.push_back(line); });
  // The serial number dialog takes the permit once the first probe is recorded
  // and gives it back when that probe has ended.
  bool held = false;
  st.SetStepObserver([&](size_t index, const station::TStepResult* done) {
    if (index == 2 && done && done->passed && !held) held = dialog->Take() == ISNDatabase::ETake::Taken;
  });
  station::StationLog log(dir / "station");
  const station::TRunSummary sum = station::RunStation(st, *db, 2, log, [&](const station::TProbeResult& p) {
    if (p.number != 1) return;
    EXPECT_TRUE(p.pending) << p.reason;
    EXPECT_TRUE(std::filesystem::exists(log.OutboxPath()));
    dialog->Release();
  });
  ASSERT_TRUE(held);
  ASSERT_EQ(sum.probes.size(), 2u);
  const uint32_t first = sum.probes[0].serialNo;
  EXPECT_FALSE(sum.probes[0].passed);
  EXPECT_TRUE(sum.probes[1].passed) << sum.probes[1].reason;
  EXPECT_EQ(told, std::vector<std::string>{"result of serial number " + std::to_string(first) + " delivered to " +
                                           db->Where()});
  EXPECT_FALSE(std::filesystem::exists(log.OutboxPath()));
  const TSNContent c = OpenFolderSNDatabase(dir / "sn")->Load();
  ASSERT_EQ(c.records.Count(), 2);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(c.records.m_User[i], c.records.m_SerialNo[i] == first ? "FAIL at step 4 self_test" : "")
        << c.records.m_SerialNo[i];
}

// A station that dies after a probe's record and before its verdict (here a
// child process that ends at once as the step after the record begins)
// leaves a record that says so, not one that reads as a passed probe; the
// next probe's verdict replaces its own record's mark.
TEST_F(StationBench, AStationKilledBetweenARecordAndItsVerdictLeavesTheRecordUnfinished) {
  QueueNewProbes("1:3:PICO64");
  std::filesystem::create_directory(dir / "sn");
  station::StationLog log(dir / "station");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto db = OpenFolderSNDatabase(dir / "sn");
    station::Station st(t.bus, *db, recipe, "line 3");
    st.SetStepObserver([&](size_t index, const station::TStepResult* done) {
      if (index == 3 && !done) ::_exit(0);  // killed: nothing after this runs
    });
    (void)station::RunStation(st, *db, 1, log);
    ::_exit(3);  // the observer never ended it
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the station ran to its end: status " << status;
  auto db = OpenFolderSNDatabase(dir / "sn");
  TSNContent content = db->Load();
  ASSERT_EQ(content.records.Count(), 1);
  EXPECT_EQ(content.records.m_SerialNo[0], 1000u);
  EXPECT_EQ(content.records.m_User[0], "unfinished at step 3 record");
  EXPECT_TRUE(content.noted.empty());
  EXPECT_TRUE(Lines(log.EnglishPath()).empty()) << "the killed probe has no line in the log";

  // The station again (this process's bench has not seen the child's
  // probe): the probe runs to its end and its verdict replaces its own
  // record's mark; the killed one's stays.
  station::Station st(t.bus, *db, recipe, "line 3");
  st.SetPrompt([](const std::string&, const std::string&, uint32_t) { return true; });
  const station::TRunSummary sum = station::RunStation(st, *db, 1, log);
  ASSERT_EQ(sum.probes.size(), 1u);
  EXPECT_TRUE(sum.probes[0].passed) << sum.probes[0].reason;
  content = db->Load();
  ASSERT_EQ(content.records.Count(), 2);
  EXPECT_EQ(content.records.m_SerialNo[1], 1001u);
  EXPECT_EQ(content.records.m_User[1], "");
  EXPECT_EQ(content.records.m_User[0], "unfinished at step 3 record");
}

TEST_F(StationBench, TheLastStepLeavesTheProbeInEventZeroAtItsWorkingRateAndTheStationAtItsOwn) {
  std::string error;
  QueueNewProbes("2:3:PICO64");
  Write(dir / "baud.toml",
        "[probe]\nmodule_code = 3\n[[step]]\nkind = \"find\"\n[[step]]\nkind = \"serial_number\"\n"
        "[[step]]\nkind = \"record\"\n[[step]]\nkind = \"event_zero\"\nbaud = 19200\n");
  station::TRecipe baud;
  ASSERT_TRUE(station::LoadRecipe(dir / "baud.toml", baud, error)) << error;
  std::filesystem::create_directory(dir / "sn");
  auto db = OpenFolderSNDatabase(dir / "sn");
  station::Station st(t.bus, *db, baud, "line 4");
  station::StationLog log(dir / "station");
  // The first probe is set to its rate; the second is found at the station's
  // rate after it (the scan brings the bus back to it).
  const station::TRunSummary first = station::RunStation(st, *db, 1, log);
  ASSERT_EQ(first.probes.size(), 1u);
  const auto& p = first.probes[0];
  EXPECT_TRUE(p.passed) << p.reason;
  ASSERT_FALSE(p.steps.empty()) << p.reason;
  EXPECT_EQ(p.steps.back().value, "event 0, 19200 baud");
  sim::Probe* probe = t.simBus->BenchProbe();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->Baud100(), 192);
  EXPECT_EQ(probe->Group(sim::kActionPara).Get<uint8_t>(3) & 0x0F, 0);
  const station::TRunSummary second = station::RunStation(st, *db, 1, log, {}, 2);
  ASSERT_EQ(second.probes.size(), 1u);
  EXPECT_TRUE(second.probes[0].passed) << second.probes[0].reason;
  EXPECT_EQ(second.probes[0].serialNo, 1001u);
}

// The golden image of a bench probe's type with its average time set to 777,
// as the EEPROM dialog would have saved it; `type` and `extra` spoil it.
void WriteGolden(const std::string& path, const std::string& type, int extra) {
  std::vector<sim::ProbeSetup> one;
  std::string error;
  ASSERT_TRUE(sim::ParseNewProbes("1:3:PICO64", one, error)) << error;
  sim::Bus source(2);
  sim::Probe& p = source.AddProbe(one[0]);
  p.Group(sim::kApplPara).Set<uint16_t>(3, 777);
  const std::vector<uint8_t> bytes = p.EepromImage();
  auto image = std::make_unique<TEprImage>();
  std::copy(bytes.begin(), bytes.end(), image->Image);
  image->Length = static_cast<uint16_t>(bytes.size() + extra);
  image->ModuleType = type;
  image->Comment = "golden";
  CBnrEPRImageFile file;
  ASSERT_TRUE(file.Save(path, *image));
}

TEST_F(StationBench, TheGoldenImageIsWrittenAfterABackupAndReadBackOrTheProbeFailsWithTheReason) {
  struct Case {
    const char* what;
    std::string type;
    int extra;
    std::string reason;  // "" for PASS
  } cases[] = {
      {"the probe's type", "PICO64", 0, ""},
      {"another type", "PICO32", 0, "is of module type PICO32, the probe of module type PICO64"},
      {"another length", "PICO64", 2, " bytes, the probe's EEPROM "},
  };
  std::string error;
  QueueNewProbes("3:3:PICO64");
  std::filesystem::create_directory(dir / "sn");
  auto db = OpenFolderSNDatabase(dir / "sn");
  station::StationLog log(dir / "station");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteGolden(dir / "golden.epr", c.type, c.extra);
    Write(dir / "e.toml",
          "[probe]\nmodule_code = 3\n[[step]]\nkind = \"find\"\n[[step]]\nkind = \"serial_number\"\n"
          "[[step]]\nkind = \"record\"\n[[step]]\nkind = \"eeprom_image\"\nfile = \"golden.epr\"\n"
          "[[step]]\nkind = \"event_zero\"\n");
    station::TRecipe r;
    ASSERT_TRUE(station::LoadRecipe(dir / "e.toml", r, error)) << error;
    station::Station st(t.bus, *db, r, "line 5");
    const station::TRunSummary sum = station::RunStation(st, *db, 1, log, {}, ++number);
    ASSERT_EQ(sum.probes.size(), 1u);
    const auto& p = sum.probes[0];
    sim::Probe* probe = t.simBus->BenchProbe();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->SerialNo(), p.serialNo) << "the probe lost its number";
    // Its image before the write is kept in Backup/ beside the golden one;
    // a refused image writes nothing and keeps nothing.
    int backups = 0;
    std::error_code none;
    for (const auto& e : std::filesystem::directory_iterator(dir / "Backup", none))
      backups += e.path().filename().string().rfind(std::to_string(p.serialNo) + "-", 0) == 0;
    EXPECT_EQ(backups, c.reason.empty() ? 1 : 0);
    if (c.reason.empty()) {
      EXPECT_TRUE(p.passed) << p.reason;
      EXPECT_EQ(probe->Group(sim::kApplPara).Get<uint16_t>(3), 777);
      ASSERT_GE(p.steps.size(), 4u) << p.reason;
      EXPECT_NE(p.steps[3].value.find(" bytes written and read back; old image " + dir.Folder() + "Backup/" +
                                      std::to_string(p.serialNo) + "-"),
                std::string::npos)
          << p.steps[3].value;
    } else {
      EXPECT_FALSE(p.passed);
      EXPECT_EQ(p.failedStep, 4);
      EXPECT_EQ(p.failedName, "eeprom_image");
      EXPECT_NE(p.reason.find(c.reason), std::string::npos) << p.reason;
      EXPECT_NE(probe->Group(sim::kApplPara).Get<uint16_t>(3), 777) << "a refused image was written";
    }
  }
}

TEST_F(StationBench, BasicBalancingAsksForEachMediumFitsTheLineChecksItAndWritesIt) {
  struct Case {
    const char* what;
    std::string b1;
    std::string reason;  // "" for PASS
  } cases[] = {
      {"within its limits", "[0.38, 0.42]", ""},
      {"b1 out of band", "[0.5, 0.6]", "b1 0.4"},
  };
  std::string error;
  QueueNewProbes("2:3:PICO64");
  std::filesystem::create_directory(dir / "sn");
  auto db = OpenFolderSNDatabase(dir / "sn");
  station::StationLog log(dir / "station");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(dir / "b.toml",
          "[probe]\nmodule_code = 3\n[[step]]\nkind = \"find\"\n[[step]]\nkind = \"serial_number\"\n"
          "[[step]]\nkind = \"record\"\n[[step]]\nkind = \"basic_balancing\"\nmedia = [\"air\", \"water\"]\n"
          "tp = [60, 1000]\nb0 = [-620, -580]\nb1 = " + c.b1 + "\n[[step]]\nkind = \"event_zero\"\n");
    station::TRecipe r;
    ASSERT_TRUE(station::LoadRecipe(dir / "b.toml", r, error)) << error;
    station::Station st(t.bus, *db, r, "line 6");
    // The operator puts the bench probe into what is asked for.
    std::vector<std::string> asked;
    st.SetPrompt([&](const std::string& text, const std::string& medium, uint32_t) {
      asked.push_back(text);
      sim::Medium m;
      EXPECT_TRUE(sim::Medium::Parse(medium, m)) << medium;
      t.simBus->BenchProbe()->SetMedium(m);
      return true;
    });
    const station::TRunSummary sum = station::RunStation(st, *db, 1, log, {}, ++number);
    ASSERT_EQ(sum.probes.size(), 1u);
    const auto& p = sum.probes[0];
    const std::string sn = std::to_string(p.serialNo);
    EXPECT_EQ(asked, (std::vector<std::string>{"Put probe " + sn + " into air, then press Enter",
                                               "Put probe " + sn + " into water, then press Enter"}));
    sim::Probe* probe = t.simBus->BenchProbe();
    ASSERT_NE(probe, nullptr);
    const float b0 = probe->Group(sim::kProbeCali).Get<float>(1, 0), b1 = probe->Group(sim::kProbeCali).Get<float>(1, 1);
    // The fitted line as the step reports it.
    double fit0 = 0, fit1 = 0;
    ASSERT_GE(p.steps.size(), 4u) << "the run ended at step " << p.failedStep << ": " << p.reason;
    ASSERT_EQ(std::sscanf(p.steps[3].value.c_str(), "b0 %lf, b1 %lf", &fit0, &fit1), 2) << p.steps[3].value;
    // The probe's true line (tp = -600 + 0.4 t), within the measurement's noise.
    EXPECT_NEAR(fit0, -600.0, 20.0);
    EXPECT_NEAR(fit1, 0.4, 0.02);
    const bool written = std::abs(b0 - fit0) < 0.001 && std::abs(b1 - fit1) < 0.00001;
    if (c.reason.empty()) {
      EXPECT_TRUE(p.passed) << p.reason;
      EXPECT_TRUE(written) << "the probe holds b0 " << b0 << ", b1 " << b1 << "; fitted " << p.steps[3].value;
    } else {
      EXPECT_FALSE(p.passed);
      EXPECT_EQ(p.failedStep, 4);
      EXPECT_EQ(p.failedName, "basic_balancing");
      EXPECT_EQ(p.reason.rfind(c.reason, 0), 0u) << p.reason;
      EXPECT_NE(p.reason.find(" outside " + c.b1), std::string::npos) << p.reason;
      EXPECT_FALSE(written) << "coefficients out of their limits were written";
    }
  }
}

// The report page is A4 in portrait: its text starts at the top margin and
// every line stays within the margins, long values wrapping onto more lines
// (a path without spaces broken where it must be).
TEST(ProbeReport, AnA4PageWithinItsMarginsWhereLongValuesWrap) {
  ui::testing::ScriptedHost host;
  station::TProbeResult r;
  r.number = 1;
  r.serialNo = 1004;
  r.when = 1765540800;
  r.failedStep = 2;
  r.failedName = "measure";
  r.reason = "moisture 12.40 of reading 3 outside [-2, 2]";
  r.steps = {{"find", true, "\"PICO64\" code 3 HW 1.10 FW 2.200612", "\"PICO64\" code 3 FW any", ""},
             {"measure", false, "moisture 12.40, temperature 21.00, EC 0.012", std::string(120, 'x') + " over 10", r.reason}};
  const std::string recipe = "/srv/line/" + std::string(150, 'r') + ".toml";
  std::string path, error;
  ASSERT_TRUE(station::WriteProbeReport("/tmp", r, recipe, "bench 1", path, error)) << error;
  ASSERT_EQ(host.exports.size(), 1u);
  const auto& e = host.exports[0];
  EXPECT_EQ(e.size, (ui::Size{794, 1123})) << "A4 at 96 pixels an inch";
  ASSERT_EQ(e.pages.size(), 1u);
  const auto& texts = e.pages[0].texts;
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front().y, station::kReportMargin) << "the text starts at the top margin";
  std::string joined;
  for (const auto& t : texts) {
    // The recording canvas's estimate of a text's width.
    const int width = static_cast<int>(t.text.size()) * t.font.height * 55 / 100;
    EXPECT_GE(t.x, station::kReportMargin) << t.text;
    EXPECT_LE(t.x + width, 794 - station::kReportMargin) << t.text;
    EXPECT_LE(t.y, 1123 - station::kReportMargin) << t.text;
    joined += t.text;
  }
  EXPECT_NE(joined.find("Recipe"), std::string::npos);
  EXPECT_NE(joined.find("/srv/line/"), std::string::npos);
  EXPECT_NE(joined.find(std::string(150, 'r') + ".toml"), std::string::npos) << "the recipe's path, broken, is whole";
  EXPECT_NE(joined.find(std::string(120, 'x')), std::string::npos) << "the long value is whole";
  EXPECT_GT(texts.size(), 9u) << "the long lines wrapped";
}

}  // namespace
