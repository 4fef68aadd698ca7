// CMatModuleData: the transfers of a probe's calibration table (the sixteen
// material calibrations with the active and the default number) and of its
// single items. CMatModuleAndFileData: the probe set against the file set
// (a .loc file and its coefficient files): the "=?" comparison and the
// coefficient file transfers of the file set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calib/CalibrationTable.h"
#include "kit/QRBBus.h"
#include "ui/Dialog.h"

class CMatModuleData {
 public:
  // Items of calibration k: ProbeCali parameters 5 + 8k .. 12 + 8k.
  static constexpr int kItemsPerCal = 8;
  static uint8_t Para(int cal, int item) { return static_cast<uint8_t>(5 + kItemsPerCal * cal + item); }

  CMatModuleData(CQRBBus& bus, uint32_t serialNo);

  // Every item of calibrations 0..15 in order, then the active and the
  // default number. Stops at the first failing transfer and shows its status
  // once more; 0 then, with the table holding what was read so far.
  // Before calibration k, progress(k) (may be empty); when it returns false
  // the read stops there, quietly (0): nothing was changed on the probe.
  int ReadCalibrationTable(TCalibrationTable& table, const std::function<bool(int)>& progress = {});
  // Every item of calibrations 0..15, each read back and compared. Before
  // calibration k, progress(k) (may be empty). Stops at the first item the
  // probe does not hold; failedCal is then that calibration (-1 on success)
  // and the status is shown.
  int WriteCalibrationTable(const TCalibrationTable& table, int& failedCal,
                            const std::function<void(int)>& progress = {});

  int SetActive(uint8_t cal);
  int SetDefault(uint8_t cal);
  int GetActive(uint8_t& cal);
  int GetDefault(uint8_t& cal);
  // Name, material and temperature coefficients of one calibration, each
  // read back: 1 only when the probe holds what was sent.
  int WriteName(uint8_t cal, const TMatCalibration& record);
  int WriteMatCoeffs(uint8_t cal, const TCoeffsSingle& c);
  int WriteTempCoeffs(uint8_t cal, const TCoeffsSingle& c);

 private:
  CQRBBus& m_Bus;
  uint32_t m_SerialNo;
};

// "Set Active Calib" and "Set Default Calib" of both material dialogs, with
// their messages. The selected calibration must be 0..15 ("#0703"). The
// numbers in the table follow what the probe reports afterwards.
namespace calib {
int SetActiveCalibration(CMatModuleData& data, int selected, TCalibrationTable& table);
int SetDefaultCalibration(CMatModuleData& data, int selected, TCalibrationTable& table);

// The progress window's text while a table is read ("Reading calibration 7 of 16").
constexpr const char* kReadingTableStatus = "Reading calibration";

// Reads the probe's table under a progress window over owner, with Cancel
// (reading changes nothing, so stopping is safe). 1 when read whole; 0 when
// it failed (reported) or was cancelled (cancelled then true, no message).
int ReadTableWithProgress(CMatModuleData& data, TCalibrationTable& table, ui::Dialog* owner, bool& cancelled);

// As ReadTableWithProgress; a cancelled read says so (kMsgReadCancelled) and
// is made again when the user answers Yes. 1 when read whole; 0 when it
// failed (reported) or was cancelled and not read again.
int ReadTableOrSayCancelled(CMatModuleData& data, TCalibrationTable& table, ui::Dialog* owner);

constexpr const char* kMsgSelectItem = "#0703,Please select a item!";
constexpr const char* kMsgSetActive = "#0704,Failed to set active calibration!";
constexpr const char* kMsgSetDefault = "#0706,Failed to set default calibration!";
constexpr const char* kMsgSureDefault = "Are you sure to set new default calibration?\n";
constexpr const char* kMsgReadCancelled =
    "#0711,Reading the probe's calibrations was cancelled: nothing can be written to the probe "
    "until they are read whole.\nRead them again?";
}  // namespace calib

class CMatModuleAndFileData {
 public:
  // Equal within 1e-6, or within 10^n · 1e-6 where n = log10|a| truncated.
  static bool CoeffEqual(float probe, float file);
  // "M"/"m", "T"/"t", "D"/"d": IDs differ / IDs equal and coefficients
  // differ; empty when the calibration is identical. Sets without a file
  // (ID 0 on both sides) are not compared.
  static std::string Compare(const TMatCalibration& probe, const TMatCalibration& file);

  // The coefficient files of every set with an ID, calibration by
  // calibration ("Mat%05u.cal", "Tem%05u.tdc", "Den%05u.den" in folder).
  // Each failure shows "#0702"/"#0705" and is counted; after a calibration at
  // whose end more than two failures are counted the transfer stops. 1 when
  // every file was transferred.
  static int ReadCoeffFiles(const std::string& folder, TCalibrationTable& table, int& failures);
  static int WriteCoeffFiles(const std::string& folder, const TCalibrationTable& table, int& failures);
  // The existing coefficient files whose values differ from the table's, by name.
  static std::vector<std::string> DifferingFiles(const std::string& folder, const TCalibrationTable& table);

  static constexpr int kMaxFailures = 2;
  static constexpr const char* kMsgReadFile = "#0702,Failed to read file!";
  static constexpr const char* kMsgWriteFile = "#0705,Failed to write file!";
};
