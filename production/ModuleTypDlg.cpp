#include "production/ModuleTypDlg.h"

#include "production/BnrModuleTypFile.h"
#include "production/SNDatabase.h"
#include "ui/Host.h"
#include "files/TextNumbers.h"

// Implements the module type dialog. The constructor lays out the list, the add fields and the
// buttons, and binds each control to its handler. OnInitDialog fills the list view from
// m_ModuleTyp, which the caller has already filled. Add and Delete change m_ModuleTyp first and
// then the view. A click records the row's position, name and code for the caller. Save File
// passes the list to the database when one is set, and otherwise to the folder's file.
CModuleTypDlg::CModuleTypDlg(const std::string& folder) : ui::Dialog(IDD, "Module Type Dialog"), m_Folder(folder) {
  using namespace ui::lay;
  SetLayout(Column({
      Report(IDC_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Lines(12).Stretch(1),
      Group("File Operatoin",
            {
                Field("Module Code", Edit(IDC_CODE).Chars(6)),
                Field("Module Type", Edit(IDC_NAME).Chars(20)),
                Row({Button(IDC_ADD, "Add a Module Type"), Button(IDC_DELETE, "Delete a Module Type"),
                     Button(IDC_SAVE_FILE, "Save File")}),
            }),
      ButtonRow({DefButton(ui::IDOK, "Select a Module Type"), Button(ui::IDCANCEL, "Close")}),
  }));
  On(IDC_LIST, ui::Event::ListClick, [this](const ui::Notification&) { OnListClick(); });
  OnClick(IDC_ADD, [this] { OnAdd(); });
  OnClick(IDC_DELETE, [this] { OnDelete(); });
  OnClick(IDC_SAVE_FILE, [this] { OnSaveFile(); });
}

bool CModuleTypDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  ui::ReportList& list = List(IDC_LIST);
  // The numbering column is inserted with width 0, so the visible columns are the code and the
  // type.
  list.InsertColumn(0, "No", 0);
  list.InsertColumn(1, "Module Code", 90);
  list.InsertColumn(2, "Module Type", 160);
  list.SetStyle(list.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  m_Selected = -1;
  m_HasSelection = false;
  FillList();
  // Save File is greyed out when the caller has not allowed saving, and OnSaveFile checks the same
  // flag again.
  EnableDlgItem(IDC_SAVE_FILE, m_AllowSave);
  m_Name.clear();
  m_Code = 0;
  // The add fields start empty, with code 0, whatever was in them before the dialog opened.
  UpdateData(false);
  return true;
}

void CModuleTypDlg::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_CODE, m_Code);
  dx.Text(IDC_NAME, m_Name);
}

void CModuleTypDlg::FillList() {
  ui::ReportList& list = List(IDC_LIST);
  list.DeleteAllItems();
  for (int i = 0; i < m_ModuleTyp.Count(); ++i) {
    const int row = list.InsertItem(i, std::to_string(i + 1));
    list.SetItemText(row, 1, std::to_string(m_ModuleTyp.m_Codes[static_cast<size_t>(i)]));
    list.SetItemText(row, 2, m_ModuleTyp.m_Names[static_cast<size_t>(i)]);
  }
}

void CModuleTypDlg::OnListClick() {
  ui::ReportList& list = List(IDC_LIST);
  const int row = list.GetNextItem(-1, ui::state::Selected);
  if (row < 0) return;  // a click beside the rows keeps the selection
  m_Selected = row;
  m_SelName = list.GetItemText(row, 2);
  // The code is parsed back from the row's text. FillList wrote that text in decimal from the
  // byte, so the same byte comes back.
  m_SelCode = static_cast<uint8_t>(files::ScanInteger(list.GetItemText(row, 1).c_str()));
  m_HasSelection = true;
  list.SetItemState(row, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
}

void CModuleTypDlg::OnAdd() {
  // If the data exchange rejects the fields, nothing is added.
  if (!UpdateData(true)) return;
  // Codes stay unique: a code that is already listed is refused with message #1801, and the list
  // is left as it was.
  if (m_ModuleTyp.Find(m_Code) >= 0) {
    ui::MessageBox(kMsgDuplicate);
    return;
  }
  m_ModuleTyp.Append(m_Code, m_Name);
  // The list view is rebuilt from m_ModuleTyp, so the rows match the vectors again, including
  // their numbering.
  FillList();
  UpdateData(false);
}

void CModuleTypDlg::OnDelete() {
  if (m_Selected < 0 || m_Selected >= m_ModuleTyp.Count()) {
    ui::MessageBox(kMsgChooseItem);
    return;
  }
  m_ModuleTyp.RemoveAt(m_Selected);
  // Only the view's row at the same position is removed, which keeps the view in step with
  // m_ModuleTyp without rebuilding it.
  List(IDC_LIST).DeleteItem(m_Selected);
  // The position now names another type (or none): nothing is selected
  // until the next click, and "Select" hands back nothing.
  m_Selected = -1;
  m_HasSelection = false;
}

void CModuleTypDlg::OnSaveFile() {
  if (!m_AllowSave) return;
  // With a database set, the list is saved there; otherwise it goes to "ModuleType.dat" in
  // m_Folder.
  if (m_Db) m_Db->SaveModuleTypes(m_ModuleTyp);
  else SaveModuleTypes(m_Folder, m_ModuleTyp);
}
