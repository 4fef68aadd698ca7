// CSDI12Test: dialog 212 "SDI-12 Test". Measures every probe of the probe
// table over SDI-12, once ("Single Measure") or in cycles until "Stop Cycle"
// ("Measure": aM! probe by probe; "Concurrent Meas": aC! to all, then their
// data), lists the results and logs them; "Save" writes the text rows and the
// English and German CSV rows.
//
// A run keeps one cycle log (named when the run starts) and rewrites it after
// every cycle with every row of the run, those of the cycle that was stopped
// too. After a run the list shows the newest 1000 rows; during it the newest 30.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/ProgDlg.h"
#include "ui/Dialog.h"
#include "sdi12/SDI12Link.h"
#include "sdi12/TxtSDI12TestFile.h"

class CQRBBus;

struct TConfiguration;

class CSDI12Test : public ui::Dialog {
 public:
  enum {
    IDD = 212,
    IDC_LIST = 1363,
    IDC_SINGLE = 1364,
    IDC_MEASURE = 1365,
    IDC_CONCURRENT = 1060,
    IDC_SAVE = 1366,
    IDC_COMPARE_GROUP = 1339,
    IDC_START_COMPARE = 1340,
  };
  static constexpr size_t kRowsDuringRun = 30;
  static constexpr size_t kRowsAfterRun = 1000;
  static constexpr int kMaxCycles = 50000;
  static constexpr const char* kMsgSureToStop = CProgDlg::kMsgSureToStop;
  static constexpr const char* kMeasuringStatus = CProgDlg::kMeasuringStatus;

  CSDI12Test(CQRBBus& bus, TConfiguration& config);

  const std::vector<std::string>& TextRows() const { return rows_; }
  const std::vector<std::string>& EnglishRows() const { return english_; }
  const std::vector<std::string>& GermanRows() const { return german_; }
  bool Running() const { return running_; }
  // Where the last run logged its rows (empty before a run).
  const std::string& LogPath() const { return logPath_; }

  // Empties the list and shows the newest `limit` text rows, newest first.
  void ShowRows(size_t limit);
  // Appends the three forms of one result at the local time `when`.
  void AppendRows(std::time_t when, char address, uint32_t serialNo, float moist, float temp, float ec);

 protected:
  bool OnInitDialog() override;

 private:
  enum class Outcome { Failed, Done, Stopped };
  void OnSingle();
  void OnRun(bool concurrent);
  void OnSave();
  Outcome SequentialCycle();
  Outcome ConcurrentCycle();
  void OpenProgress(CProgDlg& progress);
  bool StopAsked(CProgDlg& progress);
  // Appends probe i's result, moves the bar and looks at "Stop Cycle".
  Outcome Record(CProgDlg& progress, int i, float m, float t, float ec);
  void WriteLog();

  CQRBBus& bus_;
  TConfiguration& config_;
  CSDI12Link link_;
  std::vector<std::string> rows_;
  std::vector<std::string> english_;
  std::vector<std::string> german_;
  bool running_ = false;
  CTxtSDI12TestFile log_;
  std::string logPath_;
};
