// CTDRScanAnalyse: dialog 188 "TDR Scan Analyse", modeless beside the TDR
// scan dialog. Applies the probe's own search for its measuring point
// (gradient, start point, GradHLDist, step down) to every loaded curve,
// lists level and transit time per curve with the spread against the first,
// saves the rows (.ana) and writes the four parameters into the probe.
//
// It reads the TDR scan dialog's curves and their count anew on each
// Calculate and writes their measuring and reflect points; the scan dialog is
// told afterwards so that it draws them again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "probemath/TDRScanCurve.h"
#include "production/TxtTDRAnalyse.h"

class CQRBBus;

class CTDRScanAnalyse : public ui::Dialog {
 public:
  enum { IDD = 188 };
  enum : int {
    IDC_LIST = 1243,
    IDC_CALCULATE = 1246,
    IDC_SAVE = 1248,
    IDC_GRADIENT = 1250,
    IDC_START = 1251,
    IDC_STEP_DOWN = 1252,
    IDC_END = 1253,
    IDC_GRAD_DIST = 1254,
    IDC_WRITE = 1428,
  };

  CTDRScanAnalyse(CQRBBus& bus, uint32_t serialNo, TConfiguration& config);

  // The scan dialog's curves, their count, and what to call after Calculate.
  void SetCurves(TTDRScanCurve* curves, const int* count, std::function<void()> analysed);

  float m_Gradient = 31.0f;
  uint8_t m_StartPoint = 30;
  uint8_t m_GradHLDist = 10;
  uint8_t m_StepDown = 25;
  uint8_t m_EndPoint = tdr::kTopLevel;

  // The result rows in the list, seven texts each.
  const std::vector<CTxtTDRAnalyse::Row>& Rows() const { return rows_; }

  // Probe configuration parameters of the search.
  static constexpr uint8_t kParaGradient = 1, kParaStart = 2, kParaGradDist = 3, kParaStepDown = 5;

  static constexpr const char* kMsgNotFromProbe = "The parameters don't come from the probe!";
  static constexpr const char* kMsgBadParameters = "Please input correct parameters!";
  static constexpr const char* kMsgNoReflectPoint = "Failed to get reflect point!";
  static constexpr const char* kMsgSaveFailed = "Failed to write!";
  static constexpr const char* kMsgNoContact = "Failed to communicate with the probe!";
  static constexpr const char* kMsgWritten = "Succeeded to write the parameters to the probe!";
  static constexpr const char* kMsgNotWritten = "Failed to write the parameters to the probe!";

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnCancel() override { DestroyWindow(); }

 private:
  void OnCalculate();
  void OnSaveToFile();
  void OnWriteToProbe();
  bool ReadParameters(float& gradient, uint8_t& start, uint8_t& dist, uint8_t& stepDown);
  void AddRow(const CTxtTDRAnalyse::Row& row);

  CQRBBus& bus_;
  uint32_t serialNo_;
  TConfiguration& config_;
  TTDRScanCurve* curves_ = nullptr;
  const int* count_ = nullptr;
  std::function<void()> analysed_;
  std::vector<CTxtTDRAnalyse::Row> rows_;
};
