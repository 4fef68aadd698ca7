/*
 * Holds the balancing calibration state of one probe: 1-based arrays of reference points
 * (reference tp, fit tp, moisture, weight, comment), the temperatures measured for them, and three
 * coefficient sets (calculated, in file, in probe), each with a Have flag. LoadPoints or
 * ReadReferenceFile fill the references, and SetMeasured marks points as measured. Calculate needs
 * a measurement and produces a linear set b0, b1. The remaining methods move sets between memory,
 * coefficient files and the probe's calibration parameter 1, returning 0 and usually showing a
 * message on failure.
 */
#include "calib/BalancingCore.h"

#include <algorithm>
#include <cmath>

#include "ui/Host.h"
#include "calib/ProbeWrite.h"
#include "calib/TxtBasicCoeffFile.h"
#include "kit/ProbeAccess.h"
#include "buslink/QRBWire.h"

CBalancingCore::CBalancingCore(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config)
    : m_Bus(bus), m_SerialNo(serialNo), m_Config(config) {}

void CBalancingCore::LoadPoints(const std::vector<TPoint>& points) {
  // Points beyond kMaxPoints are dropped. Every array is cleared first, so places above m_Count
  // hold zeros. m_MeasCount is not reset.
  m_Count = std::min(static_cast<int>(points.size()), kMaxPoints);
  m_RefTp.fill(0);
  m_FitTp.fill(0);
  m_Moisture.fill(0);
  m_Weight.fill(0);
  m_MeasT.fill(0);
  m_Measured.fill(false);
  for (auto& c : m_Comments) c.clear();
  for (int i = 1; i <= m_Count; ++i) {
    const TPoint& p = points[static_cast<size_t>(i - 1)];
    const size_t k = static_cast<size_t>(i);
    m_RefTp[k] = p.tp;
    m_FitTp[k] = p.fitTp;
    m_Moisture[k] = p.moisture;
    m_Weight[k] = p.weight;
    m_Comments[k] = p.comment;
  }
}

int CBalancingCore::ReadReferenceFile() {
  CTxtBasicRefFile file;
  int count = 0;
  TValues tp{}, moisture{}, weight{};
  CTxtBasicRefFile::TRefComments comments;
  // A failed read leaves every array unchanged.
  if (!file.ReadReferenceFile(m_Config.ReferenceFolder, count, tp, moisture, weight, comments)) {
    ui::MessageBox(kMsgRefFile, ui::Buttons::Ok, ui::Icon::Error, "Error");
    return 0;
  }
  m_Count = count;
  m_RefTp = tp;
  // The fit tp starts equal to the reference tp.
  m_FitTp = tp;
  m_Moisture = moisture;
  m_Weight = weight;
  m_Comments = comments;
  // The t measured for the earlier references stays on show but belongs to
  // other media: it no longer counts as measured.
  m_Measured.fill(false);
  return 1;
}

void CBalancingCore::SetMeasured(int point, double t) {
  // A point outside 1..m_Count is ignored. m_MeasCount grows on every call, repeats of the same
  // point included, which makes it a change counter for UnsavedPoints.
  if (point < 1 || point > m_Count) return;
  m_MeasT[Index(point)] = t;
  m_Measured[Index(point)] = true;
  ++m_MeasCount;
}

std::string CBalancingCore::UnsavedPoints(int measurementsAtSave) const {
  // measurementsAtSave is the caller's copy of m_MeasCount at the last save. If they differ and
  // three points are measured, the text reads "3 measured points…".
  if (m_MeasCount == measurementsAtSave) return {};
  int points = 0;
  for (int i = 1; i <= m_Count; ++i) points += m_Measured[Index(i)] ? 1 : 0;
  if (points == 0) return {};
  return points == 1 ? std::string("1 measured point is not saved in a coefficient file.")
                     : std::to_string(points) + " measured points are not saved in a coefficient file.";
}

int CBalancingCore::Calculate(int order, int selectedPoint) {
  if (m_MeasCount == 0) {
    ui::MessageBox(kMsgMeasureFirst);
    return 0;
  }
  m_Calculated = {};
  m_HaveCalculated = false;
  // Weights are clamped in place: 1.5 becomes 1 and −0.2 becomes 0.
  for (int i = 1; i <= m_Count; ++i) m_Weight[Index(i)] = std::clamp(m_Weight[Index(i)], 0.0, 1.0);

  CCalculate calc;
  // Any order of 1 or more fits a straight line, tp = b0 + b1·t, over the measured points packed
  // into places 1..n.
  if (order >= 1) {
    TValues y{}, x{}, w{};
    int n = 0;
    for (int i = 1; i <= m_Count; ++i) {
      if (!m_Measured[Index(i)]) continue;
      ++n;
      y[static_cast<size_t>(n)] = m_FitTp[Index(i)];
      x[static_cast<size_t>(n)] = m_MeasT[Index(i)];
      w[static_cast<size_t>(n)] = m_Weight[Index(i)];
    }
    if (n < 2) {
      ui::MessageBox(kMsgTwoPoints);
      return 0;
    }
    double c[6] = {};
    if (!calc.FitPolynomial(1, static_cast<uint8_t>(n), y.data(), x.data(), w.data(), c)) return 0;
    // A zero or non-finite slope is refused.
    if (c[1] == 0.0 || !std::isfinite(c[0]) || !std::isfinite(c[1])) {
      ui::MessageBox(kMsgB1Zero);
      return 0;
    }
    m_Calculated = {c[0], c[1], 0, 0, 0, 0};
  } else {
    const bool valid = selectedPoint >= 1 && selectedPoint <= m_Count;
    if (!valid || !m_Measured[Index(selectedPoint)] || m_MeasT[Index(selectedPoint)] == 0.0) {
      ui::MessageBox(kMsgSelectMeasured);
      return 0;
    }
    // One point cannot give a slope: the probe's own b1 stays.
    TCoeffs probe = m_InProbe;
    // The cached probe set is used when there is one. A read here does not set m_InProbe.
    if (!m_HaveInProbe && !ReadProbeBasic(probe)) return 0;
    ui::MessageBox(kMsgOnePoint);
    const double b1 = probe[1];
    if (b1 == 0.0 || !std::isfinite(b1)) {
      ui::MessageBox(kMsgB1Zero);
      return 0;
    }
    // With a fit tp of 40, a measured t of 38 and b1 = 1.02, b0 = 40 − 38 × 1.02 = 1.24.
    m_Calculated = {m_FitTp[Index(selectedPoint)] - m_MeasT[Index(selectedPoint)] * b1, b1, 0, 0, 0, 0};
  }
  m_HaveCalculated = true;
  return 1;
}

int CBalancingCore::SaveCalculated() {
  if (!m_HaveCalculated) {
    ui::MessageBox(kMsgSaveNothing);
    return 0;
  }
  CTxtBasicCoeffFile file;
  if (!file.WriteNamedCoeffFile(m_Config.BalancingCoefFolder, m_SerialNo, 0, m_Calculated)) return 0;
  // The in-file set is what the file now holds (its values through single
  // precision), read back from the file just written.
  file.SetAskFlag(0);
  file.SetOpenMode(CTxtFile::modeRead);
  std::vector<std::string> comments;
  TCoeffs held{};
  if (!file.ReadCoeffs(comments, held)) return 0;
  m_InFile = held;
  m_HaveInFile = true;
  return 1;
}

int CBalancingCore::ReadFileSet() {
  CTxtBasicCoeffFile file;
  TCoeffs c{};
  if (!file.ReadCoeffFile(m_Config.BalancingCoefFolder, c)) return 0;
  m_InFile = c;
  m_HaveInFile = true;
  // A set read from a file discards the calculated one.
  m_HaveCalculated = false;
  return 1;
}

int CBalancingCore::WriteFileSetToProbe() {
  if (!m_HaveInFile) {
    ui::MessageBox(kMsgNoFileSet);
    return 0;
  }
  const TCoeffsSingle s = CCalculate().CoeffsToSingle(m_InFile);
  // The set is narrowed and written as sizeof s bytes to probe calibration parameter 1.
  if (!calib::WriteAndVerify(m_Bus, m_SerialNo, calib::ProbeGroup::ProbeCali, 1, sizeof s, s.data())) {
    ui::MessageBox(kMsgSetBasic);
    return 0;
  }
  ui::MessageBox(kMsgWritten);
  return 1;
}

int CBalancingCore::ReadProbeBasic(TCoeffs& c) {
  TCoeffsSingle s{};
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  if (!probe.Read(buslink::kGroupProbeCali, 1, 0, sizeof s, s.data(), kit::Show::Status)) {
    ui::MessageBox(kMsgGetBasic);
    return 0;
  }
  c = CCalculate().CoeffsToDouble(s);
  return 1;
}

int CBalancingCore::SaveProbeSetToFile() {
  if (!m_HaveInProbe) {
    ui::MessageBox(kMsgNoProbeSet);
    return 0;
  }
  CTxtBasicCoeffFile file;
  return file.WriteNamedCoeffFile(m_Config.BalancingCoefFolder, m_SerialNo, 1, m_InProbe);
}

std::string CBalancingCore::Format(double value) { return CCalculate().FormatNumber(value, 12, 5, 0); }

bool CBalancingCore::PortUsable() const {
  if (m_Bus.m_SerialPort.IsOpen()) return true;
  ui::MessageBox(kMsgPort);
  return false;
}
