// CBalancingCore: what basic balancing does, behind both of its faces (the
// basic balancing page of the "BasicBalancing&Test" sheet and the dialog
// "Basic Balancing in Mode C"): the reference points and their measured t,
// the fit tp = b0 + b1 · t or the one-point rule, the three coefficient sets
// (calculated, in the .bal file, in the probe) with the flags that say they
// are present, the .bal file transfers and the write of b0..b5 to the probe.
//
// Points are numbered 1..count; point i is row i - 1 of the reference list.
// Each point has the reference tp shown in the list and the tp the fit uses
// (the same on the page; in mode C the value corrected with the probe's
// standard coefficients).
//
// Only points measured since their references were loaded take part in the
// fit: a measured t left over from another reference set, or a point never
// measured (t = 0), would pull the line anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "probemath/Calculate.h"
#include "kit/Configuration.h"
#include "kit/QRBBus.h"
#include "calib/TxtBasicRefFile.h"

namespace ui {
class ReportList;
}

class CBalancingCore {
 public:
  static constexpr int kMaxPoints = CTxtBasicRefFile::kMaxPoints;
  using TValues = CTxtBasicRefFile::TRefValues;

  struct TPoint {
    double tp;        // reference tp shown, ps
    double moisture;  // %
    double weight;    // 0..1
    std::string comment;
    double fitTp;     // reference tp the fit uses, ps
  };

  CBalancingCore(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config);

  // ---- Reference points ----
  // Replaces the points; clears every measured t.
  void LoadPoints(const std::vector<TPoint>& points);
  // "Read Ref": the .trs file chosen in the reference folder. Measured values
  // of earlier points stay in the list but no longer count as measured.
  // "#0603" (box titled "Error") when the file is not read.
  int ReadReferenceFile();
  // A measured t of point i (1..count): stored, marked measured, counted.
  void SetMeasured(int point, double t);
  int Count() const { return m_Count; }
  double RefTp(int point) const { return m_RefTp[Index(point)]; }
  double FitTp(int point) const { return m_FitTp[Index(point)]; }
  void SetFitTp(int point, double tp) { m_FitTp[Index(point)] = tp; }
  double Moisture(int point) const { return m_Moisture[Index(point)]; }
  double Weight(int point) const { return m_Weight[Index(point)]; }
  double MeasuredT(int point) const { return m_MeasT[Index(point)]; }
  bool Measured(int point) const { return m_Measured[Index(point)]; }
  const std::string& Comment(int point) const { return m_Comments[Index(point)]; }
  // Measurements taken over the life of the face.
  int MeasurementCount() const { return m_MeasCount; }
  // The measured points in words for the question before the face closes
  // ("2 measured points are not saved in a coefficient file."); empty when no
  // measurement was taken since the count measurementsAtSave.
  std::string UnsavedPoints(int measurementsAtSave) const;

  // ---- Coefficients ----
  // "Calculate Coeffs": order 1 fits the measured points (weights clamped to
  // 0..1 first); order 0 keeps the probe's b1 and puts the line through the
  // selected point. Messages "#0604" to "#0607". 1 when a calculated set is
  // present afterwards.
  int Calculate(int order, int selectedPoint);
  // "<Calculated> --> <In File>": writes the calculated set to Basic<serial>.bal
  // in the coefficient folder without a dialog; the in-file set is then what
  // the file holds. "#0601" without a calculated set.
  int SaveCalculated();
  // "File --> <In File>": a .bal file chosen in the coefficient folder.
  int ReadFileSet();
  // "<In File> --> Probe": b0..b5 of the in-file set to ProbeCali parameter 1,
  // read back. "#0609" without an in-file set, "#0610" when the probe does not
  // hold what was sent, else "Coefficients have been written to Probe!".
  int WriteFileSetToProbe();
  // ProbeCali parameter 1 into c; "#0611" on failure.
  int ReadProbeBasic(TCoeffs& c);
  // "Save Coeffs in Probe to File": the in-probe set to Basic<serial>.bal,
  // proposed in the save dialog. Refused ("#0615") without an in-probe set.
  int SaveProbeSetToFile();
  // "Edit File": a .bal file of the coefficient folder in the text editor.
  int ViewFile();

  TCoeffs m_Calculated{}, m_InFile{}, m_InProbe{};
  bool m_HaveCalculated = false, m_HaveInFile = false, m_HaveInProbe = false;

  // ---- Lists ----
  // Two rows "b0" and "b1"; columns 1..3 calculated, in file, in probe,
  // empty while a set is absent.
  void FillCoeffList(ui::ReportList& list) const;
  // The row of each point: number, reference tp, moisture (when withMoisture),
  // weight (when withWeight), measured t (empty before the first measurement
  // and for 0), comment. Column 0 stays empty.
  void FillRefList(ui::ReportList& list, bool withMoisture, bool withWeight) const;
  // The coefficient format of the lists (width 12, 5 digits).
  static std::string Format(double value);

  // The port must be open before a measurement: "#0301" when it is not.
  bool PortUsable() const;

  CQRBBus& Bus() { return m_Bus; }
  uint32_t SerialNo() const { return m_SerialNo; }
  const TConfiguration& Config() const { return m_Config; }

  // The formula both faces show.
  static constexpr const char* kFormula = "tp  =  b0  +  b1 * t";

  static constexpr const char* kMsgSaveNothing = "#0601,Before saving, please getting coefficients!";
  static constexpr const char* kMsgRefFile = "#0603,Failed to read file BasicReference.trs!";
  static constexpr const char* kMsgMeasureFirst = "#0604,Before calculating,please do calibration measurement(s)!";
  static constexpr const char* kMsgTwoPoints = "#0605,Make sure to measure two or more points!";
  static constexpr const char* kMsgB1Zero = "#0606,Coefficient b1 cann't be zero!";
  static constexpr const char* kMsgSelectMeasured =
      "#0607,Before calculating, please measure with correct item selection in list!";
  static constexpr const char* kMsgMeasureFailed = "#0608,Failed to get measurement data!";
  static constexpr const char* kMsgNoFileSet = "#0609,Please get file coefficients first!";
  static constexpr const char* kMsgSetBasic = "#0610,Failed to set basic coefficients!";
  static constexpr const char* kMsgGetBasic = "#0611,Failed to get basic coefficients!";
  static constexpr const char* kMsgSetConduct = "#0612,Failed to set conduct coefficients!";
  static constexpr const char* kMsgGetConduct = "#0613,Failed to get conduct coefficients!";
  static constexpr const char* kMsgGetStd = "#0614,Failed to get std coefficients!";
  static constexpr const char* kMsgNoProbeSet = "#0615,Please get probe coefficients first!";
  static constexpr const char* kMsgOnePoint = "Now you only use one reference point to calculate,\nb1 is fixed!";
  static constexpr const char* kMsgWritten = "Coefficients have been written to Probe!";
  static constexpr const char* kMsgPort =
      "#0301,Com port has not been set successfully!\nCheck port's setting or if the port has been opened.\n"
      "Then close and restart the program!";

 private:
  static size_t Index(int point) { return static_cast<size_t>(point < 0 ? 0 : point > kMaxPoints ? 0 : point); }

  CQRBBus& m_Bus;
  uint32_t m_SerialNo;
  const TConfiguration& m_Config;

  int m_Count = 0;
  TValues m_RefTp{}, m_FitTp{}, m_Moisture{}, m_Weight{}, m_MeasT{};
  CTxtBasicRefFile::TRefComments m_Comments;
  std::array<bool, kMaxPoints + 1> m_Measured{};
  int m_MeasCount = 0;
};
