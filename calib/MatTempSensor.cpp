/*
 * Runs the sensor calibration through ProbeAccess. Opening enters the sensor event and reads the
 * coefficients into Now; closing returns the probe to event 0. Measured temperatures go to the
 * point named by m_Point. Calculate fits New through both points, and Set writes New and, once
 * verified, copies it to Now. m_NowRead gates Save, which stores Now, while Read fills only New.
 */
#include "calib/MatTempSensor.h"

#include <cmath>

#include "probemath/Calculate.h"
#include "probemath/MatTemp.h"
#include "kit/ProbeAccess.h"

CMatTempSensor::CMatTempSensor(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config)
    : ui::Dialog(IDD, "Material Temperature Sensor"), m_Bus(bus), m_SerialNo(serialNo), m_Config(config) {
  using namespace ui::lay;
  SetLayout(Column({
      Group("Nelo with Digital Temperature Sensor", {
          Row({
              Column({Label(""), Label("MeasTemp"), Label("RefTemp")}),
              Column({Label("Point1"), Edit(IDC_MEAS_TEMP1).Chars(10), Edit(IDC_REF_TEMP1).Chars(10)}),
              Column({Label("Point2"), Edit(IDC_MEAS_TEMP2).Chars(10), Edit(IDC_REF_TEMP2).Chars(10)}),
          }),
          Row({
              Column({Label(""), Label("Coeff1"), Label("Coeff0")}),
              Column({Label("Now"), Edit(IDC_NOW_COEFF1).Chars(10).Style(ui::style::ReadOnly),
                      Edit(IDC_NOW_COEFF0).Chars(10).Style(ui::style::ReadOnly)}),
              Column({Label("New"), Edit(IDC_NEW_COEFF1).Chars(10), Edit(IDC_NEW_COEFF0).Chars(10)}),
          }),
      }),
      ButtonRow({Button(IDC_GET_MEAS_TEMP, "Get MeasTemp"), Button(IDC_CALCULATE, "Calculate"),
                 Button(IDC_SET, "Set")}),
      ButtonRow({Button(IDC_SAVE, "Save To File"), Button(IDC_READ, "Read From File"),
                 Button(ui::IDCANCEL, "Close")}),
  }));
  // Only focus changes m_Point, so Get MeasTemp fills point 1 until the second edit has had the
  // focus.
  On(IDC_MEAS_TEMP1, ui::Event::SetFocus, [this](const ui::Notification&) { m_Point = 1; });
  On(IDC_MEAS_TEMP2, ui::Event::SetFocus, [this](const ui::Notification&) { m_Point = 2; });
  OnClick(IDC_GET_MEAS_TEMP, [this] { OnGetMeasTemp(); });
  OnClick(IDC_CALCULATE, [this] { OnCalculate(); });
  OnClick(IDC_SET, [this] { OnSet(); });
  OnClick(IDC_SAVE, [this] { OnSave(); });
  OnClick(IDC_READ, [this] { OnRead(); });
}

void CMatTempSensor::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_MEAS_TEMP1, m_MeasTemp1);
  dx.Text(IDC_REF_TEMP1, m_RefTemp1);
  dx.Text(IDC_MEAS_TEMP2, m_MeasTemp2);
  dx.Text(IDC_REF_TEMP2, m_RefTemp2);
  dx.Text(IDC_NOW_COEFF1, m_NowCoeff1);
  dx.Text(IDC_NOW_COEFF0, m_NowCoeff0);
  dx.Text(IDC_NEW_COEFF1, m_NewCoeff1);
  dx.Text(IDC_NEW_COEFF0, m_NewCoeff0);
}

bool CMatTempSensor::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  // If the event cannot be entered or the coefficients cannot be read, the dialog still opens,
  // with Now at 0 and m_NowRead false.
  if (!probe.EnterEvent(kSensorEvent)) return true;
  float c[6] = {};
  if (!probe.GetMatTempSensorCoeff(c)) return true;
  // Of the six coefficients only the first two are used: c[0] is Coeff0 and c[1] is Coeff1.
  m_NowCoeff0 = c[0];
  m_NowCoeff1 = c[1];
  m_NowRead = true;
  UpdateData(false);
  return true;
}

void CMatTempSensor::OnDestroy() {
  // Runs on every close, whether or not OnInitDialog entered the event.
  kit::ProbeAccess(m_Bus, m_SerialNo).ReturnToEventZero();
}

void CMatTempSensor::OnGetMeasTemp() {
  TMeasureData d{};
  if (!kit::ProbeAccess(m_Bus, m_SerialNo).GetMeasureData(&d)) return;
  // Temperatures below zero arrive as the 16-bit pattern of their tenths.
  const float t = calib::DecodeMatTemp(d.MeasMatTemp);
  (m_Point == 2 ? m_MeasTemp2 : m_MeasTemp1) = t;
  UpdateData(false);
}

void CMatTempSensor::OnCalculate() {
  if (!UpdateData(true)) return;
  float slope = 0, intercept = 0;
  // When LineThroughPoints reports failure, the New fields keep their values. Example: (20, 21)
  // and (80, 82) give Coeff1 = 61/60 ≈ 1.0167 and Coeff0 ≈ 0.667.
  if (!CCalculate().LineThroughPoints(m_MeasTemp1, m_RefTemp1, m_MeasTemp2, m_RefTemp2, slope, intercept)) return;
  m_NewCoeff1 = slope;
  m_NewCoeff0 = intercept;
  UpdateData(false);
}

void CMatTempSensor::OnSet() {
  if (!UpdateData(true)) return;
  // A slope of 0 would map every reading onto one temperature.
  if (m_NewCoeff1 == 0.0f || !std::isfinite(m_NewCoeff1) || !std::isfinite(m_NewCoeff0)) {
    ui::MessageBox(kMsgBadNewCoeffs);
    return;
  }
  // Coeff0 goes first, the same order the read at opening uses; the other four slots are written
  // as zero.
  const float c[6] = {m_NewCoeff0, m_NewCoeff1, 0, 0, 0, 0};
  // Written, then read back: the coefficients count only when the probe holds them.
  const kit::ProbeAccess probe(m_Bus, m_SerialNo);
  const kit::TVerifiedWrite written = probe.SetMatTempSensorCoeffVerified(c);
  if (!written.Stored()) {
    probe.ShowDifference("the sensor coefficients", written);
    return;
  }
  // Now changes only after the probe has been seen to hold the new values.
  m_NowCoeff0 = m_NewCoeff0;
  m_NowCoeff1 = m_NewCoeff1;
  m_NowRead = true;
  UpdateData(false);
}

void CMatTempSensor::OnSave() {
  if (!m_NowRead) {
    ui::MessageBox(kMsgNothingToSave);
    return;
  }
  // Saves the probe's values (Now), not the New edits, with the serial number passed along.
  m_File.WriteNamedCoeffFile(m_Config.MatTempSensorFolder, m_SerialNo,
                             {m_NowCoeff0, m_NowCoeff1, 0.0, 0.0, 0.0, 0.0});
}

void CMatTempSensor::OnRead() {
  TCoeffs c{};
  // A cancelled or failed read keeps the new values (the file class has told why).
  if (!m_File.ReadCoeffFile(m_Config.MatTempSensorFolder, c)) return;
  // Only the file's first two coefficients are used, narrowed from double to float.
  m_NewCoeff0 = static_cast<float>(c[0]);
  m_NewCoeff1 = static_cast<float>(c[1]);
  UpdateData(false);
}
