// The six tests of measuring mode C, one a averaging mode: CTestCA (mode 0,
// dialog 189), CTestCK (1, 197), CTestCS (2, 207), CTestCF (3, 199), CTestCC
// (4, 201) and CTestCH (5, 206). Each puts the probe into mode C with its
// averaging mode, then reads the probe's current results again and again,
// lists them or charts moisture and conductivity (CS: moisture and TDR level)
// over time, logs every line as it comes, and saves, reads back and prints a
// run.
//
// One implementation, CCyclicTest, holds the flows; a table row
// (TCyclicMember) holds what tells the members apart: numbers, caption,
// delays, attempts, log rule, control numbers and result file. The six
// classes only pass their row.
//
// A reading is kept once, as its values (TCyclicLine); its three spellings
// (display, English CSV, German CSV) are formatted when needed. Sample times
// come from the port's clock, so a test on the virtual line runs an hour in
// moments.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "chart/GraphCtl.h"
#include "kit/ProbeModes.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "measure/ResultFiles.h"

// What one member of the six differs in.
struct TCyclicMember {
  const char* name;             // "CA" ... "CH"
  int dialogId;
  const char* caption;
  int averageMode;              // averaging mode number of the probe
  uint32_t preReadDelayMs;      // wait before each reading
  int attempts;                 // tries of one reading in "List" mode
  bool moveProgressUp;          // progress window moved up by 350 pixels
  bool logInGraph;              // "Graph" mode writes the log too
  bool successive;              // CS: five successive samples instead of the statistics block
  bool listAdvancesWindow;      // "List" mode moves the chart's time window on
  int32_t defaultMaxGraphTime;  // seconds (CS: milliseconds)
  // Controls: list; max graph time, interval; List, Graph; Measure, Save, Read, Print.
  int listId, maxTimeId, intervalId, listRadioId, graphRadioId, measureId, saveId, readId, printId;
  // The member's result file class.
  std::unique_ptr<CTxtCyclicResultFile> (*makeFile)();
};

namespace cyclic {

extern const TCyclicMember kCA, kCK, kCS, kCF, kCC, kCH;

inline constexpr int kChartId = 1990;              // the chart over the list
inline constexpr int kStatisLength = 58;           // statistics block
inline constexpr int kSampleLength = 12;           // successive sample (item 250)
inline constexpr int kSuccessiveSamples = 5;       // CS: samples of one reading
inline constexpr int kMaxIterations = 31536000;    // one a second for a year
inline constexpr int kListRows = 30;               // rows shown while a run goes on
inline constexpr uint32_t kRetryWaitMs = 1000;
inline constexpr int kReadStepMs = 275;            // CS: time step of a read file
inline constexpr int kProgressLift = 350;

inline constexpr const char* kMsgSureToStop = CProgDlg::kMsgSureToStop;
inline constexpr const char* kMeasuringStatus = CProgDlg::kMeasuringStatus;

}  // namespace cyclic

// One reading as values. Statistics: MoistAve, MatTemp, EC, TDRAve, tpAve,
// Moist1..4, TDR1..4 in v[0..12] and the count difference; successive
// sample: moisture and TDR value in v[0], v[1].
struct TCyclicLine {
  std::time_t when;
  float v[13];
  uint16_t deltaCount;
};

enum class CyclicSpelling { Display, English, German };

namespace cyclic {
// The line's text in one spelling with its running number, ending in "\n".
std::string Format(const TCyclicLine& line, bool successive, CyclicSpelling spelling, int no);
}  // namespace cyclic

class CCyclicTest : public ui::Dialog {
 public:
  CCyclicTest(const TCyclicMember& member, CQRBBus& bus, uint32_t serialNo, const TConfiguration& config);
  ~CCyclicTest() override;

  const TCyclicMember& Member() const { return m_Member; }

  // Dialog values (exchanged with the controls).
  int m_DisplayMode = 0;       // 0 "List", 1 "Graph"
  int32_t m_MaxGraphTime = 0;  // width of the chart's time window
  int32_t m_Interval = 0;      // pause after each reading, seconds

  // State, for the view and tests.
  bool Opened() const { return m_Opened; }
  bool Running() const { return m_Running; }
  int SampleCount() const { return static_cast<int>(m_Time.size()); }
  int WindowStart() const { return m_WindowStart; }
  int64_t WindowLeft() const { return m_WindowLeft; }
  int64_t WindowRight() const { return m_WindowRight; }
  const std::vector<int64_t>& SampleTimes() const { return m_Time; }
  const std::vector<float>& FirstCurve() const { return m_First; }
  const std::vector<float>& SecondCurve() const { return m_Second; }
  int MoistMin() const { return m_MoistMin; }
  int MoistMax() const { return m_MoistMax; }
  int SecondMax() const { return m_SecondMax; }
  // Display lines of the current run; English and German lines since the
  // dialog opened.
  std::vector<std::string> DisplayLines() const;
  std::vector<std::string> EnglishLines() const;
  std::vector<std::string> GermanLines() const;
  const std::string& LogPath() const;
  CGraphCtl& Chart() { return m_Chart; }

  void OnMeasure();
  void OnSave();
  void OnRead();
  void OnPrint();

  // A run whose lines went into no log (a "Graph" run of a member that logs
  // only lists, or a log that failed) and that was not saved since.
  std::string UnsavedResults() const override;

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void ApplyDisplayMode();
  void OnMaxGraphTimeChanged();
  // One reading under the progress window; 1 also after a confirmed stop.
  int TakeReading();
  void AddLine(const TCyclicLine& line);
  void RefillList();
  // Moves the time window on after the newest sample; true when a new
  // window began.
  bool AdvanceWindow();
  void DrawWindow(bool withNewest);
  void Log(bool newFile);
  void CloseProgress();
  // During a run only the chart (its readout) and the max graph time take
  // input; idle, the controls are as the display mode sets them.
  void EnableForRun(bool running);
  std::string Folder() const;
  int SecondKind() const { return m_Member.successive ? 1 : 2; }
  int TimeUnit() const { return m_Member.successive ? 1 : 0; }

  const TCyclicMember& m_Member;
  CQRBBus& m_Bus;
  uint32_t m_SerialNo;
  const TConfiguration& m_Config;
  CGraphCtl m_Chart;
  std::unique_ptr<CTxtCyclicResultFile> m_File;
  std::unique_ptr<CProgDlg> m_Progress;

  bool m_Opened = false;
  bool m_Running = false;
  bool m_ReadingValid = false;
  bool m_LogFailed = false;  // this run's log could not be written (told once)
  bool m_RunUnsaved = false; // the last run is in no log and was not saved
  bool m_HaveFoundModes = false;
  kit::TProbeModes m_FoundModes;  // the probe's modes when the dialog opened
  uint8_t m_RxStat = 0, m_ProbeStat = 0;  // of the last failed reading

  int m_MoistMax = 0, m_MoistMin = 0, m_SecondMin = 0, m_SecondMax = 0;

  std::vector<TCyclicLine> m_Lines;  // every line since the dialog opened
  size_t m_RunStart = 0;             // first line of the current run
  bool m_HaveTimeBase = false;
  uint64_t m_TimeBase = 0;           // port clock at the run's first line, ms

  std::vector<int64_t> m_Time;       // chart samples of the run (or of a read file)
  std::vector<float> m_First, m_Second;
  int m_WindowStart = 0;
  int64_t m_WindowLeft = 0, m_WindowRight = 0;
};

class CTestCA : public CCyclicTest {
 public:
  CTestCA(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config) : CCyclicTest(cyclic::kCA, bus, serialNo, config) {}
};
class CTestCK : public CCyclicTest {
 public:
  CTestCK(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config) : CCyclicTest(cyclic::kCK, bus, serialNo, config) {}
};
class CTestCS : public CCyclicTest {
 public:
  CTestCS(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config) : CCyclicTest(cyclic::kCS, bus, serialNo, config) {}
};
class CTestCF : public CCyclicTest {
 public:
  CTestCF(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config) : CCyclicTest(cyclic::kCF, bus, serialNo, config) {}
};
class CTestCC : public CCyclicTest {
 public:
  CTestCC(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config) : CCyclicTest(cyclic::kCC, bus, serialNo, config) {}
};
class CTestCH : public CCyclicTest {
 public:
  CTestCH(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config) : CCyclicTest(cyclic::kCH, bus, serialNo, config) {}
};
