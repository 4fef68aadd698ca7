// CModuleTypDlg: dialog 161 "Module Type Dialog", opened by the Serial Number
// dialog in its service mode. Edits the list of module types it owns (filled
// by its caller) and hands back the type of the row last clicked when it
// closes with "Select a Module Type".
#pragma once

#include <cstdint>
#include <string>

#include "ui/Dialog.h"
#include "production/ModuleTyp.h"

class ISNDatabase;

class CModuleTypDlg : public ui::Dialog {
 public:
  enum { IDD = 161 };
  enum : int {
    IDC_LIST = 1565,
    IDC_CODE = 1580,
    IDC_NAME = 1581,
    IDC_ADD = 1582,
    IDC_DELETE = 1583,
    IDC_SAVE_FILE = 1585,
  };
  static constexpr const char* kMsgDuplicate = "#1801,There has been this module code!";
  static constexpr const char* kMsgChooseItem = "#1901,Please choose an item in the list!";

  // folder: the serial number folder, where "Save File" writes "ModuleType.dat".
  explicit CModuleTypDlg(const std::string& folder);

  // The list; its caller fills it before the dialog runs.
  CModuleTyp m_ModuleTyp;
  // Whether "Save File" may write (off when the list on disk could not be
  // read, or the caller does not hold the database).
  void AllowSave(bool allow) { m_AllowSave = allow; }
  // The database "Save File" writes to; without one, "ModuleType.dat" in the folder.
  void SetDatabase(ISNDatabase* database) { m_Db = database; }

  // The fields of a type to add.
  uint8_t m_Code = 0;
  std::string m_Name;

  // The row last clicked: its position (-1 none), name and code. Without a
  // click nothing is selected and the caller keeps its own values.
  int SelectedPosition() const { return m_Selected; }
  bool HasSelection() const { return m_HasSelection; }
  const std::string& SelectedName() const { return m_SelName; }
  uint8_t SelectedCode() const { return m_SelCode; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void FillList();
  void OnListClick();
  void OnAdd();
  void OnDelete();
  void OnSaveFile();

  std::string m_Folder;
  bool m_AllowSave = true;
  ISNDatabase* m_Db = nullptr;
  int m_Selected = -1;
  bool m_HasSelection = false;
  std::string m_SelName;
  uint8_t m_SelCode = 0;
};
