// The material calibration dialogs (165 and 205) on the in-process simulated
// probe: the table round trip through a .loc set, the "=?" comparison, a table
// write that breaks off, and the single-calibration edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/Bus.h"
#include "calib/Material.h"
#include "calib/MaterialCalibration.h"
#include "calib/MatModuleData.h"
#include "buslink/QRBWire.h"
#include "kit/ProgDlg.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"

namespace {

using Texts = std::vector<std::string>;
constexpr uint32_t kSerial = 30000;

class MaterialTest : public ::testing::Test {
 protected:
  void SetUp() override { CTxtFile::SetCurrentFolder(dir.Path().string()); }

  void Run165(const std::function<void(CMaterial&)>& script) {
    CMaterial dlg(sim.bus, kSerial, config, "NELO-P3    30000", dir.Path().string());
    sim.host.ExpectModal(CMaterial::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  void Run205(const std::function<void(CMaterialCalibration&)>& script) {
    CMaterialCalibration dlg(sim.bus, kSerial, config, dir.Path().string());
    sim.host.ExpectModal(CMaterialCalibration::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  sim::Probe& Probe() { return sim.Probe(); }
  TCalibrationTable ProbeNow() {
    TCalibrationTable t{};
    CMatModuleData data(sim.bus, kSerial);
    EXPECT_TRUE(data.ReadCalibrationTable(t));
    return t;
  }
  static Texts Column(ui::ReportList& list, int column) {
    Texts out;
    for (int r = 0; r < list.GetItemCount(); ++r) out.push_back(list.GetItemText(r, column));
    return out;
  }
  void Fault(int command, int skip, int count = 1) {
    sim::FaultRule r;
    r.kind = sim::FaultKind::kNoReply;
    r.command = command;
    r.skip = skip;
    r.count = count;
    sim.simBus->AddFault(r);
  }
  // "Probe--->File" into Probe30000.loc.
  void ProbeToFile(CMaterial& dlg) {
    sim.host.ChooseFile(dir / "Probe30000.loc");
    ASSERT_TRUE(dlg.Click(CMaterial::IDC_PROBE_TO_FILE));
  }

  kit::testing::SimProbeBus sim;
  files::testing::TempDir dir{"kavra-mat"};
  TConfiguration config;
};

TEST_F(MaterialTest, OpeningListsTheProbesCalibrations) {
  Run165([&](CMaterial& dlg) {
    auto& list = dlg.List(CMaterial::IDC_CAL_LIST);
    ASSERT_EQ(list.GetColumnCount(), 13);
    EXPECT_EQ(list.Columns()[2].title, "=?");
    ASSERT_EQ(list.GetItemCount(), 16);
    EXPECT_EQ((Texts{list.GetItemText(1, 0), list.GetItemText(1, 1), list.GetItemText(1, 3), list.GetItemText(1, 5),
                     list.GetItemText(1, 7), list.GetItemText(1, 9), list.GetItemText(1, 11)}),
              (Texts{"1", "", "00002", "Sand", "00002", "00001", "00001"}));
    EXPECT_EQ(list.GetItemText(0, 1), "A");
    EXPECT_EQ(list.GetItemText(0, 4), "");  // no file set yet
    EXPECT_EQ(dlg.GetDlgItemText(CMaterial::IDC_PROBE_INFO), "NELO-P3    30000");
    EXPECT_EQ(dlg.GetDlgItemText(CMaterial::IDC_DEFAULT), "0");
    dlg.ClickRow(CMaterial::IDC_CAL_LIST, 2);
    auto& co = dlg.List(CMaterial::IDC_COEFF_LIST);
    ASSERT_EQ(co.GetItemCount(), 6);
    EXPECT_EQ(co.GetItemText(2, 0), "m2,t2,d2");
    EXPECT_EQ(co.GetItemText(0, 1), "2.500000e+00");  // m0 of "Clay"
    EXPECT_EQ(co.GetItemText(0, 3), "2.500000e+01");  // t0
  });
  EXPECT_TRUE(sim.host.Texts().empty());
}

TEST_F(MaterialTest, ProbeToFileAndBackComparesEqualAndEditedFilesShowWhatDiffers) {
  Probe().Group(sim::kProbeCali).Set<uint16_t>(9 + 8 * 2, 2);  // calibration 2 gets a temperature file of its own
  Run165([&](CMaterial& dlg) {
    ProbeToFile(dlg);
    EXPECT_EQ(sim.host.Texts(), Texts{CMaterial::kMsgFileWritten});
    EXPECT_TRUE(dlg.FileSetComplete());
    EXPECT_EQ(Column(dlg.List(CMaterial::IDC_CAL_LIST), 2), Texts(16, ""));
  });
  for (const char* name : {"Mat00001.cal", "Mat00002.cal", "Mat00003.cal", "Tem00001.tdc", "Tem00002.tdc", "Den00001.den"})
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "Mat00000.cal"));

  // Hand edits: calibration 1 gets another material ID, the material file of
  // calibration 0 another m1, calibration 2 another material ID and other
  // temperature coefficients.
  std::string loc = files::testing::ReadFile(dir.Path() / "Probe30000.loc");
  const auto material = loc.find("; Material IDs:");
  ASSERT_NE(material, std::string::npos);
  auto at = loc.find("[1]=00002", material);
  loc.replace(at, 9, "[1]=00009");
  at = loc.find("[2]=00003", material);
  loc.replace(at, 9, "[2]=00007");
  files::testing::WriteFile(dir.Path() / "Probe30000.loc", loc);
  files::testing::WriteFile(dir.Path() / "Mat00009.cal", "m0= -1.2\r\nm1= 1.05\r\nm2= 0\r\nm3= 0\r\nm4= 0\r\nm5= 0\r\n");
  files::testing::WriteFile(dir.Path() / "Mat00007.cal", "m0= 2.5\r\nm1= 0.92\r\nm2= 0.0008\r\nm3= 0\r\nm4= 0\r\nm5= 0\r\n");
  files::testing::WriteFile(dir.Path() / "Tem00002.tdc", "t0= 25\r\nt1= 0.5\r\nt2= 0\r\nt3= 0\r\nt4= 0\r\nt5= 0\r\n");
  files::testing::WriteFile(dir.Path() / "Mat00001.cal", "m0= 0\r\nm1= 1.0002\r\nm2= 0\r\nm3= 0\r\nm4= 0\r\nm5= 0\r\n");
  sim.host.Clear();
  Run165([&](CMaterial& dlg) {
    sim.host.ChooseFile(dir / "Probe30000.loc");
    ASSERT_TRUE(dlg.Click(CMaterial::IDC_FILE_TO_INFILE));
    Texts expected(16, "");
    expected[0] = "m";
    expected[1] = "M";
    expected[2] = "Mt";
    EXPECT_EQ(Column(dlg.List(CMaterial::IDC_CAL_LIST), 2), expected);
    EXPECT_EQ(dlg.List(CMaterial::IDC_CAL_LIST).GetItemText(1, 8), "00009");
  });
  EXPECT_TRUE(sim.host.Texts().empty());
}

// Both dialogs read the table when they open: a progress window over the
// dialog counts the calibrations, and Cancel stops the read between two of
// them with nothing changed on the probe, no message and no file written.
TEST_F(MaterialTest, OpeningReadsTheTableUnderAProgressWindowWhoseCancelStopsTheRead) {
  const auto probeCaliReads = [&] { return sim.Requests({buslink::kCmdGetProbeCali}).size(); };
  for (const int dialog : {int{CMaterial::IDD}, int{CMaterialCalibration::IDD}}) {
    SCOPED_TRACE(dialog);
    const auto open = [&](const std::function<void(ui::Dialog&, ui::ReportList&)>& script) {
      if (dialog == CMaterial::IDD) Run165([&](CMaterial& d) { script(d, d.List(CMaterial::IDC_CAL_LIST)); });
      else Run205([&](CMaterialCalibration& d) { script(d, d.List(CMaterialCalibration::IDC_CAL_LIST)); });
    };
    // Whole: every calibration named in turn, the bar at the calibrations done.
    sim.host.Clear();
    Texts statuses;
    std::vector<int> positions;
    for (int n = 1; n <= 3 * TCalibrationTable::kCount; ++n)
      sim.host.AtWait(n, [&] {
        auto* w = dynamic_cast<CProgDlg*>(sim.host.TopModeless());
        if (!w) return;
        const std::string text = w->GetDlgItemText(CProgDlg::IDC_PROGDLG_STATUS);
        if (statuses.empty() || statuses.back() != text) {
          statuses.push_back(text);
          positions.push_back(w->Pos());
        }
        positions.back() = w->Pos();  // the bar as it stands during this calibration
        EXPECT_EQ(w->Upper(), TCalibrationTable::kCount);
        EXPECT_TRUE(w->Ctl(ui::IDCANCEL).Visible());
      });
    open([&](ui::Dialog&, ui::ReportList& list) { EXPECT_EQ(list.GetItemCount(), 16); });
    Texts expected;
    std::vector<int> at;
    for (int k = 0; k < TCalibrationTable::kCount; ++k) {
      expected.push_back("Reading calibration " + std::to_string(k + 1) + " of 16");
      at.push_back(k);
    }
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(positions, at);
    ASSERT_FALSE(sim.host.modeless.empty());
    EXPECT_EQ(sim.host.modeless[0].resourceId, CProgDlg::IDD);
    EXPECT_EQ(sim.host.modeless[0].ownerId, dialog) << "centred over the dialog it reads for";
    EXPECT_TRUE(sim.host.Texts().empty());

    // Cancel pressed while the seventh calibration is announced: the read
    // stops before it.
    const TCalibrationTable before = ProbeNow();
    sim.host.Clear();
    sim.sent.clear();
    sim.host.CancelAtWait(2 * 7);
    open([&](ui::Dialog& d, ui::ReportList& list) {
      EXPECT_EQ(list.GetItemCount(), 0) << "no half-read table is shown";
      EXPECT_EQ(sim.host.TopModeless(), nullptr) << "the progress window is gone";
      EXPECT_TRUE(d.IsWindowEnabled());
      if (dialog == CMaterial::IDD) {
        EXPECT_FALSE(static_cast<CMaterial&>(d).ProbeSetRead());
      }
    });
    EXPECT_EQ(probeCaliReads(), size_t{6 * CMatModuleData::kItemsPerCal}) << "calibrations 0 to 5 only";
    EXPECT_EQ(sim.host.Texts(), Texts{calib::kMsgReadCancelled}) << "the cancel is said once, answered No";
    EXPECT_EQ(sim.Requests({buslink::kCmdSetProbeCali}).size(), 0u);
    EXPECT_TRUE(ProbeNow() == before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}

// A cancelled read is not an empty probe: the dialog says so and writes
// nothing to the probe until its table has been read whole, on the question's
// Yes or (dialog 165) through "Probe--->File".
TEST_F(MaterialTest, CancelledReadLeavesTheDialogReadOnlyUntilATableIsReadWhole) {
  struct Case {
    int dialog;
    int list;
    std::vector<int> writes;  // the buttons that write to the probe
  };
  const Case cases[] = {
      {CMaterial::IDD,
       CMaterial::IDC_CAL_LIST,
       {CMaterial::IDC_INFILE_TO_PROBE, CMaterial::IDC_SET_ACTIVE, CMaterial::IDC_SET_DEFAULT}},
      {CMaterialCalibration::IDD,
       CMaterialCalibration::IDC_CAL_LIST,
       {CMaterialCalibration::IDC_SET_NAME, CMaterialCalibration::IDC_SET_MAT, CMaterialCalibration::IDC_SET_TEMP, CMaterialCalibration::IDC_SET_ACTIVE,
        CMaterialCalibration::IDC_SET_DEFAULT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    const auto open = [&](const std::function<void(ui::Dialog&)>& script) {
      if (c.dialog == CMaterial::IDD) Run165([&](CMaterial& d) { script(d); });
      else Run205([&](CMaterialCalibration& d) { script(d); });
    };
    const auto writesEnabled = [&](ui::Dialog& d, bool on) {
      for (int id : c.writes) EXPECT_EQ(d.Ctl(id).Enabled(), on) << "button " << id;
    };

    // Cancelled and not read again: read-only, and a click on a write is refused.
    sim.host.Clear();
    sim.sent.clear();
    sim.host.CancelAtWait(2 * 3);
    sim.host.AnswerNext(ui::IDNO);
    open([&](ui::Dialog& d) {
      EXPECT_EQ(d.List(c.list).GetItemCount(), 0);
      writesEnabled(d, false);
      for (int id : c.writes) EXPECT_FALSE(d.Click(id)) << "button " << id;
      if (c.dialog == CMaterial::IDD) {
        // "Probe--->File" reads the table again; read whole, the writes come back.
        sim.host.AnswerNext(ui::IDYES);
        ASSERT_TRUE(d.Click(CMaterial::IDC_PROBE_TO_FILE));
        EXPECT_EQ(d.List(c.list).GetItemCount(), 16);
        writesEnabled(d, true);
      }
    });
    ASSERT_FALSE(sim.host.boxes.empty());
    EXPECT_EQ(sim.host.boxes[0].text, calib::kMsgReadCancelled);
    EXPECT_EQ(sim.host.boxes[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(sim.host.boxes[0].defaultAnswer, ui::IDNO);
    EXPECT_EQ(sim.host.boxes.size(), c.dialog == CMaterial::IDD ? 2u : 1u) << sim.host.Texts().back();
    EXPECT_TRUE(sim.Requests({buslink::kCmdSetProbeCali}).empty());

    // Cancelled, then Yes: read again whole, the dialog opens as usual.
    sim.host.Clear();
    sim.host.CancelAtWait(2 * 3);
    sim.host.AnswerNext(ui::IDYES);
    open([&](ui::Dialog& d) {
      EXPECT_EQ(d.List(c.list).GetItemCount(), 16);
      writesEnabled(d, true);
    });
    EXPECT_EQ(sim.host.Texts(), Texts{calib::kMsgReadCancelled});
  }
}

TEST_F(MaterialTest, CoefficientsEqualUpToTheSeventhDigit) {
  struct Case {
    float probe, file;
    bool equal;
  };
  const Case cases[] = {
      {0.05f, 0.0500009f, true},  {0.05f, 0.050002f, false},   {123.4f, 123.40009f, true},
      {123.4f, 123.4002f, false}, {1234.567f, 1234.5675f, true}, {0.0f, 0.0000009f, true},
      {0.0f, 0.00001f, false},    {-250.0f, -250.00009f, true},
  };
  for (const auto& c : cases) EXPECT_EQ(CMatModuleAndFileData::CoeffEqual(c.probe, c.file), c.equal) << c.probe << " " << c.file;
}

TEST_F(MaterialTest, MissingCoefficientFilesEndTheReadAfterTheCalibrationWithTheThirdFailure) {
  TCalibrationTable t{};
  for (auto& c : t.Cal) c.MatID = c.TempID = c.DenID = 0;
  // Three missing files in calibration 1: read stops after calibration 1.
  t.Cal[1].MatID = t.Cal[1].TempID = t.Cal[1].DenID = 11;
  t.Cal[5].MatID = 55;
  int failures = 0;
  EXPECT_EQ(CMatModuleAndFileData::ReadCoeffFiles(dir.Path().string(), t, failures), 0);
  EXPECT_EQ(failures, 3);
  int count0702 = 0;
  for (const auto& text : sim.host.Texts()) count0702 += text == CMatModuleAndFileData::kMsgReadFile;
  EXPECT_EQ(count0702, 3);
  // Two missing in each of calibrations 2 and 4: it ends after calibration 4.
  sim.host.Clear();
  TCalibrationTable u{};
  u.Cal[2].MatID = u.Cal[2].TempID = 22;
  u.Cal[4].MatID = u.Cal[4].DenID = 44;
  u.Cal[6].MatID = 66;
  EXPECT_EQ(CMatModuleAndFileData::ReadCoeffFiles(dir.Path().string(), u, failures), 0);
  EXPECT_EQ(failures, 4);
}

TEST_F(MaterialTest, TableWriteThatBreaksOffSaysWhatWasWrittenAndShowsTheProbe) {
  // A file set that differs from the probe everywhere: names "File k".
  TCalibrationTable fileSet = ProbeNow();
  for (int k = 0; k < 16; ++k) fileSet.Cal[static_cast<size_t>(k)].SetName("File " + std::to_string(k));
  Run165([&](CMaterial& dlg) {
    ProbeToFile(dlg);  // a complete file set of the probe's own values...
  });
  std::string loc = files::testing::ReadFile(dir.Path() / "Probe30000.loc");
  for (int k = 0; k < 16; ++k) {
    const std::string from = "[" + std::to_string(k) + "]=" + ProbeNow().Cal[static_cast<size_t>(k)].NameText() + "\r\n";
    const auto at = loc.find(from, loc.find("; Calibration Names:"));
    ASSERT_NE(at, std::string::npos) << from;
    loc.replace(at, from.size(), "[" + std::to_string(k) + "]=File " + std::to_string(k) + "\r\n");
  }
  files::testing::WriteFile(dir.Path() / "Probe30000.loc", loc);  // ...with other names
  sim.host.Clear();
  Run165([&](CMaterial& dlg) {
    sim.host.ChooseFile(dir / "Probe30000.loc");
    ASSERT_TRUE(dlg.Click(CMaterial::IDC_FILE_TO_INFILE));
    // The reply to the first item write of calibration 4 is lost.
    Fault(/*SetProbeCali*/ 19, 4 * CMatModuleData::kItemsPerCal);
    sim.host.Clear();
    dlg.Click(CMaterial::IDC_INFILE_TO_PROBE);
    ASSERT_FALSE(sim.host.Texts().empty());
    EXPECT_EQ(sim.host.Texts().back(),
              "#0710,Failed to write calibration 4 to the probe!\nCalibrations 0-3 are written, calibration 4 "
              "partly, calibrations 5-15 not.\nThe list shows what the probe holds now.");
    const TCalibrationTable now = ProbeNow();
    EXPECT_EQ(now.Cal[3].NameText(), "File 3");
    EXPECT_NE(now.Cal[5].NameText(), "File 5");
    EXPECT_TRUE(dlg.ProbeSet() == now);
    EXPECT_EQ(dlg.List(CMaterial::IDC_CAL_LIST).GetItemText(3, 5), "File 3");
    EXPECT_EQ(dlg.List(CMaterial::IDC_CAL_LIST).GetItemText(5, 5), now.Cal[5].NameText());
    ASSERT_FALSE(sim.host.modeless.empty());
    EXPECT_EQ(sim.host.modeless[0].resourceId, 102);  // the progress window

    // Without a fault the whole table goes over.
    sim.simBus->ClearFaults();
    sim.host.Clear();
    dlg.Click(CMaterial::IDC_INFILE_TO_PROBE);
    EXPECT_EQ(sim.host.Texts(), Texts{CMaterial::kMsgModuleWritten});
    EXPECT_EQ(ProbeNow().Cal[15].NameText(), "File 15");
    EXPECT_EQ(Column(dlg.List(CMaterial::IDC_CAL_LIST), 2), Texts(16, ""));
  });
}

// Two tables field by field, coefficients bit for bit (complemented bytes may
// make a coefficient a NaN, which == never finds equal; the padding between
// the fields is no part of a table).
bool SameBits(const TCalibrationTable& a, const TCalibrationTable& b) {
  auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  if (a.Active != b.Active || a.Default != b.Default) return false;
  for (size_t k = 0; k < a.Cal.size(); ++k) {
    const TMatCalibration &x = a.Cal[k], &y = b.Cal[k];
    if (x.CalID != y.CalID || x.Name != y.Name || x.MatID != y.MatID || x.TempID != y.TempID || x.DenID != y.DenID ||
        !same(x.MatCoeffs, y.MatCoeffs) || !same(x.TempCoeffs, y.TempCoeffs) || !same(x.DenCoeffs, y.DenCoeffs))
      return false;
  }
  return true;
}

// A probe that acknowledges an item of the table and stores other bytes:
// each item is read back, so the write breaks off at that calibration as for
// a lost reply, whichever bytes changed.
TEST_F(MaterialTest, TableItemTheProbeStoresOtherwiseBreaksTheWriteOff) {
  Run165([&](CMaterial& dlg) { ProbeToFile(dlg); });
  std::string loc = files::testing::ReadFile(dir.Path() / "Probe30000.loc");
  for (int k = 0; k < 16; ++k) {
    const std::string from = "[" + std::to_string(k) + "]=" + ProbeNow().Cal[static_cast<size_t>(k)].NameText() + "\r\n";
    const auto at = loc.find(from, loc.find("; Calibration Names:"));
    ASSERT_NE(at, std::string::npos) << from;
    loc.replace(at, from.size(), "[" + std::to_string(k) + "]=File " + std::to_string(k) + "\r\n");
  }
  files::testing::WriteFile(dir.Path() / "Probe30000.loc", loc);
  // The first item of calibration 4, its second, and the last of calibration 9.
  struct Case {
    std::string alter;
    int item;  // item writes that pass first
    int calibration;
  };
  const int n = CMatModuleData::kItemsPerCal;
  const Case cases[] = {{"bit", 4 * n, 4}, {"last", 4 * n + 1, 4}, {"block", 10 * n - 1, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alter + " at item write " + std::to_string(c.item));
    sim.simBus->ClearFaults();
    sim.host.Clear();
    Run165([&](CMaterial& dlg) {
      sim.host.ChooseFile(dir / "Probe30000.loc");
      ASSERT_TRUE(dlg.Click(CMaterial::IDC_FILE_TO_INFILE));
      sim::FaultRule rule;
      std::string error;
      ASSERT_TRUE(sim::ParseFault("store:cmd=19,count=1,alter=" + c.alter + ",skip=" + std::to_string(c.item), rule,
                                  error))
          << error;
      sim.simBus->AddFault(rule);
      sim.host.Clear();
      dlg.Click(CMaterial::IDC_INFILE_TO_PROBE);
      const Texts texts = sim.host.Texts();
      ASSERT_FALSE(texts.empty());
      const std::string k = std::to_string(c.calibration);
      EXPECT_EQ(texts.back().rfind("#0710,Failed to write calibration " + k + " to the probe!", 0), 0u) << texts.back();
      EXPECT_EQ(std::count(texts.begin(), texts.end(), CMaterial::kMsgModuleWritten), 0);
      EXPECT_TRUE(SameBits(dlg.ProbeSet(), ProbeNow())) << "the list shows what the probe holds";
    });
  }
}

TEST_F(MaterialTest, RefusalsThatProtectFilesAndTheProbe) {
  // The table read at opening fails part way: "Probe--->File" would write zeros.
  Fault(/*GetProbeCali*/ 18, 20);
  Run165([&](CMaterial& dlg) {
    EXPECT_FALSE(dlg.ProbeSetRead());
    EXPECT_EQ(dlg.List(CMaterial::IDC_CAL_LIST).GetItemCount(), 0);
    sim.simBus->ClearFaults();
    sim.host.Clear();
    sim.host.AnswerWhen("#0707", ui::IDYES);
    dlg.Click(CMaterial::IDC_PROBE_TO_FILE);
    EXPECT_EQ(sim.host.Texts(), Texts{CMaterial::kMsgProbeNotRead});
    EXPECT_TRUE(sim.host.fileDialogs.empty());
    EXPECT_TRUE(dlg.ProbeSetRead());  // read again on Yes
    EXPECT_EQ(dlg.List(CMaterial::IDC_CAL_LIST).GetItemCount(), 16);

    // No file set: nothing goes to the probe.
    sim.host.Clear();
    dlg.Click(CMaterial::IDC_INFILE_TO_PROBE);
    EXPECT_EQ(sim.host.Texts(), Texts{CMaterial::kMsgFileSetIncomplete});

    // Files that hold other values are listed before they are replaced.
    ProbeToFile(dlg);
    files::testing::WriteFile(dir.Path() / "Mat00002.cal", "m0= 9\r\nm1= 9\r\nm2= 0\r\nm3= 0\r\nm4= 0\r\nm5= 0\r\n");
    sim.host.Clear();
    sim.host.AnswerWhen("#0708", ui::IDNO);
    ProbeToFile(dlg);
    EXPECT_EQ(sim.host.Texts(), Texts{"#0708,These coefficient files hold other values and will be replaced:\n"
                                      "Mat00002.cal\nReplace them?"});
    EXPECT_NE(files::testing::ReadFile(dir.Path() / "Mat00002.cal").find("m0= 9"), std::string::npos);

    // A coefficient file that cannot be read leaves the file set incomplete.
    std::filesystem::remove(dir.Path() / "Den00001.den");
    sim.host.Clear();
    sim.host.ChooseFile(dir / "Probe30000.loc");
    dlg.Click(CMaterial::IDC_FILE_TO_INFILE);
    EXPECT_FALSE(dlg.FileSetComplete());
    sim.host.Clear();
    dlg.Click(CMaterial::IDC_INFILE_TO_PROBE);
    EXPECT_EQ(sim.host.Texts(), Texts{CMaterial::kMsgFileSetIncomplete});
  });
}

TEST_F(MaterialTest, ActiveAndDefaultCalibration) {
  Run165([&](CMaterial& dlg) {
    dlg.ClickRow(CMaterial::IDC_CAL_LIST, 2);
    ASSERT_TRUE(dlg.Click(CMaterial::IDC_SET_ACTIVE));
    auto& list = dlg.List(CMaterial::IDC_CAL_LIST);
    EXPECT_EQ(Column(list, 1)[2], "A");
    EXPECT_EQ(Column(list, 1)[0], "");
    EXPECT_EQ(dlg.Selected(), 2);
    sim.host.AnswerNext(ui::IDCANCEL);
    dlg.Click(CMaterial::IDC_SET_DEFAULT);
    EXPECT_EQ(dlg.GetDlgItemText(CMaterial::IDC_DEFAULT), "0");
    EXPECT_EQ(sim.host.boxes.back().caption, "Information!");
  });
  EXPECT_EQ(ProbeNow().Active, 2);
  sim.host.Clear();
  Run205([&](CMaterialCalibration& dlg) {
    EXPECT_EQ(dlg.Selected(), 2);  // the active one
    dlg.ClickRow(CMaterialCalibration::IDC_CAL_LIST, 5);
    sim.host.AnswerNext(ui::IDOK);
    dlg.Click(CMaterialCalibration::IDC_SET_DEFAULT);
    EXPECT_EQ(dlg.GetDlgItemText(CMaterialCalibration::IDC_DEFAULT), "5");
  });
  EXPECT_EQ(ProbeNow().Default, 5);
}

TEST_F(MaterialTest, SingleCalibrationEditsOnDialog205) {
  Run205([&](CMaterialCalibration& dlg) {
    auto& list = dlg.List(CMaterialCalibration::IDC_CAL_LIST);
    ASSERT_EQ(list.GetItemCount(), 16);
    EXPECT_EQ(dlg.GetDlgItemText(CMaterialCalibration::IDC_NAME), "Standard");  // the active calibration's

    // Calibration 0 is the factory's: every change is refused.
    dlg.ClickRow(CMaterialCalibration::IDC_CAL_LIST, 0);
    for (int id : {+CMaterialCalibration::IDC_SET_NAME, +CMaterialCalibration::IDC_SET_MAT, +CMaterialCalibration::IDC_SET_TEMP,
                   +CMaterialCalibration::IDC_SAVE_MAT, +CMaterialCalibration::IDC_READ_MAT, +CMaterialCalibration::IDC_SAVE_TEMP,
                   +CMaterialCalibration::IDC_READ_TEMP}) {
      sim.host.Clear();
      dlg.Click(id);
      EXPECT_EQ(sim.host.Texts(), Texts{calib::kMsgSelectItem}) << id;
    }

    // A 40-character name goes over as its first 32 bytes.
    dlg.ClickRow(CMaterialCalibration::IDC_CAL_LIST, 7);
    const std::string forty = "Loamy sand from the north field, washed!";
    ASSERT_EQ(forty.size(), 40u);
    dlg.SetText(CMaterialCalibration::IDC_NAME, forty);
    sim.host.Clear();
    dlg.Click(CMaterialCalibration::IDC_SET_NAME);
    EXPECT_EQ(sim.host.Texts(), Texts{CMaterialCalibration::kMsgNameOk});
    EXPECT_EQ(list.GetItemText(7, 3), forty.substr(0, 32));

    // Material and temperature coefficients.
    dlg.SetText(CMaterialCalibration::kMatFields[1], "1.25");
    dlg.SetText(CMaterialCalibration::kTempFields[1], "0.5");
    sim.host.Clear();
    dlg.Click(CMaterialCalibration::IDC_SET_MAT);
    dlg.Click(CMaterialCalibration::IDC_SET_TEMP);
    EXPECT_EQ(sim.host.Texts(), (Texts{CMaterialCalibration::kMsgMatOk, CMaterialCalibration::kMsgTempOk}));

    // "Save" writes the fields to the file only; "Read" fills the fields only.
    dlg.SetText(CMaterialCalibration::kMatFields[1], "3");
    sim.host.ChooseFile(dir / "Mat00000.cal");
    dlg.Click(CMaterialCalibration::IDC_SAVE_MAT);
    EXPECT_EQ(sim.host.fileDialogs.back().fileName, dir.Path().string() + "/Mat00000.cal");
    EXPECT_EQ(dlg.ProbeSet().Cal[7].MatCoeffs[1], 1.25f);
    dlg.SetText(CMaterialCalibration::kMatFields[1], "4");
    sim.host.ChooseFile(dir / "Mat00000.cal");
    dlg.Click(CMaterialCalibration::IDC_READ_MAT);
    EXPECT_EQ(dlg.GetDlgItemText(CMaterialCalibration::kMatFields[1]), "3");
    sim.host.Clear();
    sim.host.CancelFile();
    dlg.Click(CMaterialCalibration::IDC_READ_TEMP);
    EXPECT_EQ(sim.host.Texts().back(), CMatModuleAndFileData::kMsgReadFile);
    EXPECT_EQ(dlg.GetDlgItemText(CMaterialCalibration::kTempFields[1]), "0.5");
  });
  const TCalibrationTable now = ProbeNow();
  std::array<char, 32> expected{};
  std::copy_n("Loamy sand from the north field,", 32, expected.begin());
  EXPECT_EQ(now.Cal[7].Name, expected);
  EXPECT_EQ(now.Cal[7].MatCoeffs[1], 1.25f);
  EXPECT_EQ(now.Cal[7].TempCoeffs[1], 0.5f);
}

}  // namespace
