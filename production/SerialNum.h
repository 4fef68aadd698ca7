// CSerialNum: dialog 160 "Serial Number", the serial number database. It
// hands out the serial number of a new probe: it keeps one record per issued
// number in "SerialNum.dat", writes the number into the probe, and after each
// save writes the export "SerialNum.txt", the summary "ModuleSum.txt" and
// four backup copies, all in the serial number folder.
//
// The dialog works on the database through ISNDatabase (SNDatabase.h): the
// serial number folder by default, or the store the program's settings name
// (SetSNDatabaseOpener). The database is edited by one station at a time. The
// dialog takes the permit of the database (in a folder, CSNPermit: the byte
// of "SerialNum.pmt" under an exclusive lock naming this program) while it
// opens, before it loads the database, and holds it until ReleasePermit or
// its end. A dialog that could
// not take the permit, or that could not read an existing database or
// module type file, shows an empty database and enables nothing that writes;
// only missing files start an empty database that can be saved.
//
// Before a number is written into a probe it is noted durably
// (ISNDatabase::Note); the note is settled once the database holding the
// number is saved. A note left from an earlier run is reported when the dialog opens,
// and the next number proposed lies above it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/Configuration.h"
#include "kit/Operations.h"
#include "ui/Dialog.h"
#include "production/ModuleTypDlg.h"
#include "buslink/Protocol.h"
#include "production/SNData.h"
#include "production/SNDatabase.h"

class CQRBBus;

// The record attached to each row of the dialog's list, its sort key.
struct CSerialNumListInfo {
  int m_RowNo = 0;
  uint32_t m_SerialNo = 0;
  std::string m_ModuleType;
  uint8_t m_ModuleCode = 0;
  std::string m_HWVersion, m_FWVersion, m_Date, m_Time, m_Tester, m_User;
};

class CSerialNum : public ui::Dialog {
 public:
  enum { IDD = 160 };
  enum : int {
    IDC_LIST = 1552,
    IDC_SERIAL_NO = 1553,
    IDC_HW = 1554,
    IDC_FW = 1555,
    IDC_DATE = 1556,
    IDC_TIME = 1557,
    IDC_TESTER = 1558,
    IDC_USER = 1559,
    IDC_MODULE_CODE = 1563,
    IDC_MODULE_TYPE = 1586,
    IDC_ADD = 1550,
    IDC_WATCH_TXT = 1551,
    IDC_MODULE_TYPE_DLG = 1584,
    IDC_DELETE = 1587,
    IDC_CHANGE = 1588,
    IDC_SAVE = 1589,
    IDC_SERVICE = 1590,
    IDC_RESERVE = 1756,
  };
  // List columns.
  enum : int { colNo, colSerialNo, colModulTyp, colModulCode, colHW, colFW, colDate, colTime, colTester, colUser };

  static constexpr uint32_t kFirstSerialNo = 1000;
  // A probe's number lies in 24 bits, and 16777215 addresses all probes.
  static constexpr uint32_t kMaxProbeSerialNo = buslink::kAllProbes - 1;
  static constexpr const char* kWatchFilter = "Serial Number Files(*.txt)|*.txt|All(*.*)|*.*||";

  static constexpr const char* kMsgDuplicate = "#1501,There has been this serial number!";
  static constexpr const char* kMsgReserve = "#1502,Please click Reserve Serial Number to reserve!";
  static constexpr const char* kMsgPermitWrite1 = "#1503,Failed to write the permit file!";
  static constexpr const char* kMsgNoPermit = "#1507,The serial number file doesn't permit to be read!";
  static constexpr const char* kMsgPermitWrite2 = "#1508,Failed to write the permit file!";
  static constexpr const char* kMsgWrongPassword = "#1509,Wrong password!";
  static constexpr const char* kMsgChooseItem = "#1510,Please choose an item in the list!";

  // lastWritten: the number the probe carries (0 for a new probe);
  // selectedRow: the probe table entry of that probe, which prefills the new
  // record and takes the new number.
  CSerialNum(CQRBBus& bus, uint32_t lastWritten, const TConfiguration& config, int selectedRow = 0);
  // The same on a given database (tests, and stores other than the
  // configuration's folder).
  CSerialNum(CQRBBus& bus, uint32_t lastWritten, const TConfiguration& config, int selectedRow,
             std::unique_ptr<ISNDatabase> database);
  ~CSerialNum() override;

  // The edit values of the current record.
  uint32_t m_SerialNo = 0;
  std::string m_ModuleType;
  uint8_t m_ModuleCode = 0;
  std::string m_HWVersion, m_FWVersion, m_Date, m_Time, m_Tester, m_User;

  // Where the service password is kept (files::CheckServicePassword).
  std::string m_PasswordFile;

  // Gives back the permit if this dialog took it; true when it held none or
  // the byte 1 has been written.
  bool ReleasePermit();
  bool HoldsPermit() const { return m_Db->Held(); }
  ISNDatabase& Database() { return *m_Db; }
  // Whether anything that writes is enabled (permit held, files readable).
  bool Writable() const { return m_Writable; }
  bool ServiceMode() const { return m_bService; }
  int SelectedPosition() const { return m_Selected; }
  uint32_t LastWritten() const { return m_LastWritten; }
  // Rows added, changed or deleted since the last save.
  bool Unsaved() const { return m_bUnsaved; }
  const CSNData& Data() const { return m_Data; }
  CModuleTypDlg& ModuleTypDialog() { return m_ModuleTypDlg; }
  const std::string& Folder() const { return m_Folder; }

  // Save all: the database in list order, its export, the summary and the
  // four copies; false at the first step that fails (nothing after it done).
  bool SaveAll();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  bool TakePermit();
  // Save all; recorded: the number a probe has just confirmed (0 none).
  bool Store(uint32_t recorded);
  bool LoadFiles();
  void FillList();
  void Prefill();
  void ShowServiceControls();
  void OnListClick();
  void OnHeaderClick(int column);
  void OnAdd();
  void OnChange();
  void OnDelete();
  void OnWatchTxt();
  void OnModuleType();
  void OnService();
  void OnReserve();
  bool FindPlace(uint32_t serialNo, int& place);
  void InsertCurrent(int place);
  int InsertRow(int place, const CSerialNumListInfo& info);
  const CSerialNumListInfo& RowInfo(int row) const;
  CSerialNumListInfo CurrentInfo(int rowNo) const;
  void ClearSelection();
  bool CanClose();

  CQRBBus& m_Bus;
  std::string m_Folder;
  int m_ProbeRow;
  uint32_t m_LastWritten;
  std::unique_ptr<ISNDatabase> m_Db;
  bool m_Writable = false;
  bool m_bService = false;
  bool m_bUnsaved = false;
  int m_Selected = -1;
  std::vector<uint32_t> m_Noted;  // numbers of a note left behind, not in the database
  TSNContent m_Loaded;             // what the opening read, for the proposal
  CSNData m_Data;
  CModuleTypDlg m_ModuleTypDlg;
  // The records of the rows; a row's data is the index of its record.
  std::vector<std::unique_ptr<CSerialNumListInfo>> m_Infos;
};

namespace production {
// "Add Serial Number": dialog 160 for the probe list's selected probe.
std::unique_ptr<ISerialNumberSession> OpenSerialNumberSession(TOperationContext& context);

// Which database the dialog opens: the program sets the store its settings
// name; without an opener (or with an empty one) it is the configuration's
// serial number folder.
using SNDatabaseOpener = std::function<std::unique_ptr<ISNDatabase>(const TConfiguration&)>;
void SetSNDatabaseOpener(SNDatabaseOpener opener);
std::unique_ptr<ISNDatabase> OpenSNDatabase(const TConfiguration& config);
}  // namespace production
