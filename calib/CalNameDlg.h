// CCalNameDlg: dialog 181 "Calibration IDs and Names". Edits the register of
// calibration IDs and names ("CalName.dat" in the configuration's register
// folder) and composes location files (.loc) from its entries, so that a
// probe's sixteen calibration slots can be planned before they are written.
// It needs no probe.
//
// The register is read when the dialog opens and written only by "Save
// File". Because another station may have saved the same file meanwhile,
// "Save File" asks before it replaces a "CalName.dat" that changed on disk
// since it was read, or that could not be read at all.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "calib/BnrCalNameFile.h"
#include "calib/CalibrationTable.h"
#include "ui/Dialog.h"

struct TConfiguration;

class CCalNameDlg : public ui::Dialog {
 public:
  enum { IDD = 181 };
  enum : int {
    IDC_ADD = 1060,
    IDC_NAME_EN = 1190,
    IDC_NAME_DE = 1191,
    IDC_NAME_CN = 1192,
    IDC_DELETE = 1193,
    IDC_SAVE_FILE = 1194,
    IDC_CAL_ID = 1196,
    IDC_MAT_ID = 1197,
    IDC_TEM_ID = 1198,
    IDC_DEN_ID = 1199,
    IDC_REGISTER_LIST = 1189,
    IDC_NEW_LOC = 1201,
    IDC_OPEN_LOC = 1202,
    IDC_SAVE_LOC = 1203,
    IDC_LOC_LIST = 1205,
    IDC_TO_LOC = 1206,
  };
  static constexpr size_t kMaxNameChars = 32;

  explicit CCalNameDlg(const TConfiguration& config);

  // The fields, as last placed (IDs read wide so that 65536 is seen as such).
  uint32_t m_CalID = 0;
  std::string m_NameEN, m_NameDE, m_NameCN;
  uint32_t m_MatID = 0, m_TemID = 0, m_DenID = 0;

  const TCalNameRegister& Register() const { return m_Register; }
  const TCalibrationTable& Locations() const { return m_Loc; }
  int SelectedEntry() const { return m_Selected; }
  int SelectedLocation() const { return m_LocRow; }
  const std::string& CoefFolder() const { return m_CoefFolder; }

  static constexpr const char* kMsgBadIds = "#0801,Please input correct IDs(0-65535)!";
  static constexpr const char* kMsgLongName = "#0802,The CalName is too long(0-32)!";
  static constexpr const char* kMsgDuplicate = "There has been this calibration ID!";
  static constexpr const char* kMsgListNotSaved = "The list of calibrations holds changes that are not saved in its file.";
  static constexpr const char* kMsgChooseItem = "#0803,Please choose an item in the list!";
  static constexpr const char* kMsgSlotZero = "#0804,Calibration 0 is factory-default and cann't be input!";
  static constexpr const char* kMsgChangedOnDisk =
      "#1002,%s has been changed since this dialog read it.\nReplace it with the list shown here?";
  static constexpr const char* kMsgUnreadOnDisk =
      "#1003,%s could not be read when this dialog opened.\nReplace it with the list shown here?";

 protected:
  bool OnInitDialog() override;
  // Calibrations added or deleted since the file was read or saved.
  std::string UnsavedResults() const override;
  bool SavesResults() const override { return true; }
  bool SaveResults() override {
    OnSaveFile();
    return !m_RegisterChanged;
  }
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  // What identifies the file's state on disk (missing: exists false).
  struct TStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const TStamp&) const = default;
  };
  static TStamp StampOf(const std::string& path);
  std::string RegisterPath() const;

  void FillRegisterList();
  void FillLocationList();
  void PlaceEntry(const TCalNameEntry& e);
  void OnRegisterClick();
  void OnLocationClick();
  void OnAdd();
  void OnDelete();
  void OnSaveFile();
  void OnNewLoc();
  void OnOpenLoc();
  void OnSaveLoc();
  void OnToLocation();

  std::string m_RegisterFolder;
  std::string m_CoefFolder;
  TCalNameRegister m_Register;
  TCalibrationTable m_Loc{};
  int m_Selected = -1;  // register entry last clicked; -1 none
  int m_LocRow = 0;     // location row last clicked
  TCalNameEntry m_Placed;  // the values "<<" hands to a location
  TStamp m_Loaded;         // the file as it was read
  bool m_LoadedWhole = false;
  bool m_RegisterChanged = false;  // added or deleted since read or saved
};

namespace calib {
}  // namespace calib
