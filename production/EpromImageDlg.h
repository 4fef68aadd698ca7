// CEpromImageDlg: dialog 180 "EEPROM Image Operation" for the probe selected
// in the probe list: reads the probe's EEPROM into an image file (.epr, with
// a text copy .ept), writes an image file into the probe and restores the
// probe's serial number, compares the probe's EEPROM with the working image,
// deletes image files. All image files lie in the configuration's EEPROM
// folder.
//
// Writing an image is the riskiest thing the program does to a probe, so
// "Write File to EEPROM" sends nothing until the file has loaded whole, its
// length matches the probe's EEPROM and its module type the probe's, the user
// has agreed, and the probe has answered with its own serial number. It then
// saves the probe's old image into the "Backup" subfolder, writes, reads the
// image back and compares it, and restores and reads back the serial number;
// only then does it report success. A write that breaks off leaves the blocks
// already sent in the probe: the dialog says so and offers to write the old
// image back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "production/EpromImage.h"
#include "production/EpromImageWrite.h"

class CQRBBus;

class CEpromImageDlg : public ui::Dialog {
 public:
  enum { IDD = 180 };
  enum : int {
    IDC_SERIAL = 1175,
    IDC_MODULE_TYPE = 1176,
    IDC_HARDWARE = 1177,
    IDC_FIRMWARE = 1178,
    IDC_FILE_LIST = 1179,
    IDC_FILE_TYPE = 1180,
    IDC_FILE_FIRMWARE = 1181,
    IDC_READ = 1182,
    IDC_WRITE = 1183,
    IDC_COMPARE = 1184,
    IDC_DELETE = 1186,
    IDC_COMMENT = 1187,
    IDC_FOLDER = 1338,
    IDC_CHOOSE_FOLDER = 1339,
  };

  CEpromImageDlg(CQRBBus& bus, uint32_t serialNo, TConfiguration& config);
  ~CEpromImageDlg() override;

  // Displayed values; the probe list sets the probe's from its probe table.
  uint32_t m_SerialNo;
  std::string m_ModuleType;
  float m_HWVersion = 0.0f;
  float m_FWVersion = 0.0f;
  std::string m_FWVersionText;       // "%.6f" of m_FWVersion
  std::string m_FileModuleType;      // of the selected file
  std::string m_FileFWVersionText;
  std::string m_Comment;
  std::string m_Folder;

  // Titles of the listed image files (names without folder and extension),
  // sorted, and the selected one (-1: none).
  const std::vector<std::string>& Titles() const { return titles_; }
  int SelectedPosition() const { return selected_; }
  // The working image (last file loaded or image read from the probe) and the
  // image read back by a comparison.
  const CEpromImage& WorkingImage() const { return *work_; }
  const CEpromImage& CompareImage() const { return *compare_; }
  // Where the last write saved the probe's old image.
  const std::string& LastBackupPath() const { return lastBackup_; }

  // The image file of a listed title.
  std::string PathOf(int position) const;
  // The subfolder of the EEPROM folder that keeps images saved before a write.
  static constexpr const char* kBackupFolder = production::kImageBackupFolder;

  // Messages of the dialog.
  // The progress window's text while the image is read ("Reading EEPROM block 3 of 66").
  static constexpr const char* kReadingStatus = "Reading EEPROM block";
  static constexpr const char* kWritingStatus = "Writing the EEPROM image and reading it back, please wait...";
  static constexpr const char* kMsgReadFailed = "#1402,Failed to write EEPROM image to file!";
  static constexpr const char* kMsgChooseFile = "#1403,Please choose the file!";
  static constexpr const char* kMsgLengthsDiffer = "#1404,Data lengths aren't same!";
  static constexpr const char* kMsgCompareFailed = "#1405,Failed to write EEPROM image to module!";
  static constexpr const char* kMsgDeleteFailed = "#1406,Failed to delete a file!";
  static constexpr const char* kMsgWriteDone = "Write EEPROM successfully!";
  static constexpr const char* kMsgCompareDone = "Compare succeeded!";
  static constexpr const char* kAskDelete = "Are you sure to delete?";

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void OnReadToFile();
  void OnWriteToEeprom();
  void OnCompare();
  void OnDeleteFile();
  void OnChooseFolder();
  void OnListClick();

  // Unlock, the probe's image length, then its image into `into` (comment,
  // type and firmware of `into` are kept) under a progress window with
  // Cancel. Nothing changes on failure or cancel (readCancelled_ then true).
  int ReadEeprom(CEpromImage& into);
  // The image file through the save dialog, then its text copy.
  int SaveImageAs(const CEpromImage& image);
  // Reads the file list again; the selection follows the selected file's
  // title, or is cleared when that file is gone.
  void RefreshFileList();
  void ShowSelectedFile(const TEprImage* image);
  // Writes `image` (whose length the caller has checked against the probe),
  // reads it back and compares it, restores the serial number. Shows what
  // went wrong; true only when all of it succeeded.
  bool WriteVerifyRestore(CEpromImage& image, bool& partlyWritten);
  // After a failed write: says what state the probe is in and offers to
  // write the saved old image back.
  void OfferWriteBack(CEpromImage& writer, const std::string& backupPath);
  std::string BackupPathFor() const;

  CQRBBus& bus_;
  uint32_t openSerialNo_;
  TConfiguration& config_;
  std::unique_ptr<CEpromImage> compare_;
  std::unique_ptr<CEpromImage> work_;
  struct Listed {
    std::string title;
    std::string fileName;  // with its extension as it is on disk
  };
  std::vector<Listed> files_;
  std::string listedFolder_;  // the folder the list was read from
  bool readCancelled_ = false;  // the last ReadEeprom was cancelled by the user
  std::vector<std::string> titles_;
  int selected_ = -1;
  std::string lastBackup_;
};

namespace production {
}  // namespace production
