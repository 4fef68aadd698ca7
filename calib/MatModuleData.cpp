/*
 * Moves a probe's calibration table between the probe and the coefficient files. Items maps a
 * record onto its eight probe parameters, which CMatModuleData reads and writes one by one.
 * CMatModuleAndFileData works on the file side: IdOf and SetOf pick one of the three sets,
 * ReadSet, WriteSet and FileName route it to its text file class, and CoeffEqual is the tolerance
 * used by Compare and DifferingFiles. The calib functions wrap a table read in a progress window,
 * and they set the active or default number and read it back.
 */
#include "calib/MatModuleData.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "ui/Host.h"
#include "buslink/QRBWire.h"
#include "calib/ProbeWrite.h"
#include "kit/ProbeAccess.h"
#include "kit/ProgDlg.h"
#include "calib/TxtDenCoeffFile.h"
#include "calib/TxtMatCoeffFile.h"
#include "calib/TxtTemCoeffFile.h"

namespace {

// The eight items of a calibration record, in the probe's order.
struct TItem {
  void* data;
  uint16_t length;
};
// These are pointers into c itself, so a read fills the record in place. The lengths are the
// probe's byte counts: 2 per ID, 32 for the name and 24 per coefficient set.
std::array<TItem, CMatModuleData::kItemsPerCal> Items(TMatCalibration& c) {
  return {{{&c.CalID, 2},
           {c.Name.data(), 32},
           {&c.MatID, 2},
           {c.MatCoeffs.data(), 24},
           {&c.TempID, 2},
           {c.TempCoeffs.data(), 24},
           {&c.DenID, 2},
           {c.DenCoeffs.data(), 24}}};
}

// The three coefficient sets of a calibration: the ID and the values.
enum Kind { kMat, kTem, kDen };
uint16_t IdOf(const TMatCalibration& c, Kind k) { return k == kMat ? c.MatID : k == kTem ? c.TempID : c.DenID; }
TCoeffsSingle& SetOf(TMatCalibration& c, Kind k) {
  return k == kMat ? c.MatCoeffs : k == kTem ? c.TempCoeffs : c.DenCoeffs;
}
const TCoeffsSingle& SetOf(const TMatCalibration& c, Kind k) {
  return k == kMat ? c.MatCoeffs : k == kTem ? c.TempCoeffs : c.DenCoeffs;
}

int ReadSet(Kind k, const std::string& folder, uint16_t id, TCoeffsSingle& c) {
  switch (k) {
    case kMat: return CTxtMatCoeffFile().ReadNumberedFile(folder, id, c);
    case kTem: return CTxtTemCoeffFile().ReadNumberedFile(folder, id, c);
    default: return CTxtDenCoeffFile().ReadNumberedFile(folder, id, c);
  }
}
int WriteSet(Kind k, const std::string& folder, uint16_t id, const TCoeffsSingle& c) {
  switch (k) {
    case kMat: return CTxtMatCoeffFile().WriteNumberedFile(folder, id, c);
    case kTem: return CTxtTemCoeffFile().WriteNumberedFile(folder, id, c);
    default: return CTxtDenCoeffFile().WriteNumberedFile(folder, id, c);
  }
}
// Joins the kind's prefix, the five-digit ID and the extension; material ID 42 gives
// "Mat00042.cal" by the header's pattern.
std::string FileName(Kind k, uint16_t id) {
  const TCoeffFileKind& kind =
      k == kMat ? CTxtMatCoeffFile::kKind : k == kTem ? CTxtTemCoeffFile::kKind : CTxtDenCoeffFile::kKind;
  return kind.prefix + CTxtFile::FiveDigits(id) + kind.extension;
}

}  // namespace

CMatModuleData::CMatModuleData(CQRBBus& bus, uint32_t serialNo) : m_Bus(bus), m_SerialNo(serialNo) {}

int CMatModuleData::ReadCalibrationTable(TCalibrationTable& table, const std::function<bool(int)>& progress) {
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  for (int k = 0; k < TCalibrationTable::kCount; ++k) {
    // A false answer returns 0 without a message, leaving the table with calibrations 0..k-1. A
    // failed transfer below shows its status.
    if (progress && !progress(k)) return 0;
    auto items = Items(table.Cal[static_cast<size_t>(k)]);
    for (int i = 0; i < kItemsPerCal; ++i) {
      // Para(k, i) numbers the item: the name of calibration 2 (i = 1) is parameter 5 + 16 + 1 =
      // 22.
      if (!probe.Read(buslink::kGroupProbeCali, Para(k, i), 0, items[static_cast<size_t>(i)].length,
                      items[static_cast<size_t>(i)].data, kit::Show::Status)) {
        // BusLink has reported the failed read; the table's own report of
        // the two status bytes follows it.
        probe.ShowLastStatus();
        return 0;
      }
    }
  }
  if (!probe.GetActCalItem(&table.Active)) return 0;
  return probe.GetDefaultCalItem(&table.Default) != 0;
}

int CMatModuleData::WriteCalibrationTable(const TCalibrationTable& table, int& failedCal,
                                          const std::function<void(int)>& progress) {
  failedCal = -1;
  for (int k = 0; k < TCalibrationTable::kCount; ++k) {
    if (progress) progress(k);
    // Items needs a modifiable record to hand out its pointers, so a copy is written and the
    // caller's table stays untouched.
    TMatCalibration record = table.Cal[static_cast<size_t>(k)];
    auto items = Items(record);
    for (int i = 0; i < kItemsPerCal; ++i) {
      uint8_t rx = 0, st = 0;
      if (!calib::WriteAndVerify(m_Bus, m_SerialNo, calib::ProbeGroup::ProbeCali, Para(k, i),
                                 items[static_cast<size_t>(i)].length, items[static_cast<size_t>(i)].data, rx, st)) {
        failedCal = k;
        if (rx != 0 || st != 0) kit::ProbeAccess(m_Bus, m_SerialNo).ShowStatus(rx, st);
        return 0;
      }
    }
  }
  return 1;
}

int calib::ReadTableWithProgress(CMatModuleData& data, TCalibrationTable& table, ui::Dialog* owner, bool& cancelled) {
  CStepProgress progress(owner, kReadingTableStatus, true);
  // Step's answer is handed back, so it decides whether the read goes on to calibration k.
  const int ok = data.ReadCalibrationTable(table, [&](int k) { return progress.Step(k, TCalibrationTable::kCount); });
  cancelled = progress.Cancelled();
  return ok;
}

int calib::ReadTableOrSayCancelled(CMatModuleData& data, TCalibrationTable& table, ui::Dialog* owner) {
  for (;;) {  // once more for each Yes of the user
    bool cancelled = false;
    // The table is cleared before every attempt, so no calibration from a stopped earlier read
    // survives into a later one.
    table = TCalibrationTable{};
    if (ReadTableWithProgress(data, table, owner, cancelled)) return 1;
    // A failure that was not a cancel ends at once with 0. A cancel loops only while the user
    // answers Yes.
    if (!cancelled || !ui::AskYesNoDefaultNo(kMsgReadCancelled)) return 0;
  }
}

int CMatModuleData::SetActive(uint8_t cal) {
  return kit::ProbeAccess(m_Bus, m_SerialNo).SetActCalItem(cal);
}
int CMatModuleData::SetDefault(uint8_t cal) {
  return kit::ProbeAccess(m_Bus, m_SerialNo).SetDefaultCalItem(cal);
}
int CMatModuleData::GetActive(uint8_t& cal) {
  return kit::ProbeAccess(m_Bus, m_SerialNo).GetActCalItem(&cal);
}
int CMatModuleData::GetDefault(uint8_t& cal) {
  return kit::ProbeAccess(m_Bus, m_SerialNo).GetDefaultCalItem(&cal);
}

int CMatModuleData::WriteName(uint8_t cal, const TMatCalibration& record) {
  // The name field holds zeros after its text; 32 bytes of text have no end
  // mark, so the session is given them all.
  char name[TMatCalibration::kNameBytes + 1] = {};
  // The buffer is one byte longer and zeroed, so it stays terminated even when all 32 name bytes
  // are text.
  std::memcpy(name, record.Name.data(), record.Name.size());
  return kit::ProbeAccess(m_Bus, m_SerialNo).SetCalNameVerified(cal, name).Stored();
}

namespace {

// Coefficients the probe acknowledged but holds otherwise are shown with the
// first byte that differs (a failed transfer has been shown by BusLink).
int Shown(const kit::ProbeAccess& probe, const kit::TVerifiedWrite& written, const char* what, uint8_t cal) {
  probe.ShowDifference(std::string("the ") + what + " coefficients of calibration " + std::to_string(cal), written);
  return written.Stored();
}

}  // namespace

int CMatModuleData::WriteMatCoeffs(uint8_t cal, const TCoeffsSingle& c) {
  const kit::ProbeAccess probe(m_Bus, m_SerialNo);
  return Shown(probe, probe.SetMatCoeffsVerified(cal, c.data()), "material", cal);
}

int CMatModuleData::WriteTempCoeffs(uint8_t cal, const TCoeffsSingle& c) {
  const kit::ProbeAccess probe(m_Bus, m_SerialNo);
  return Shown(probe, probe.SetTempCoeffsVerified(cal, c.data()), "temperature", cal);
}

// Example: a = 1234.5 and b ≈ 1234.5005 differ by about 0.0005, which is more than 1e-6.
// log10(1234.5) = 3.09 truncates to n = 3, so the tolerance is 0.001 and the two count as equal.
// For |a| below 10, n is at most 0, so only the absolute test matters.
bool CMatModuleAndFileData::CoeffEqual(float probe, float file) {
  const double a = probe, b = file;
  const double diff = std::fabs(a - b);
  if (diff <= 1e-6) return true;
  // A zero probe value has no logarithm, so once it fails the absolute test it counts as
  // different.
  if (a == 0.0) return false;
  const int n = static_cast<int>(std::log10(std::fabs(a)));  // truncated toward zero
  return diff <= std::pow(10.0, n) * 1e-6;
}

std::string CMatModuleAndFileData::Compare(const TMatCalibration& probe, const TMatCalibration& file) {
  std::string text;
  // Indexed by Kind: column 0 marks differing IDs and column 1 differing coefficients. Example:
  // material IDs 3 and 4, plus equal temperature IDs with one coefficient off, give "Mt".
  const char letters[3][2] = {{'M', 'm'}, {'T', 't'}, {'D', 'd'}};
  for (Kind k : {kMat, kTem, kDen}) {
    if (IdOf(probe, k) != IdOf(file, k)) {
      text += letters[k][0];
      continue;
    }
    // A set without a file (ID 0 on both sides) has nothing to differ from.
    if (IdOf(probe, k) == 0) continue;
    const TCoeffsSingle& a = SetOf(probe, k);
    const TCoeffsSingle& b = SetOf(file, k);
    for (size_t i = 0; i < a.size(); ++i)
      if (!CoeffEqual(a[i], b[i])) {
        text += letters[k][1];
        break;
      }
  }
  return text;
}

int CMatModuleAndFileData::ReadCoeffFiles(const std::string& folder, TCalibrationTable& table, int& failures) {
  failures = 0;
  for (auto& cal : table.Cal) {
    for (Kind k : {kMat, kTem, kDen}) {
      const uint16_t id = IdOf(cal, k);
      if (id == 0) continue;
      if (!ReadSet(k, folder, id, SetOf(cal, k))) {
        ui::MessageBox(kMsgReadFile);
        ++failures;
      }
    }
    // Failures are checked only at the end of each calibration. Two in one calibration and one in
    // the next make 3, and the transfer stops there with 0.
    if (failures > kMaxFailures) return 0;
  }
  return failures == 0;
}

int CMatModuleAndFileData::WriteCoeffFiles(const std::string& folder, const TCalibrationTable& table, int& failures) {
  failures = 0;
  for (const auto& cal : table.Cal) {
    for (Kind k : {kMat, kTem, kDen}) {
      const uint16_t id = IdOf(cal, k);
      if (id == 0) continue;
      if (!WriteSet(k, folder, id, SetOf(cal, k))) {
        ui::MessageBox(kMsgWriteFile);
        ++failures;
      }
    }
    if (failures > kMaxFailures) return 0;
  }
  return failures == 0;
}

std::vector<std::string> CMatModuleAndFileData::DifferingFiles(const std::string& folder,
                                                                const TCalibrationTable& table) {
  std::vector<std::string> names;
  // A coefficient file named by several calibrations is checked only once, against the values of
  // the first calibration that names it.
  std::set<std::string> seen;
  for (const auto& cal : table.Cal) {
    for (Kind k : {kMat, kTem, kDen}) {
      const uint16_t id = IdOf(cal, k);
      if (id == 0) continue;
      const std::string name = FileName(k, id);
      if (seen.count(name)) continue;
      seen.insert(name);
      const std::string path = CTxtFile::Trim(folder) + CTxtFile::kSeparator + name;
      std::error_code ec;
      // A file that does not exist, or whose existence cannot be determined, is not listed; a file
      // that exists but cannot be read is listed.
      if (!std::filesystem::exists(CTxtFile::Resolve(path), ec)) continue;
      TCoeffsSingle old{};
      bool same = ReadSet(k, folder, id, old) != 0;
      const TCoeffsSingle& now = SetOf(cal, k);
      for (size_t i = 0; same && i < now.size(); ++i) same = CoeffEqual(now[i], old[i]);
      if (!same) names.push_back(name);
    }
  }
  return names;
}

namespace calib {

int SetActiveCalibration(CMatModuleData& data, int selected, TCalibrationTable& table) {
  if (selected < 0 || selected >= TCalibrationTable::kCount) {
    ui::MessageBox(kMsgSelectItem);
    return 0;
  }
  if (!data.SetActive(static_cast<uint8_t>(selected))) {
    ui::MessageBox(kMsgSetActive);
    return 0;
  }
  // This starts from the table's number, so after a failed read-back that number is what gets
  // compared with the selection.
  uint8_t active = table.Active;
  if (!data.GetActive(active) || active != selected) {
    ui::MessageBox(kMsgSetActive);
    // A reported number outside 0..15 is not taken into the table.
    if (active < TCalibrationTable::kCount) table.Active = active;
    return 0;
  }
  table.Active = active;
  return 1;
}

int SetDefaultCalibration(CMatModuleData& data, int selected, TCalibrationTable& table) {
  if (selected < 0 || selected >= TCalibrationTable::kCount) {
    ui::MessageBox(kMsgSelectItem);
    return 0;
  }
  ui::MessageBoxRequest ask;
  ask.text = kMsgSureDefault;
  ask.caption = "Information!";
  ask.buttons = ui::Buttons::OkCancel;
  ask.icon = ui::Icon::Question;
  // Only OK counts as sure. Cancel writes nothing, but the probe's default is still read back
  // below and 0 is returned without a message.
  const bool sure = ui::CurrentHost().MessageBox(ask) == ui::IDOK;
  if (sure && !data.SetDefault(static_cast<uint8_t>(selected))) {
    ui::MessageBox(kMsgSetDefault);
    return 0;
  }
  uint8_t def = table.Default;
  // The reported number is stored whenever the read succeeds, even after a cancel. A failed read
  // keeps the table's number, and that number is then compared.
  if (data.GetDefault(def)) table.Default = def;
  if (sure && def != selected) {
    ui::MessageBox(kMsgSetDefault);
    return 0;
  }
  return sure ? 1 : 0;
}

}  // namespace calib
