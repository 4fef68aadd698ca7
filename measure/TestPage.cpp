#include "measure/TestPage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/ProgDlg.h"
#include "measure/ResultFiles.h"
#include "kit/Tips.h"
#include "kit/ProbeAccess.h"
#include "kit/ProbeModes.h"

namespace {

// List columns: title and width. EC stands right after TDR here, while the
// lines carry it after WetGravMoist.
struct TColumn {
  const char* title;
  int width;
  int word;  // word of the display line shown in the column
};
constexpr TColumn kColumns[] = {
    {"No.", 30, 0},           {"Time", 55, 1},          {"Date", 70, 2},          {"MesCnt", 50, 3},
    {"CalCnt", 58, 4},        {"ASICCnt", 58, 5},       {"ASICTmp", 58, 6},       {"t", 65, 7},
    {"tp", 65, 8},            {"StdMst", 55, 9},        {"MatMst", 50, 10},       {"TempMst", 60, 11},
    {"Moist", 55, 12},        {"TDR", 45, 13},          {"EC", 45, 19},           {"MeasMatTemp", 58, 14},
    {"CompMatTemp", 58, 15},  {"Density", 58, 16},      {"DryGravMoist", 58, 17}, {"WetGravMoist", 58, 18},
    {"Info2", 58, 20},
};
static_assert(std::size(kColumns) == measline::kWords);

float Poly(float x, const TCoeffsSingle& c) { return CCalculate().EvalPolySingle(x, c); }

// The count of an entered value, truncated toward zero and kept within 32 bits.
int32_t CountOf(float input) {
  if (!(input == input)) return 0;  // not a number
  if (input >= 2147483647.0f) return INT32_MAX;
  if (input <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(input);
}

}  // namespace

void CTestCalculate::Compute(const TCaliRecord& cali, int mode, float input, float asicTemp, float matTemp,
                             TMeasurePara& out) {
  std::memset(&out, 0, sizeof out);
  if (mode == kMeasCount) {
    out.MesCount = CountOf(input);
    out.ASICTemp = asicTemp;
    out.CalCount = static_cast<float>(out.MesCount) / 1.0f;  // count divisor taken as 1
    out.ASICCount = out.CalCount - Poly(asicTemp - 25.0f, cali.AsicCoeffs);
    out.t = cali.tFactor != 0.0f ? (out.ASICCount + cali.tOffset) / cali.tFactor * 1000.0f : 0.0f;
  } else if (mode == kT) {
    out.t = input;
  }
  if (mode == kMeasCount || mode == kT) {
    out.tp = Poly(out.t, cali.BasicCoeffs);
  } else {
    out.tp = input;
  }
  out.StdMst = Poly(out.tp, cali.StdCoeffs);
  out.MatMst = Poly(out.StdMst, cali.MatCoeffs);
  const float dT = matTemp - cali.TempCoeffs[0];
  out.TempMst = (cali.TempCoeffs[2] * dT + 1.0f) * out.MatMst + cali.TempCoeffs[1] * dT;
  out.Moist = Poly(out.TempMst, cali.DenCoeffs);
  out.CompMatTemp = matTemp;
}

CTestPage::CTestPage(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config)
    : ui::PropertyPage(IDD, "Test"), m_Bus(bus), m_SerialNo(serialNo), m_Config(config) {
  using namespace ui::lay;
  SetLayout(Column({
      Report(IDC_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(760, 260).Stretch(1),
      Row({
          Group("Calculate Data",
                {
                    Label("Please select,input:"),
                    RadiosInRow({Radio(IDC_RADIO_MEASCOUNT, "MeasCount"), Radio(IDC_RADIO_T, "t"),
                                 Radio(IDC_RADIO_TP, "tp")}),
                    Row({
                        Column({Label("MeasCount, t or tp"), Edit(IDC_INPUT).Chars(10)}),
                        Column({Label("ASIC Temperature"), Edit(IDC_ASIC_TEMP).Chars(10)}),
                        Column({Label("Material Temperature"), Edit(IDC_MAT_TEMP).Chars(10)}),
                        Column({Label("Dry Density(g/cm3)"), Edit(IDC_DENSITY).Chars(10)}),
                    }),
                    ButtonRow({Button(IDC_CALCULATE, "Calculate")}),
                }),
          Stretch(),
          Column({
              Button(IDC_SINGLE_MEASURE, "Single Measure"),
              Button(IDC_CYCLE_MEASURE, "Cycle Measure"),
              Button(IDC_CLEAR_DATA, "Clear Data"),
              Button(IDC_SAVE, "Save"),
          }),
      }),
  }));
  OnClick(IDC_CYCLE_MEASURE, [this] { OnCycleMeasure(); });
  OnClick(IDC_SINGLE_MEASURE, [this] { OnSingleMeasure(); });
  OnClick(IDC_CLEAR_DATA, [this] { OnClearData(); });
  OnClick(IDC_CALCULATE, [this] { OnCalculate(); });
  OnClick(IDC_SAVE, [this] { OnSave(); });
  for (int radio : {IDC_RADIO_MEASCOUNT, IDC_RADIO_T, IDC_RADIO_TP}) OnClick(radio, [this] { UpdateData(true); });
}

void CTestPage::DoDataExchange(ui::DataExchange& dx) {
  dx.Radio(IDC_RADIO_MEASCOUNT, m_Mode);
  dx.Text(IDC_INPUT, m_Input);
  dx.Text(IDC_ASIC_TEMP, m_AsicTemp);
  dx.Text(IDC_MAT_TEMP, m_MatTemp);
  dx.Text(IDC_DENSITY, m_Density);
}

bool CTestPage::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  // The probe measures on request only in event 0, "Normal Measure", mode A;
  // the modes it had go back when the page closes (OnDestroy).
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  m_HaveFoundModes = kit::ReadProbeModes(probe, m_FoundModes);
  if (!probe.EnterEvent(0)) return true;
  if (!probe.SetMeasureMode(0)) return true;
  ui::ReportList& list = List(IDC_LIST);
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    list.InsertColumn(i, kColumns[i].title, kColumns[i].width);
  list.SetStyle(list.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  return true;
}

void CTestPage::OnDestroy() {
  if (!m_HaveFoundModes) return;
  m_HaveFoundModes = false;
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  kit::TProbeModes now;
  if (kit::ReadProbeModes(probe, now) && now == m_FoundModes) return;
  kit::RestoreProbeModes(probe, m_FoundModes);
}

int CTestPage::MeasureOnce() {
  TMeasurePara record;
  std::memset(&record, 0, sizeof record);

  CProgDlg progress;
  progress.CreateStopCycle(this, 3, 350);
  ui::CurrentHost().PumpEvents();

  if (progress.StopCycleConfirmed()) {
    m_Cycling = false;
    progress.DestroyWindow();
    return 1;
  }
  const int ok = kit::ProbeAccess(m_Bus, m_SerialNo).GetAllMeasData(&record);
  if (!ok || !progress.StopCycleAsked()) {
    progress.DestroyWindow();
    return ok ? AddLine(record) : 0;
  }
  // "Stop Cycle" was pressed during the reading and asked at once. The next
  // reading opens a window of its own, so the answer is taken here, once the
  // reading's line is shown.
  const int added = AddLine(record);
  if (added) {
    RebuildList();
    if (progress.StopCycleConfirmed()) m_Cycling = false;
  }
  progress.DestroyWindow();
  return added;
}

int CTestPage::AddLine(TMeasurePara& record) {
  if (!UpdateData(true)) return 0;
  TMeasLine line;
  if (!measline::MakeLine(record, m_Density, ui::CurrentHost().Now(), line)) {
    ui::MessageBox(kMsgDensityZero);
    return 0;
  }
  m_Lines.Add(line);
  return 1;
}

void CTestPage::SetRow(int row, size_t line) {
  ui::ReportList& list = List(IDC_LIST);
  const auto words = measline::DisplayWords(m_Lines.DisplayLine(line), static_cast<int>(line + 1));
  for (int c = 1; c < static_cast<int>(std::size(kColumns)); ++c) {
    const size_t w = static_cast<size_t>(kColumns[c].word);
    list.SetItemText(row, c, w < words.size() ? words[w] : std::string());
  }
}

void CTestPage::RebuildList() {
  ui::ReportList& list = List(IDC_LIST);
  list.SetRedraw(false);
  // Newest first, numbered from 1 at the top, at most kMaxListRows rows.
  const size_t count = m_Lines.DisplayCount();
  const size_t shown = std::min(count, static_cast<size_t>(kMaxListRows));
  if (m_ListLines != kNoLines && count == m_ListLines + 1 &&
      list.GetItemCount() == static_cast<int>(std::min(m_ListLines, static_cast<size_t>(kMaxListRows)))) {
    // One line more than the list shows (the usual case in a cycle): the
    // older rows keep their words and only move down and get new numbers,
    // so a long cycle does not reformat every shown line each time.
    list.InsertItem(0, "1");
    SetRow(0, count - 1);
    if (list.GetItemCount() > static_cast<int>(shown)) list.DeleteItem(list.GetItemCount() - 1);
    for (int row = 1; row < list.GetItemCount(); ++row) list.SetItemText(row, 0, std::to_string(row + 1));
  } else {
    list.DeleteAllItems();
    for (size_t row = 0; row < shown; ++row) {
      const int r = list.InsertItem(static_cast<int>(row), std::to_string(row + 1));
      SetRow(r, count - 1 - row);
    }
  }
  m_ListLines = count;
  list.SetRedraw(true);
}

void CTestPage::OnSingleMeasure() {
  if (MeasureOnce()) RebuildList();
}

void CTestPage::OnCycleMeasure() {
  m_Lines.ClearDisplay();
  m_ListLines = kNoLines;  // the list still shows the old lines until the first rebuild
  m_Cycling = true;
  for (int i = 0; i < kMaxCycles; ++i) {
    if (!m_Cycling) break;
    if (!MeasureOnce()) break;
    RebuildList();
  }
  m_Cycling = false;
}

void CTestPage::OnClearData() {
  m_Lines.ClearDisplay();
  List(IDC_LIST).DeleteAllItems();
  m_ListLines = 0;
}

void CTestPage::OnCalculate() {
  if (!m_CaliRead) {
    // Only a complete record is used: a failed read is tried again on the
    // next "Calculate", and nothing is calculated from a partial record.
    CTipsScope tips(this);
    TCaliRecord record{};
    kit::ProbeAccess probe(m_Bus, m_SerialNo);
    if (!probe::ReadCalibrationRecord(probe, record)) {
      ui::MessageBox(kMsgCaliFailed);
      return;
    }
    m_CaliRecord = record;
    m_CaliRead = true;
  }
  if (!UpdateData(true)) return;
  m_CaliRecord.CountDivisor = 1;
  TMeasurePara record;
  CTestCalculate::Compute(m_CaliRecord, m_Mode, m_Input, m_AsicTemp, m_MatTemp, record);
  AddLine(record);
  RebuildList();
}

void CTestPage::OnSave() {
  CTxtTestMeasFile file;
  if (!file.SaveLines(m_Config.MeasuringDataFolder, m_SerialNo, m_Lines.DisplayLines())) return;
  if (!file.SaveEnglish(m_Lines.EnglishLines())) return;
  if (file.SaveGerman(m_Lines.GermanLines())) m_SavedLines = m_Lines.CsvCount();
}

std::string CTestPage::UnsavedResults() const {
  // The lines the table holds that no save has taken: lines cleared from
  // the table ("Clear Data", a new cycle) are not counted.
  const size_t sinceSave = m_Lines.CsvCount() - std::min(m_SavedLines, m_Lines.CsvCount());
  const size_t unsaved = std::min(sinceSave, m_Lines.DisplayCount());
  if (unsaved == 0) return {};
  return unsaved == 1 ? std::string("1 measurement line is not saved.")
                      : std::to_string(unsaved) + " measurement lines are not saved.";
}

bool CTestPage::SaveResults() {
  OnSave();
  return UnsavedResults().empty();
}

CTestSheet::CTestSheet(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config)
    : ui::PropertySheet(0, kCaption), m_BalancePage(bus, serialNo, config), m_TestPage(bus, serialNo, config) {
  AddPage(&m_BalancePage);
  AddPage(&m_TestPage);
}

std::string CTestSheet::UnsavedResults() const {
  std::string text;
  const ui::PropertyPage* pages[] = {&m_BalancePage, &m_TestPage};
  for (const ui::PropertyPage* page : pages) {
    if (!page->Initialised()) continue;
    if (const std::string unsaved = page->UnsavedResults(); !unsaved.empty())
      text += (text.empty() ? "" : "\n") + unsaved;
  }
  return text;
}

bool CTestSheet::SaveResults() {
  // Page by page; a save the user breaks off (its file dialog cancelled)
  // ends the saving, and the sheet stays open.
  ui::PropertyPage* pages[] = {&m_BalancePage, &m_TestPage};
  for (ui::PropertyPage* page : pages) {
    if (!page->Initialised() || page->UnsavedResults().empty()) continue;
    if (!page->SaveResults()) return false;
  }
  return true;
}

bool CTestSheet::OnInitDialog() {
  ui::PropertySheet::OnInitDialog();
  ShowDlgItem(ui::ID_APPLY_NOW, false);
  SetDlgItemText(ui::IDCANCEL, "Close");
  return true;
}
