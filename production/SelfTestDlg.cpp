/*
 * Dialog that runs self-tests on one probe. OnInitDialog creates the result columns and calls
 * Open, which unlocks the probe, enters the self-test event and reads the power voltage. inEvent4_
 * records that the event was entered: OnTest writes nothing without it, and OnDestroy uses it to
 * decide whether to warn. Picking a test fills its three parameters from the shared test table.
 * "Test" writes the request, judges the outcome, reads the voltage again and appends a row through
 * AddResult.
 */
#include "production/SelfTestDlg.h"

#include <cstdio>
#include <string>

#include "kit/Operations.h"
#include "kit/ProbeAccess.h"
#include "kit/QRBBus.h"
#include "buslink/QRBWire.h"

namespace {

constexpr uint8_t kSelfTestEvent = buslink::kEventSelfTest;
constexpr const auto& kTests = buslink::kSelfTests;
constexpr int kTestCount = buslink::kSelfTestCount;

// "150 <the probe's text for 150>", or the receive status text when the probe
// did not answer properly.
std::string StatusText(kit::ProbeAccess& probe, uint8_t rxStat, uint8_t addrBLStat) {
  // The address status comes first, with its number in front of the probe's text; a nonzero
  // receive status comes second; "no answer" is used only when both are 0.
  if (addrBLStat != 0) return std::to_string(addrBLStat) + " " + probe.StatusText(rxStat, addrBLStat);
  if (rxStat != 0) return probe.StatusText(rxStat, addrBLStat);
  return "no answer";
}

}  // namespace

CSelfTestDlg::CSelfTestDlg(CQRBBus& bus, uint32_t serialNo)
    : ui::Dialog(IDD, "Self Test"), bus_(bus), serialNo_(serialNo) {
  using namespace ui::lay;
  std::vector<std::string> names;
  // The drop list follows the table order, so a combo index is also a table index; OnSelectTest,
  // OnTest and AddResult rely on this.
  for (const auto& t : kTests) names.emplace_back(t.text);
  SetLayout(Column({
      Field("Which Test", DropList(IDC_WHICH_TEST).Items(names)),
      Field("Para1", Edit(IDC_PARA1).Chars(4)),
      Field("Para2", Edit(IDC_PARA2).Chars(4)),
      Field("Para3", Edit(IDC_PARA3).Chars(4)),
      ButtonRow({Button(IDC_TEST, "Test")}),
      Group("Power Voltage", {Edit(IDC_POWER_VOLTAGE).Chars(10), Button(IDC_READ, "Read")}),
      Report(IDC_RESULTS).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(480, 140),
      Static(ui::IDC_STATIC,
             "PASS only means the probe took the test without an error or warning status;\n"
             "watch the probe or read its power voltage to judge the electronics."),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  On(IDC_WHICH_TEST, ui::Event::SelChange, [this](const ui::Notification&) { OnSelectTest(); });
  OnClick(IDC_TEST, [this] { OnTest(); });
  OnClick(IDC_READ, [this] { OnRead(); });
}

void CSelfTestDlg::DoDataExchange(ui::DataExchange& dx) {
  dx.ComboIndex(IDC_WHICH_TEST, m_TestNo);
  dx.Text(IDC_PARA1, m_Para1);
  dx.Text(IDC_PARA2, m_Para2);
  dx.Text(IDC_PARA3, m_Para3);
  dx.Text(IDC_POWER_VOLTAGE, m_PowerVoltage);
}

bool CSelfTestDlg::OnInitDialog() {
  auto& list = List(IDC_RESULTS);
  list.InsertColumn(kResultTest, "Test", 130);
  list.InsertColumn(kResultBytes, "Bytes", 90);
  list.InsertColumn(kResultVerdict, "Result", 170);
  list.InsertColumn(kResultVoltage, "Voltage", 70, ui::Align::Right);
  // Open returns true even when only the voltage read failed, so the Test button stays usable in
  // that case.
  const bool ok = Open();
  // A test is started only in an entered self-test event.
  Ctl(IDC_TEST).Enable(ok);
  return ui::Dialog::OnInitDialog();
}

bool CSelfTestDlg::Open() {
  // On failure inEvent4_ stays false and the Test button stays disabled.
  if (!unlock_.Unlock(bus_, serialNo_)) return false;  // BusLink has shown why
  if (!kit::ProbeAccess(bus_, serialNo_).EnterEvent(kSelfTestEvent)) {
    ui::MessageBox("#3301,Failed to set the event!");
    return false;
  }
  // Set only after the probe accepted the switch to the event.
  inEvent4_ = true;
  float volts = 0;
  if (!CSelfTest::ReadPowerVoltage(bus_, serialNo_, volts)) {
    ui::MessageBox("#3401,Failed to get the power voltage!");
    return true;  // still in event 4: tests may run, the voltage can be read again
  }
  m_PowerVoltage = volts;
  return true;
}

void CSelfTestDlg::OnDestroy() {
  // Every way out returns the probe to normal measuring, also after a failed
  // opening; a failed return is tried once more before it is reported.
  if (kit::ProbeAccess(bus_, serialNo_).ReturnToEventZero()) {
    inEvent4_ = false;
    return;
  }
  ui::MessageBox("#3301,Failed to set the event!");
  // The warning that the probe is stuck in event 4 appears only when the event was actually
  // entered.
  if (inEvent4_)
    ui::MessageBox("Probe " + std::to_string(serialNo_) +
                   " is still in event 4 (Self Test): switch it to event 0 before measuring with it.");
}

void CSelfTestDlg::OnSelectTest() {
  // Reads the controls first so that the new combo index reaches m_TestNo. An index outside the
  // table leaves the parameters as they were typed.
  if (!UpdateData(true)) return;
  if (m_TestNo >= 0 && m_TestNo < kTestCount) {
    m_Para1 = kTests[m_TestNo].para1;
    m_Para2 = kTests[m_TestNo].para2;
    m_Para3 = kTests[m_TestNo].para3;
  }
  UpdateData(false);
}

void CSelfTestDlg::OnTest() {
  // Outside the event, or when a field does not validate, the click does nothing.
  if (!inEvent4_ || !UpdateData(true)) return;
  // The combo index is the test number; index 1 with parameters 63, 0, 0 goes out as "01 3F 00
  // 00".
  selfTest_.m_Request = {static_cast<uint8_t>(m_TestNo), m_Para1, m_Para2, m_Para3};
  uint8_t rxStat = 0, addrBLStat = 0;
  std::string verdict;
  // This access is used only for status text and for showing the status. The write opens an access
  // of its own.
  kit::ProbeAccess probe(bus_, serialNo_);
  if (!selfTest_.Write(bus_, serialNo_, rxStat, addrBLStat)) {
    ui::MessageBox("#3302,Failed to set Self Test");
    verdict = "FAIL " + StatusText(probe, rxStat, addrBLStat);
  } else if (addrBLStat != 0) {
    // Taken with a warning: BusLink counts it a success, the test does not.
    probe.ShowStatus(0, addrBLStat);
    // A write that succeeded with a nonzero address status is still recorded as FAIL; PASS needs
    // both success and a zero status.
    verdict = "FAIL " + StatusText(probe, rxStat, addrBLStat);
  } else {
    verdict = "PASS";
  }
  float volts = 0;
  // The voltage is read after every test whatever the verdict. A failed read is silent here and
  // the row shows "not read".
  const bool voltageRead = CSelfTest::ReadPowerVoltage(bus_, serialNo_, volts);
  if (voltageRead) {
    m_PowerVoltage = volts;
    UpdateData(false);
  }
  AddResult(verdict, voltageRead, volts);
}

void CSelfTestDlg::OnRead() {
  float volts = 0;
  if (!CSelfTest::ReadPowerVoltage(bus_, serialNo_, volts)) {
    ui::MessageBox("#3401,Failed to get the power voltage!");
    return;
  }
  // Reads the controls first so that the parameters typed in them survive the UpdateData(false)
  // that shows the new voltage.
  UpdateData(true);
  m_PowerVoltage = volts;
  UpdateData(false);
}

void CSelfTestDlg::AddResult(const std::string& verdict, bool voltageRead, float volts) {
  auto& list = List(IDC_RESULTS);
  // The row is labelled with the table text, or with the bare index when it falls outside the
  // table.
  const int row = list.InsertItem(list.GetItemCount(), m_TestNo >= 0 && m_TestNo < kTestCount
                                                           ? kTests[m_TestNo].text
                                                           : std::to_string(m_TestNo));
  char v[32] = "not read";
  // Two decimals: 3.3 shows as "3.30 V".
  if (voltageRead) std::snprintf(v, sizeof v, "%.2f V", static_cast<double>(volts));
  list.SetItemText(row, kResultBytes, selfTest_.BytesText());
  list.SetItemText(row, kResultVerdict, verdict);
  list.SetItemText(row, kResultVoltage, v);
}

namespace production {

}  // namespace production
