// CPageSheet: the property sheet "Configuration" of "Bus", "Configuration".
// Its pages edit the configuration they are given, in place: a page takes its
// control values over when the user leaves it and when the sheet is confirmed.
#pragma once

#include <string>
#include <vector>

#include "kit/Configuration.h"
#include "ui/Dialog.h"

class CPageGeneral : public ui::PropertyPage {
 public:
  enum {
    IDD = 132,
    IDC_COMBO_PORT = 1104,
    IDC_RADIO_SELECTED_PORT = 1286,
    IDC_RADIO_SEARCH_PORT = 1287,
    IDC_COMBO_BAUDRATE = 1004,
    IDC_EDIT_FIRST_SN = 1005,
    IDC_EDIT_LAST_SN = 1006,
    IDC_SPIN_FIRST_SN = 1007,
    IDC_SPIN_LAST_SN = 1008,
    // The serial devices of the machine and what identifies each.
    IDC_LIST_DEVICES = 1290,
  };
  explicit CPageGeneral(TConfiguration& config);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  TConfiguration& m_Config;
};

// One folder of a folder page: a disabled edit showing it and a "File" button
// that takes the folder of a chosen file.
struct TFolderField {
  int edit;
  std::string label;
  int button;
  std::string defaultExt;
  std::string filter;
  std::string TConfiguration::*folder;  // nullptr: a hidden field outside the configuration
};

class CFolderPage : public ui::PropertyPage {
 public:
  CFolderPage(int resourceId, const std::string& caption, TConfiguration& config, std::vector<TFolderField> fields);
  const std::vector<TFolderField>& Fields() const { return m_Fields; }

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void OnFileButton(const TFolderField& field);
  std::string& Value(const TFolderField& field);

  TConfiguration& m_Config;
  std::vector<TFolderField> m_Fields;
  std::vector<std::string> m_Hidden;  // values of hidden fields, one per field
};

class CPageBasic : public CFolderPage {
 public:
  enum { IDD = 151 };
  explicit CPageBasic(TConfiguration& config);
};

class CPageStandard : public CFolderPage {
 public:
  enum { IDD = 152 };
  explicit CPageStandard(TConfiguration& config);
};

class CPageMaterial : public CFolderPage {
 public:
  enum { IDD = 153 };
  explicit CPageMaterial(TConfiguration& config);
};

class CPageProduction : public CFolderPage {
 public:
  enum { IDD = 154 };
  explicit CPageProduction(TConfiguration& config);
};

class CPageSheet : public ui::PropertySheet {
 public:
  enum { IDD = 129 };  // the caption string's number
  explicit CPageSheet(TConfiguration& config);

  CPageGeneral m_PageGeneral;
  CPageBasic m_PageBasic;
  CPageStandard m_PageStandard;
  CPageMaterial m_PageMaterial;
  CPageProduction m_PageProduction;

 protected:
  bool OnInitDialog() override;

 private:
  TConfiguration& m_Config;
};

namespace kit {
// The folder of a chosen file: its directory without the trailing separator
// (the root stays "/"); an empty path stays empty.
std::string FolderOfFile(const std::string& path);
}  // namespace kit
