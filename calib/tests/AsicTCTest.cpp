// Dialog 156 "ASIC Temperature Compensation" on the simulated probe, on the
// port's virtual clock: the opening, runs that finish, are quit, time out,
// fill the table or lose the probe, the span rule, the fit and the
// coefficient sets with their files, the run parameters, and the whole
// compensation over orders 1 to 5 checked by a second run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "calib/AsicTC.h"
#include "sim/Bus.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"

namespace {

using D = CAsicTC;
using Lines = std::vector<std::string>;
using files::testing::ReadFile;
using files::testing::SplitCrLf;
constexpr uint32_t kSerial = 30000;

class AsicTCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    config.AsicTcFolder = dir;
    CTxtFile::SetCurrentFolder(dir);
    // The probe list's table holds the probe.
    t.bus.m_ProbeCount = 1;
    t.bus.m_SysPara[0].SerialNo = kSerial;
  }

  void Run(const std::function<void(D&)>& script) {
    D dlg(t.bus, kSerial, config);
    t.host.ExpectModal(D::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  sim::Probe& Probe() { return t.Probe(); }
  uint8_t Event() { return Probe().Group(sim::kActionPara).Get<uint8_t>(sim::kEventParameter) & 0x0F; }
  uint8_t RunFlag() { return Probe().Group(sim::kActionPara).Get<uint8_t>(4); }
  std::array<float, 6> ProbeCoeffs() {
    std::array<float, 6> c{};
    Probe().Group(sim::kDeviceCali).GetCoeffs(1, c.data());
    return c;
  }
  // Sets the run parameters through the dialog's edits and "Write Paras to Probe".
  void SetParas(D& d, const char* start, const char* heat, const char* end, const char* span) {
    d.SetText(D::IDC_START_TEMP, start);
    d.SetText(D::IDC_HEAT_TEMP, heat);
    d.SetText(D::IDC_END_TEMP, end);
    d.SetText(D::IDC_SPAN_TEMP, span);
    ASSERT_TRUE(d.Click(D::IDC_WRITE_PARAS));
    ASSERT_FALSE(t.host.Texts().empty());
    ASSERT_EQ(t.host.Texts().back(), D::kMsgParasWritten);
    t.host.Clear();
  }
  // The data lines of an .atm file (after the header and the column line).
  Lines LogData(const std::string& path) {
    Lines all = SplitCrLf(ReadFile(path));
    if (all.size() < 8) return {};
    EXPECT_EQ(all[7], "; No   Date   AsicTemp   TDRCount ");
    return Lines(all.begin() + 8, all.end());
  }
  // An .atm file with the points (temperature, counter).
  std::string WriteAtm(const std::string& name, const std::vector<std::pair<double, int32_t>>& points,
                       const std::string& tail = {}) {
    std::string text = "; header\r\n; No   Date   AsicTemp   TDRCount \r\n";
    int no = 1;
    for (const auto& [temp, count] : points) {
      std::string line = CTxtAsicTCMeasFile::FormatLine(no++, "14:05:09-23:04:2021", temp, count);
      line.pop_back();
      text += line + "\r\n";
    }
    text += tail;
    const std::string path = temp.Path().string() + "/" + name;
    files::testing::WriteFile(path, text);
    return path;
  }
  void ReadData(D& d, const std::string& path) {
    t.host.ChooseFile(path);
    ASSERT_TRUE(d.Click(D::IDC_READ_DATA));
  }
  std::string ListText(D& d, int id, int row, int column) { return d.List(id).GetItemText(row, column); }

  kit::testing::SimProbeBus t;
  files::testing::TempDir temp{"kavra-asictc"};
  std::string dir = temp.Path().string();
  TConfiguration config;
};

TEST_F(AsicTCTest, OpeningUnlocksEntersEvent3AndReadsCoefficientsAndRunParameters) {
  Run([&](D& d) {
    EXPECT_TRUE(Probe().Unlocked());
    EXPECT_EQ(Event(), 3);
    auto& coeffs = d.List(D::IDC_COEFFS);
    ASSERT_EQ(coeffs.GetColumnCount(), 5);
    const std::pair<const char*, int> columns[] = {
        {"No.", 0}, {"Coefficients", 80}, {"Calculated", 150}, {"in File", 150}, {"in Probe", 150}};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(coeffs.Columns()[i].title, columns[i].first);
      EXPECT_EQ(coeffs.Columns()[i].width, columns[i].second);
      EXPECT_EQ(coeffs.Columns()[i].align, ui::Align::Right);
    }
    auto& points = d.List(D::IDC_POINTS);
    const std::pair<const char*, int> pointColumns[] = {
        {"Dummy", 0}, {"No", 60}, {"Date", 170}, {"AsicTemp", 140}, {"TDRCount", 140}};
    ASSERT_EQ(points.GetColumnCount(), 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(points.Columns()[i].title, pointColumns[i].first);
      EXPECT_EQ(points.Columns()[i].width, pointColumns[i].second);
    }
    // The factory's coefficients, in the "in Probe" column only.
    const auto a = ProbeCoeffs();
    CCalculate calc;
    ASSERT_EQ(coeffs.GetItemCount(), 6);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(ListText(d, D::IDC_COEFFS, i, 1), "a" + std::to_string(i));
      EXPECT_EQ(ListText(d, D::IDC_COEFFS, i, 2), "");
      EXPECT_EQ(ListText(d, D::IDC_COEFFS, i, 3), "");
      EXPECT_EQ(ListText(d, D::IDC_COEFFS, i, 4), calc.FormatNumber(a[i], 12, 5, 0));
    }
    EXPECT_EQ(d.GetDlgItemText(D::IDC_START_TEMP), "20");
    EXPECT_EQ(d.GetDlgItemText(D::IDC_HEAT_TEMP), "60");
    EXPECT_EQ(d.GetDlgItemText(D::IDC_END_TEMP), "65");
    EXPECT_EQ(d.GetDlgItemText(D::IDC_SPAN_TEMP), "5");
    EXPECT_EQ(d.IsDlgButtonChecked(D::IDC_ORDER1), 1);
    EXPECT_TRUE(d.Ctl(D::IDC_POINTS).Visible());
    EXPECT_FALSE(d.Ctl(D::IDC_CHART).Visible());
  });
  EXPECT_EQ(Event(), 0);
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST_F(AsicTCTest, EmptyProbeTableIsToldAndTheProbeIsNotMovedToEvent3) {
  t.bus.m_ProbeCount = 0;
  Run([&](D&) { EXPECT_EQ(Event(), 0); });
  ASSERT_FALSE(t.host.Texts().empty());
  EXPECT_EQ(t.host.Texts()[0], D::kMsgNoModules);
}

TEST_F(AsicTCTest, FinishedRunLogsEveryPointAsItComesAndLeavesTheProbeInEvent3) {
  Run([&](D& d) {
    ASSERT_TRUE(d.Click(D::IDC_DO_ASIC_TC));
    EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts()[0];
    // The run heated from 20 to 65 degrees; a point per rise of 5.
    const auto& points = d.Points();
    ASSERT_GE(points.size(), 8u);
    ASSERT_LE(points.size(), 10u);
    EXPECT_LT(points.front().temperature, 23.0);
    EXPECT_GT(points.back().temperature, 60.0);
    for (size_t i = 1; i < points.size(); ++i) EXPECT_GE(points[i].temperature - points[i - 1].temperature, 5.0);
    EXPECT_NE(RunFlag(), 1);
    EXPECT_EQ(Event(), 3);
    // The log: exact name, header, column line, a line per point with CR LF.
    const std::string path = dir + "/AsicTCMeas30000-20251212120000.atm";
    EXPECT_EQ(d.LogPath(), path);
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.substr(0, 2 + path.size()), "; " + path);
    const Lines data = LogData(path);
    ASSERT_EQ(data.size(), points.size());
    ASSERT_EQ(d.FileLines().size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(data[i] + "\n", d.FileLines()[i]);
      CTxtAsicTCMeasFile::TMeasLine m;
      ASSERT_TRUE(CTxtAsicTCMeasFile::ParseLine(data[i], m)) << data[i];
      EXPECT_EQ(m.number, static_cast<int>(i + 1));
      EXPECT_EQ(m.date, "12:00:00-12:12:2025");
      EXPECT_NEAR(m.temperature, points[i].temperature, 0.05);
      EXPECT_EQ(static_cast<double>(static_cast<float>(m.counter)), points[i].counter);
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
    // The list: newest first.
    auto& list = d.List(D::IDC_POINTS);
    ASSERT_EQ(list.GetItemCount(), static_cast<int>(points.size()));
    EXPECT_EQ(list.GetItemText(0, 1), std::to_string(points.size()));
    EXPECT_EQ(list.GetItemText(0, 3), CCalculate().FormatNumber(points.back().temperature, 12, 5, 0));
    EXPECT_EQ(list.GetItemText(0, 4), CCalculate().FormatNumber(points.back().counter, 12, 5, 0));
    EXPECT_EQ(list.GetItemText(static_cast<int>(points.size()) - 1, 1), "1");
    // The progress window was open over the dialog with its status.
    ASSERT_FALSE(t.host.modeless.empty());
    EXPECT_EQ(t.host.modeless.back().resourceId, CProgDlg::IDD);
    EXPECT_EQ(t.host.modeless.back().ownerId, D::IDD);
    EXPECT_TRUE(d.IsWindowEnabled());
  });
}

TEST_F(AsicTCTest, RunThatCannotBeLoggedIsNotStarted) {
  // A folder in the place of the log.
  std::filesystem::create_directory(dir + "/AsicTCMeas30000-20251212120000.atm");
  Run([&](D& d) {
    t.sent.clear();
    ASSERT_TRUE(d.Click(D::IDC_DO_ASIC_TC));
    EXPECT_TRUE(t.Requests({21}).empty()) << "the run flag was written";
    EXPECT_NE(RunFlag(), 1);
    EXPECT_TRUE(d.Points().empty());
  });
  ASSERT_FALSE(t.host.Texts().empty());
  EXPECT_EQ(t.host.Texts().back(), CTxtAsicTCMeasFile::kMsgWriteFailed);
}

TEST_F(AsicTCTest, SpanRuleRecordsOnlyRisesOfTheSpan) {
  struct Case {
    const char* span;
    std::vector<float> temps;
    std::vector<float> kept;
  };
  const Case cases[] = {
      {"2", {25.0f, 26.5f, 27.1f, 29.0f}, {25.0f, 27.1f}},
      {"0", {25.0f, 25.0f, 24.9f, 26.0f}, {25.0f, 25.0f, 26.0f}},
      {"1", {30.0f, 29.0f, 28.0f, 31.5f, 31.0f}, {30.0f, 31.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    Run([&](D& d) {
      SetParas(d, "20", "60", "65", c.span);
      Probe().SetAsicTemperatures(c.temps);
      ASSERT_TRUE(d.Click(D::IDC_DO_ASIC_TC));
      std::vector<float> kept;
      for (const auto& p : d.Points()) kept.push_back(static_cast<float>(p.temperature));
      EXPECT_EQ(kept, c.kept);
    });
    EXPECT_TRUE(t.host.Texts().empty());
  }
}

// A run that does not finish by itself: one message, a log with every
// point, the probe no longer heating and still in event 3.
class AsicTCEndingTest : public AsicTCTest {
 protected:
  void RunUntilEnd(const char* heat, const char* span, const std::function<void()>& arrange,
                   const std::string& messageStart, size_t minPoints, size_t maxPoints) {
    Run([&](D& d) {
      SetParas(d, "20", heat, "255", span);
      arrange();
      ASSERT_TRUE(d.Click(D::IDC_DO_ASIC_TC));
      ASSERT_EQ(t.host.Texts().size(), 1u);
      EXPECT_EQ(t.host.Texts()[0].substr(0, messageStart.size()), messageStart) << t.host.Texts()[0];
      EXPECT_GE(d.Points().size(), minPoints);
      EXPECT_LE(d.Points().size(), maxPoints);
      const Lines data = LogData(d.LogPath());
      ASSERT_EQ(data.size(), d.Points().size());
      EXPECT_EQ(data.back() + "\n", d.FileLines().back());
      EXPECT_EQ(RunFlag(), 0);
      EXPECT_EQ(Event(), 3);
      EXPECT_TRUE(d.IsWindowEnabled());
      EXPECT_EQ(t.host.FindOpen(CProgDlg::IDD), nullptr);
    });
  }
};

TEST_F(AsicTCEndingTest, QuitAfterThreePoints) {
  // The progress window is handled once as it opens, then twice a poll
  // (the look at Cancel, the step): Cancel pressed at the third poll's step
  // is seen at the fourth look, after three recorded points.
  RunUntilEnd("60", "1", [&] {
    t.host.CancelAtWait(7);
    t.host.AnswerWhen(D::kMsgSureToQuit, ui::IDYES);
  }, D::kMsgSureToQuit, 3, 3);
}

TEST_F(AsicTCEndingTest, TimeOutAfter600Waits) {
  // A quarter of a degree a second never reaches 255 degrees in 600 waits.
  const uint64_t before = t.bus.m_SerialPort.Clock().NowMs();
  RunUntilEnd("15", "5", [] {}, D::kMsgNotFinished, 20, 40);
  EXPECT_GE(t.bus.m_SerialPort.Clock().NowMs() - before, 600000u);
}

TEST_F(AsicTCEndingTest, TableFullAt200Points) { RunUntilEnd("15", "0", [] {}, D::kMsgTableFull, 200, 200); }

TEST_F(AsicTCEndingTest, ProbeSilentForTenPollsIsToldOnce) {
  // The probe falls silent after the third poll, for ten polls (two frames
  // each: the counter and the run flag).
  RunUntilEnd("60", "1", [&] {
    t.host.AtWait(7, [&] {
      sim::FaultRule r;
      r.kind = sim::FaultKind::kNoReply;
      r.count = 20;
      t.simBus->AddFault(r);
    });
  }, "#2215,Probe 30000 has not answered 10 polls in a row (#0201,No answer)!\nASIC TC has been stopped.", 3, 3);
}

// Which value columns of row a1 show a text: C(alculated), F(ile), P(robe).
std::string Shown(D& d) {
  std::string s;
  if (!d.List(D::IDC_COEFFS).GetItemText(1, 2).empty()) s += "C";
  if (!d.List(D::IDC_COEFFS).GetItemText(1, 3).empty()) s += "F";
  if (!d.List(D::IDC_COEFFS).GetItemText(1, 4).empty()) s += "P";
  return s;
}

TEST_F(AsicTCTest, CalculateFitsTheFirst99PointsAndARefusedFitLeavesNothingToWriteOrDraw) {
  // 99 points on 500 + 2 T, then 21 far off the line.
  std::vector<std::pair<double, int32_t>> points;
  for (int i = 1; i <= 120; ++i) {
    const double temp = 20.0 + 0.5 * i;
    points.emplace_back(temp, i <= 99 ? static_cast<int32_t>(500 + 2 * temp) : 0);
  }
  const std::string many = WriteAtm("many.atm", points);
  const std::string two = WriteAtm("two.atm", {{20.0, 540}, {30.0, 560}});
  Run([&](D& d) {
    ReadData(d, many);
    ASSERT_EQ(d.Points().size(), 120u);
    ASSERT_TRUE(d.Click(D::IDC_CALCULATE));
    ASSERT_TRUE(d.HasCalculated());
    EXPECT_EQ(d.FitCount(), 99);
    EXPECT_NEAR(d.Calculated()[0], 500.0, 1e-6);
    EXPECT_NEAR(d.Calculated()[1], 2.0, 1e-9);
    EXPECT_EQ(d.GetDlgItemText(D::IDC_FIT_RESULT), "Order 1 fit over 99 of 120 points (the first 99)");
    // The list greys the 21 newest points, which the fit did not take.
    auto& list = d.List(D::IDC_POINTS);
    EXPECT_EQ(list.GetItemText(20, 1), "100");
    EXPECT_NE(list.GetItemColor(20), ui::kDefaultRowColor);
    EXPECT_EQ(list.GetItemText(21, 1), "99");
    EXPECT_EQ(list.GetItemColor(21), ui::kDefaultRowColor);
    EXPECT_EQ(Shown(d), "CP");
    // Order 1 through exactly two points is the line through both.
    ReadData(d, two);
    ASSERT_TRUE(d.Click(D::IDC_CALCULATE));
    EXPECT_DOUBLE_EQ(d.Calculated()[0], 500.0);
    EXPECT_DOUBLE_EQ(d.Calculated()[1], 2.0);
    EXPECT_EQ(d.GetDlgItemText(D::IDC_FIT_RESULT), "Order 1 fit over 2 of 2 points");
    EXPECT_TRUE(t.host.Texts().empty());
    // Order 3 over two points is refused: no set, nothing written or drawn.
    ASSERT_TRUE(d.Click(D::IDC_ORDER3));
    EXPECT_EQ(d.Order(), 3);
    ASSERT_TRUE(d.Click(D::IDC_CALCULATE));
    EXPECT_FALSE(d.HasCalculated());
    EXPECT_EQ(d.GetDlgItemText(D::IDC_FIT_RESULT), "");
    EXPECT_EQ(ListText(d, D::IDC_COEFFS, 1, 2), "");
    ASSERT_TRUE(d.Click(D::IDC_WRITE_FILE));
    ASSERT_TRUE(d.Click(D::IDC_GRAPH));
    EXPECT_EQ(d.IsDlgButtonChecked(D::IDC_GRAPH), 0);
    EXPECT_TRUE(d.Ctl(D::IDC_POINTS).Visible());
    EXPECT_FALSE(d.Ctl(D::IDC_CHART).Visible());
    ASSERT_TRUE(d.Click(D::IDC_WRITE_PROBE));
    EXPECT_TRUE(t.host.fileDialogs.size() == 2u);  // the two data files only
  });
  const Lines expected = {CCalculate::kMsgSingularFit, D::kMsgNotCalculated, D::kMsgNotCalculated,
                          D::kMsgNoFileCoeffs};
  EXPECT_EQ(t.host.Texts(), expected);
  EXPECT_FALSE(std::filesystem::exists(dir + "/AsicTC30000.atc"));
}

TEST_F(AsicTCTest, CalculateWithoutPointsIsTold) {
  Run([&](D& d) {
    ASSERT_TRUE(d.Click(D::IDC_CALCULATE));
    EXPECT_FALSE(d.HasCalculated());
  });
  EXPECT_EQ(t.host.Texts(), Lines{D::kMsgNoPoints});
}

TEST_F(AsicTCTest, CoefficientSetsGoToFileAndProbeAndTheColumnsFollow) {
  // y = 1000 + 3 T + 0.02 T^2 exactly.
  const std::string atm = WriteAtm("fit.atm", {{10, 1032}, {20, 1068}, {30, 1108}, {40, 1152}, {50, 1200}});
  const std::string atc = dir + "/AsicTC30000.atc";
  Run([&](D& d) {
    ReadData(d, atm);
    ASSERT_TRUE(d.Click(D::IDC_ORDER2));
    ASSERT_TRUE(d.Click(D::IDC_CALCULATE));
    ASSERT_TRUE(d.HasCalculated());
    EXPECT_NEAR(d.Calculated()[0], 1000.0, 1e-6);
    EXPECT_EQ(Shown(d), "CP");
    // The chart shows the fit in the list's place.
    ASSERT_TRUE(d.Click(D::IDC_GRAPH));
    EXPECT_FALSE(d.Ctl(D::IDC_POINTS).Visible());
    EXPECT_TRUE(d.Ctl(D::IDC_CHART).Visible());
    EXPECT_FALSE(d.Chart().Picture().Empty());
    ASSERT_TRUE(d.Click(D::IDC_GRAPH));
    EXPECT_TRUE(d.Ctl(D::IDC_POINTS).Visible());
    EXPECT_FALSE(d.Ctl(D::IDC_CHART).Visible());

    t.host.ChooseFile(atc);
    ASSERT_TRUE(d.Click(D::IDC_WRITE_FILE));
    ASSERT_FALSE(t.host.fileDialogs.empty());
    EXPECT_FALSE(t.host.fileDialogs.back().open);
    EXPECT_NE(t.host.fileDialogs.back().fileName.find("AsicTC30000.atc"), std::string::npos);
    EXPECT_EQ(Shown(d), "CFP");
    const Lines body = SplitCrLf(ReadFile(atc));
    ASSERT_EQ(body.size(), 13u);
    EXPECT_EQ(Lines(body.begin() + 7, body.end()),
              (Lines{"a0= 0.000000e+00", "a1= 3.000000e+00", "a2= 2.000000e-02", "a3= 0.000000e+00",
                     "a4= 0.000000e+00", "a5= 0.000000e+00"}));
    ASSERT_TRUE(d.Click(D::IDC_WRITE_PROBE));
    EXPECT_EQ(ProbeCoeffs(), (std::array<float, 6>{0.0f, 3.0f, 0.02f, 0, 0, 0}));
    EXPECT_EQ(d.InProbe(), d.InFile());
    EXPECT_EQ(Shown(d), "CFP");

    // Another file read back and written from the "Read TC File" group.
    std::string text = ReadFile(atc);
    text.replace(text.find("a1= 3.000000e+00"), 16, "a1= 4.000000e+00");
    files::testing::WriteFile(atc, text);
    t.host.ChooseFile(atc);
    ASSERT_TRUE(d.Click(D::IDC_READ_COEFFS));
    EXPECT_EQ(d.InFile()[1], 4.0);
    EXPECT_EQ(Shown(d), "FP");
    EXPECT_EQ(ListText(d, D::IDC_COEFFS, 1, 4), "3.0");
    ASSERT_TRUE(d.Click(D::IDC_WRITE_PROBE_FROM_FILE));
    EXPECT_EQ(ProbeCoeffs()[1], 4.0f);
    EXPECT_EQ(Shown(d), "FP");
    EXPECT_EQ(ListText(d, D::IDC_COEFFS, 1, 4), "4.0");

    // A cancelled read keeps the set in file; Edit File opens the chosen file.
    t.host.CancelFile();
    ASSERT_TRUE(d.Click(D::IDC_READ_COEFFS));
    EXPECT_EQ(d.InFile()[1], 4.0);
    t.host.ChooseFile(atc);
    ASSERT_TRUE(d.Click(D::IDC_EDIT_FILE));
    EXPECT_EQ(t.host.editedFiles, Lines{atc});
  });
  ASSERT_FALSE(t.host.Texts().empty());
  EXPECT_EQ(t.host.Texts().back(), D::kMsgReadFile);
}

TEST_F(AsicTCTest, ProbeWriteFailureKeepsTheProbeSet) {
  const std::string atm = WriteAtm("fit.atm", {{10, 1032}, {20, 1068}, {30, 1108}});
  Run([&](D& d) {
    ReadData(d, atm);
    ASSERT_TRUE(d.Click(D::IDC_CALCULATE));
    t.host.ChooseFile(dir + "/AsicTC30000.atc");
    ASSERT_TRUE(d.Click(D::IDC_WRITE_FILE));
    const TCoeffs before = d.InProbe();
    sim::FaultRule r;
    r.kind = sim::FaultKind::kNoReply;
    t.simBus->AddFault(r);
    ASSERT_TRUE(d.Click(D::IDC_WRITE_PROBE));
    t.simBus->ClearFaults();
    EXPECT_EQ(d.InProbe(), before);
  });
  ASSERT_FALSE(t.host.Texts().empty());
  EXPECT_EQ(t.host.Texts().back(), D::kMsgWriteModule);
}

// A write the probe acknowledges but stores otherwise (the simulator's store
// fault) fails with what differs, never as written: the coefficients in the
// probe's column stay as they were, the run parameters are not said written.
TEST_F(AsicTCTest, WritesTheProbeStoresOtherwiseFailWithWhatDiffers) {
  const std::string atm = WriteAtm("fit.atm", {{10, 1032}, {20, 1068}, {30, 1108}});
  struct Case {
    const char* fault;
    const char* what;     // the start of the box that names the difference
    const char* failure;  // the dialog's own box after it
  } cases[] = {
      {"store:cmd=15,count=1,alter=bit", "the ASIC TC coefficients", D::kMsgWriteModule},
      {"store:cmd=15,count=1,alter=last", "the ASIC TC coefficients", D::kMsgWriteModule},
      {"store:cmd=15,count=1,alter=block", "the ASIC TC coefficients", D::kMsgWriteModule},
      {"store:cmd=15,count=1,alter=block", "the run parameter Start Temp", D::kMsgWriteParas},
      {"store:cmd=15,skip=2,count=1,alter=bit", "the run parameter End Temp", D::kMsgWriteParas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.what);
    t.simBus->ClearFaults();
    t.host.Clear();
    const bool coeffs = std::string(c.what) == "the ASIC TC coefficients";
    Run([&](D& d) {
      if (coeffs) {
        ReadData(d, atm);
        ASSERT_TRUE(d.Click(D::IDC_CALCULATE));
        t.host.ChooseFile(dir + "/AsicTC30000.atc");
        ASSERT_TRUE(d.Click(D::IDC_WRITE_FILE));
      } else {
        d.SetText(D::IDC_START_TEMP, "-10");
        d.SetText(D::IDC_HEAT_TEMP, "60");
        d.SetText(D::IDC_END_TEMP, "65");
        d.SetText(D::IDC_SPAN_TEMP, "5");
      }
      const TCoeffs before = d.InProbe();
      sim::FaultRule rule;
      std::string error;
      ASSERT_TRUE(sim::ParseFault(c.fault, rule, error)) << error;
      t.simBus->AddFault(rule);
      t.host.Clear();
      ASSERT_TRUE(d.Click(coeffs ? D::IDC_WRITE_PROBE : D::IDC_WRITE_PARAS));
      if (coeffs) {
        EXPECT_EQ(d.InProbe(), before);
        TCoeffsSingle sent = CCalculate().CoeffsToSingle(d.InFile());
        EXPECT_NE(ProbeCoeffs(), sent) << "the fault did act";
      }
      const auto& texts = t.host.Texts();
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0].rfind(std::string("The probe 30000 acknowledged ") + c.what +
                                   " but holds other values: byte ",
                               0),
                0u)
          << texts[0];
      EXPECT_EQ(texts[1], c.failure);
    });
  }
}

TEST_F(AsicTCTest, ReadDataSkipsBrokenLinesAndACancelledReadKeepsThePoints) {
  const std::string atm = WriteAtm("cut.atm", {{25.04, 100}, {27.16, 110}, {29.0, 120}}, "4   14:05:09-23:04:2021   31.");
  Run([&](D& d) {
    ReadData(d, atm);
    ASSERT_EQ(d.Points().size(), 3u);
    EXPECT_EQ(d.Points()[0].temperature, static_cast<double>(25.0f));
    EXPECT_EQ(d.Points()[1].temperature, static_cast<double>(27.2f));
    EXPECT_EQ(d.Points()[2].counter, 120.0);
    EXPECT_EQ(d.List(D::IDC_POINTS).GetItemCount(), 3);
    EXPECT_EQ(t.host.Texts(), Lines{"#2216,1 data line(s) of the file could not be read and were skipped!"});
    t.host.Clear();
    t.host.CancelFile();
    ASSERT_TRUE(d.Click(D::IDC_READ_DATA));
    EXPECT_EQ(d.Points().size(), 3u);
    EXPECT_EQ(d.List(D::IDC_POINTS).GetItemCount(), 3);
    ASSERT_FALSE(t.host.Texts().empty());
    EXPECT_EQ(t.host.Texts().back(), CTxtAsicTCMeasFile::kMsgReadFailed);
  });
}

TEST_F(AsicTCTest, StartTempTravelsAsOneSignedByte) {
  Run([&](D& d) {
    SetParas(d, "-10", "60", "65", "5");
    EXPECT_EQ(Probe().Group(sim::kDeviceCali).Get<uint8_t>(2), 0xF6);
    d.SetText(D::IDC_START_TEMP, "0");
    ASSERT_TRUE(d.Click(D::IDC_READ_PARAS));
    EXPECT_EQ(d.GetDlgItemText(D::IDC_START_TEMP), "-10");
    // 300 does not fit: refused before anything is written.
    d.SetText(D::IDC_START_TEMP, "300");
    ASSERT_TRUE(d.Click(D::IDC_WRITE_PARAS));
    EXPECT_EQ(Probe().Group(sim::kDeviceCali).Get<uint8_t>(2), 0xF6);
    ASSERT_EQ(t.host.Texts().size(), 1u);
    EXPECT_EQ(t.host.Texts()[0], ui::ddx::IntegerRange(-128, 127));
    t.host.Clear();
    // A failed read leaves the fields as they are.
    sim::FaultRule r;
    r.kind = sim::FaultKind::kNoReply;
    r.count = 1;
    t.simBus->AddFault(r);
    d.SetText(D::IDC_START_TEMP, "7");
    d.UpdateData(true);
    ASSERT_TRUE(d.Click(D::IDC_READ_PARAS));
    EXPECT_EQ(d.m_StartTemp, 7);
    ASSERT_FALSE(t.host.Texts().empty());
    EXPECT_EQ(t.host.Texts().back(), D::kMsgReadParas);
  });
}

// The whole compensation: a true drift of each order in the probe, a run,
// the fit of that order written to file and probe, and a second run whose
// compensated counter stays flat within the noise.
TEST(AsicTCEndToEnd, CompensationOfEachOrderFlattensTheCounter) {
  setenv("TZ", "UTC", 1);
  tzset();
  // The drift: 3.5 counts a degree and a term of the order worth 60 counts
  // at 65 degrees (per CalCount; the raw counter is 16 times that).
  for (int order = 1; order <= 5; ++order) {
    SCOPED_TRACE(order);
    kit::testing::SimProbeBus t;
    t.bus.m_ProbeCount = 1;
    t.bus.m_SysPara[0].SerialNo = kSerial;
    files::testing::TempDir temp{"kavra-asictc-e2e"};
    TConfiguration config;
    config.AsicTcFolder = temp.Path().string();
    CTxtFile::SetCurrentFolder(config.AsicTcFolder);
    std::array<double, 6> drift{};
    drift[1] = 3.5;
    drift[order] += 60.0 / std::pow(40.0, order);
    t.Probe().SetAsicDrift(drift);
    D dlg(t.bus, kSerial, config);
    t.host.ExpectModal(D::IDD, [&](ui::Dialog&) {
      dlg.SetText(D::IDC_SPAN_TEMP, "1");
      ASSERT_TRUE(dlg.Click(D::IDC_WRITE_PARAS));
      t.host.Clear();
      ASSERT_TRUE(dlg.Click(D::IDC_DO_ASIC_TC));
      ASSERT_GT(dlg.Points().size(), 30u);
      const int orderIds[] = {D::IDC_ORDER1, D::IDC_ORDER2, D::IDC_ORDER3, D::IDC_ORDER4, D::IDC_ORDER5};
      ASSERT_TRUE(dlg.Click(orderIds[order - 1]));
      ASSERT_TRUE(dlg.Click(D::IDC_CALCULATE));
      ASSERT_TRUE(dlg.HasCalculated());
      t.host.ChooseFile(config.AsicTcFolder + "/AsicTC30000.atc");
      ASSERT_TRUE(dlg.Click(D::IDC_WRITE_FILE));
      ASSERT_TRUE(dlg.Click(D::IDC_WRITE_PROBE));
      ASSERT_TRUE(dlg.HasInProbe());
      EXPECT_EQ(dlg.InProbe(), dlg.InFile());

      // The second run, watched over the bus.
      CSerialPort* port = &t.bus.m_SerialPort;
      CNeloProtocol& p = t.bus.m_Protocol;
      uint8_t rx = 0, st = 0, flag = 1;
      const uint8_t one = 1;
      ASSERT_TRUE(p.SetActionPara(port, kSerial, 4, 0, rx, st, 1, &one));
      std::vector<float> compensated;
      std::vector<int32_t> raw;
      while (flag == 1 && raw.size() < 300) {
        port->Delay(1000);
        int32_t count = 0;
        float asicCount = 0;
        ASSERT_TRUE(p.GetMeasurePara(port, kSerial, 1, 0, rx, st, 4, &count));
        ASSERT_TRUE(p.GetMeasurePara(port, kSerial, 3, 0, rx, st, 4, &asicCount));
        ASSERT_TRUE(p.GetActionPara(port, kSerial, 4, 0, rx, st, 1, &flag));
        raw.push_back(count);
        compensated.push_back(asicCount);
      }
      ASSERT_GT(raw.size(), 30u);
      const auto [rlo, rhi] = std::minmax_element(raw.begin(), raw.end());
      const auto [clo, chi] = std::minmax_element(compensated.begin(), compensated.end());
      // The counter's noise is 12.8 counts: the compensated counter stays
      // within 100 while the raw one drifts by more than 3000.
      EXPECT_GT(*rhi - *rlo, 3000);
      EXPECT_LT(*chi - *clo, 100.0f) << *clo << " .. " << *chi;
    });
    dlg.DoModal();
    EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts()[0];
  }
}

}  // namespace
