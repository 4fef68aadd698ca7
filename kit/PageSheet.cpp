/*
 * Builds the Configuration sheet's five pages on one shared TConfiguration and turns chosen file
 * paths into folders. The General page binds port, search choice, baud and serial range through
 * data exchange, and shows a device list that no exchange touches. The other pages are
 * CFolderPages driven by TFolderField rows: a row with a member pointer edits that configuration
 * folder, one without is hidden and keeps its value in the page's own store. In restricted mode
 * the sheet drops Standard Calibration and Production before it opens.
 */
#include "kit/PageSheet.h"

#include "kit/Strings.h"
#include "serialcom/SerialDevices.h"

namespace kit {
// Only '/' counts as a separator: "/data/coeffs/a.cal" gives "/data/coeffs", "/a.cal" gives "/",
// and "a.cal" with no slash gives an empty string.
std::string FolderOfFile(const std::string& path) {
  if (path.empty()) return path;
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
}  // namespace kit

// ---------------------------------------------------------------- General

CPageGeneral::CPageGeneral(TConfiguration& config) : ui::PropertyPage(IDD, "General"), m_Config(config) {
  using namespace ui::lay;
  std::vector<std::string> ports;
  // Fifteen entries, so the combo index 0 to 14 is the PortIndex the configuration stores, index 0
  // being COM1.
  for (int i = 1; i <= 15; ++i) ports.push_back("COM" + std::to_string(i));
  SetLayout(Column({
      Group("Serial Port", {
          Field("Port", DropList(IDC_COMBO_PORT).Items(ports).Chars(8)),
          Radios({Radio(IDC_RADIO_SELECTED_PORT, "Use the selected port"),
                  Radio(IDC_RADIO_SEARCH_PORT, "Automatically search the port")}),
          Label("Serial devices"),
          Report(IDC_LIST_DEVICES).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(420, 90),
      }),
      Group("Baudrate", {
          Row({DropList(IDC_COMBO_BAUDRATE).Items({"1200", "2400", "4800", "9600", "19200", "38400"}).Chars(8),
               Stretch()}),
      }),
      Group("Scanned Probes", {
          Field("First Serial Number", Edit(IDC_EDIT_FIRST_SN)
                                           .WithSpin(IDC_SPIN_FIRST_SN, 0, 16777215, ui::style::Wrap)
                                           .Style(ui::style::Number)
                                           .Chars(10)),
          Field("Last Serial Number", Edit(IDC_EDIT_LAST_SN)
                                          .WithSpin(IDC_SPIN_LAST_SN, 1, 16777215, ui::style::Wrap)
                                          .Style(ui::style::Number)
                                          .Chars(10)),
      }),
      Stretch(),
  }));
}

// The serial devices as udev describes them, with the COM names that reach
// each (a bound name among them), so that the port can be chosen by what is
// plugged in.
bool CPageGeneral::OnInitDialog() {
  ui::ReportList& list = List(IDC_LIST_DEVICES);
  const char* const titles[] = {"Device", "COM", "Driver", "USB ID", "Vendor", "Product", "Serial Number", "Stable Name"};
  const int widths[] = {90, 70, 70, 70, 90, 120, 90, 260};
  // Titles and widths pair by position; Device (column 0) takes the node and the other seven
  // columns take the cells filled below.
  for (int i = 0; i < 8; ++i) list.InsertColumn(i, titles[i], widths[i]);
  std::vector<serialcom::SerialDevice> devices;
  std::string error;
  // A failed listing puts one row "-" first, with the error in column 5 (Product); the device loop
  // still runs over whatever the vector holds.
  if (!serialcom::ListSerialDevices(devices, error)) {
    list.InsertItem(0, "-");
    list.SetItemText(0, 5, error);
  }
  for (const auto& d : devices) {
    std::string coms;
    // COM numbers 3 and 7 give "COM3, COM7"; a device with none gets an empty cell.
    for (int n : d.comNumbers) coms += (coms.empty() ? "COM" : ", COM") + std::to_string(n);
    const std::string ids = d.vendorId.empty() ? std::string() : d.vendorId + ":" + d.productId;
    const int row = list.InsertItem(list.GetItemCount(), d.node);
    // Cell i goes to column i + 1, in the order of the titles after Device.
    const std::string cells[] = {coms, d.driver, ids, d.vendor, d.product, d.serial, d.byId};
    for (int i = 0; i < 7; ++i) list.SetItemText(row, i + 1, cells[i]);
  }
  return ui::PropertyPage::OnInitDialog();
}

void CPageGeneral::DoDataExchange(ui::DataExchange& dx) {
  // ComboIndex binds the list position, not the text: baud index 3 is 9600. Radio counts from the
  // first button, so 0 is the selected port and 1 the automatic search.
  dx.ComboIndex(IDC_COMBO_PORT, m_Config.PortIndex);
  dx.Radio(IDC_RADIO_SELECTED_PORT, m_Config.PortChoice);
  dx.ComboIndex(IDC_COMBO_BAUDRATE, m_Config.BaudIndex);
  dx.Text(IDC_EDIT_FIRST_SN, m_Config.FirstSerialNo);
  dx.Text(IDC_EDIT_LAST_SN, m_Config.LastSerialNo);
}

// ---------------------------------------------------------------- folder pages

CFolderPage::CFolderPage(int resourceId, const std::string& caption, TConfiguration& config,
                         std::vector<TFolderField> fields)
    : ui::PropertyPage(resourceId, caption), m_Config(config), m_Fields(std::move(fields)) {
  // One slot per field, so Value can index m_Hidden by a field's position; slots of fields with a
  // folder stay unused.
  m_Hidden.resize(m_Fields.size());
  using namespace ui::lay;
  std::vector<ui::Item> rows;
  for (const auto& f : m_Fields) {
    ui::Item edit = Edit(f.edit).Disabled().Stretch(1).Width(360);
    ui::Item button = Button(f.button, "File");
    if (!f.folder) {
      // A field that is not part of the configuration: hidden, with no label.
      rows.push_back(Row({edit.Hidden(), button.Hidden()}));
      continue;
    }
    rows.push_back(Label(f.label));
    rows.push_back(Row({edit, button}));
  }
  rows.push_back(Stretch());
  SetLayout(Column(std::move(rows)));
  // The handler captures the index and looks the field up when clicked; m_Fields is not resized
  // after construction, so the index keeps naming the same row.
  for (size_t i = 0; i < m_Fields.size(); ++i)
    OnClick(m_Fields[i].button, [this, i] { OnFileButton(m_Fields[i]); });
}

std::string& CFolderPage::Value(const TFolderField& field) {
  if (field.folder) return m_Config.*field.folder;
  // The field must be an element of m_Fields, as both callers pass: the pointer difference is its
  // index, so the material page's fifth row (index 4) uses m_Hidden[4].
  return m_Hidden[static_cast<size_t>(&field - m_Fields.data())];
}

void CFolderPage::DoDataExchange(ui::DataExchange& dx) {
  for (const auto& f : m_Fields) dx.Text(f.edit, Value(f));
}

void CFolderPage::OnFileButton(const TFolderField& field) {
  ui::FileDialogRequest request;
  request.open = true;
  request.defaultExt = field.defaultExt;
  request.fileName = GetDlgItemText(field.edit);
  request.filter = field.filter;
  request.overwritePrompt = true;
  // With fileMustExist false a name that does not exist yet is accepted too; only its folder is
  // kept.
  request.fileMustExist = false;
  std::string path;
  if (!ui::CurrentHost().FileDialog(request, path)) return;
  // Picking "/home/u/cal/a.cal" stores "/home/u/cal" in the value and the edit alike, so the next
  // data exchange reads the same folder back from the edit; cancelling changes neither.
  Value(field) = kit::FolderOfFile(path);
  SetDlgItemText(field.edit, Value(field));
}

// Each row is edit ID, label, button ID, default extension, filter and the configuration member it
// edits.
CPageBasic::CPageBasic(TConfiguration& config)
    : CFolderPage(IDD, "Basic Balancing", config,
                  {
                      {1209, "Path of Reference File(*.trs)", 1212, "trs",
                       "ReferenceFiles(*.trs)|*.trs|All(*.*)|*.*||", &TConfiguration::ReferenceFolder},
                      {1210, "Path of Coefficient File(*.bal)", 1213, "bal",
                       "BalancingCoefFiles(*.bal)|*.bal|All(*.*)|*.*||", &TConfiguration::BalancingCoefFolder},
                  }) {}

CPageStandard::CPageStandard(TConfiguration& config)
    : CFolderPage(IDD, "Standard Calibration", config,
                  {
                      {1217, "Path of Coefficient File(*.std)", 1221, "std",
                       "StandardCoefFiles(*.std)|*.std|All(*.*)|*.*||", &TConfiguration::StandardCoefFolder},
                      {1144, "Path of Tp--Moist File(*.tpm)", 1060, "tpm", "TpMoistFiles(*.tpm)|*.tpm|All(*.*)|*.*||",
                       &TConfiguration::TpMoistFolder},
                  }) {}

// The last row has no member: the material temperature folder is edited on the Production page,
// and this row stays hidden.
CPageMaterial::CPageMaterial(TConfiguration& config)
    : CFolderPage(IDD, "Material Property Calibration", config,
                  {
                      {1223, "Path of Coefficient File(*.loc,*.cal,*.tdc,*.den)", 1220, "cal",
                       "CoefFiles(*.cal)|*.cal|LinkOfCoefFiles(*.loc)|*.loc|TemperatureDriftCoefFiles(*.tdc)|*.tdc|"
                       "All(*.*)|*.*||",
                       &TConfiguration::MaterialCoefFolder},
                      {1195, "Path of Calibration Name File(CalName.dat)", 1060, "dat",
                       "Material Name Files(*.dat)|*.dat|All(*.*)|*.*||", &TConfiguration::CalNameFolder},
                      {1224, "Path of Measuring Data File(*.mes)", 1221, "mes",
                       "Measuring Data Files(*.mes)|*.mes|All(*.*)|*.*||", &TConfiguration::MeasuringDataFolder},
                      {1222, "Path of Calibration Measuring Point File(*.mpf)", 1219, "mpf",
                       "MeasuringPointFiles(*.mpf)|*.mpf|All(*.*)|*.*||", &TConfiguration::MeasuringPointFolder},
                      {1225, "Path of Material Temp Sensor File(*.mts)", 1226, "mts",
                       "Material Temperature Sensor Files(*.mts)|*.mts|All(*.*)|*.*||", nullptr},
                  }) {}

// The doc row has no member and stays hidden; the other five edit configuration folders.
CPageProduction::CPageProduction(TConfiguration& config)
    : CFolderPage(IDD, "Production", config,
                  {
                      {1289, "Path of ASIC TC Files(*.atc)", 1291, "atc",
                       "ASIC TC CoefFiles(*.atc)|*.atc|All(*.*)|*.*||", &TConfiguration::AsicTcFolder},
                      {1520, "Path of EEPROM Files", 1540, "epr", "EEPROMFiles(*.epr)|*.epr|All(*.*)|*.*||",
                       &TConfiguration::EepromFolder},
                      {1561, "Path of Serial Number Files(*.dat)", 1560, "dat",
                       "SerialNumFiles(*.dat)|*.dat|All(*.*)|*.*||", &TConfiguration::SerialNumberFolder},
                      {1562, "Path of Serial Number doc Files(*.doc)", 1564, "doc",
                       "SerialNumDocFiles(*.doc)|*.doc|All(*.*)|*.*||", nullptr},
                      {1613, "Path of TDR Scan Files", 1614, "trp", "TDR Scan Files(*.trp)|*.trp|All(*.*)|*.*||",
                       &TConfiguration::TdrScanFolder},
                      {1615, "Path of Material Temp Sensor File(*.mts)", 1616, "mts",
                       "Material Temperature Sensor Files(*.mts)|*.mts|All(*.*)|*.*||",
                       &TConfiguration::MatTempSensorFolder},
                  }) {}

// ---------------------------------------------------------------- sheet

CPageSheet::CPageSheet(TConfiguration& config)
    : ui::PropertySheet(IDD, kit::ResourceString(kit::IDS_CONFIGURATION)),
      m_PageGeneral(config),
      m_PageBasic(config),
      m_PageStandard(config),
      m_PageMaterial(config),
      m_PageProduction(config),
      m_Config(config) {
  // This order fixes the page indices 0 to 4 that OnInitDialog removes by.
  AddPage(&m_PageGeneral);
  AddPage(&m_PageBasic);
  AddPage(&m_PageStandard);
  AddPage(&m_PageMaterial);
  AddPage(&m_PageProduction);
}

bool CPageSheet::OnInitDialog() {
  // Removing index 2 moves Production from 4 to 3, hence the second index; the count of 5 keeps a
  // repeated initialisation from removing two more pages.
  if (m_Config.RestrictedMode == 1 && GetPageCount() == 5) {
    RemovePage(2);  // Standard Calibration
    RemovePage(3);  // Production, now fourth
  }
  const bool result = ui::PropertySheet::OnInitDialog();
  ShowDlgItem(ui::ID_APPLY_NOW, false);
  SetDlgItemText(ui::IDOK, "OK");
  SetDlgItemText(ui::IDCANCEL, "Cancel");
  return result;
}
