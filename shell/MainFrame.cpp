#include "shell/MainFrame.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "files/DataFolders.h"
#include "shell/AboutDlg.h"
#include "shell/BusTrafficDlg.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "kit/PageSheet.h"
#include "kit/ProgDlg.h"
#include "kit/ProgramPaths.h"

TStartupPaths TStartupPaths::Default() {
  TStartupPaths p;
  p.programFolder = kit::ProgramFolder();
  p.searchFolders = kit::ConfigSearchFolders(p.programFolder);
  p.userConfigFolder = kit::UserConfigFolder();
  p.dataFolder = kit::UserDataFolder();
  return p;
}

CMainFrame::CMainFrame(TStartupPaths paths)
    : ui::Frame("Kavra Tool"),
      m_Config(TConfiguration::AtConstruction(paths.DefaultsFolder())),
      m_ConfigFile(paths.DefaultsFolder()),
      m_Paths(std::move(paths)) {
  using namespace ui::lay;
  SetMenu({
      Popup("&Exit", {Cmd("E&xit", ID_APP_EXIT)}),
      Popup("Bus", {Cmd("Configuration", ID_BUS_CONFIGURATION), Cmd("Scan Probes with QRB Protocol", ID_BUS_SCAN_QRB),
                    Cmd("Scan Probes with SDI-12 Protocol", ID_BUS_SCAN_SDI12), Separator(),
                    Cmd("Bus Traffic", ID_BUS_TRAFFIC), CheckCmd("Echo Recognition", ID_BUS_ECHO_RECOGNITION, true)}),
      Popup("&Help", {Cmd("&About", ID_APP_ABOUT)}),
  });
  OnCommand(ID_APP_EXIT, [this] { Close(); });
  OnCommand(ID_BUS_CONFIGURATION, [this] { OnBusConfiguration(); });
  OnCommand(ID_BUS_SCAN_QRB, [this] { OnScanQrb(); });
  OnCommand(ID_BUS_SCAN_SDI12, [this] { OnScanSdi12(); });
  OnCommand(ID_BUS_TRAFFIC, [this] { OnBusTraffic(); });
  OnCommand(ID_BUS_ECHO_RECOGNITION, [this] { OnEchoRecognition(); });
  OnCommand(ID_APP_ABOUT, [this] { OnAbout(); });
  // A port that goes away during an operation (an unplugged adapter) is said
  // so once; the next operation on it opens it again by its name.
  previousLostHandler_ = serialcom::SetPortLostHandler([](const std::string& name, const std::string& reason) {
    ui::MessageBox(PortLostText(name, reason));
  });
  // Data folders are made ready before a file in them is used: the default
  // ones (under the user's data folder) are created on first use, a missing
  // configured one is asked about by name.
  files::InstallFolderGuard(m_Paths.DefaultsFolder());
  // Dialogs that change a folder save the configuration at once.
  kit::SetConfigurationSaver([this](const TConfiguration& config) {
    const std::string path = FindConfigFile();
    return m_ConfigFile.Save(path, config) != 0;
  });
}

CMainFrame::~CMainFrame() {
  files::RemoveFolderGuard();
  kit::SetConfigurationSaver({});
  serialcom::SetPortLostHandler(std::move(previousLostHandler_));
}

std::string CannotOpenPortText(const std::string& portName, const std::string& reason) {
  return "#0403,Can not open the port " + portName + ":\n" + reason;
}

std::string PortLostText(const std::string& portName, const std::string& reason) {
  return "#0404,The port " + portName + " was lost: " + reason + ".\nThe next operation on the bus opens it again.";
}

std::string CannotSaveSettingsText(const std::string& path, const std::string& reason) {
  return "#0405,Can not save the program settings to " + path + ":\n" + reason +
         ".\nThe setting holds until the program ends.";
}

std::string CMainFrame::SettingsPath() const { return TProgramSettings::PathIn(m_Paths.userConfigFolder); }

void CMainFrame::OnEchoRecognition() {
  m_Settings.echoRecognition = !m_Settings.echoRecognition;
  m_Bus.m_SerialPort.SetEchoRecognition(m_Settings.echoRecognition);
  CheckMenuItem(ID_BUS_ECHO_RECOGNITION, m_Settings.echoRecognition);
  const std::string path = SettingsPath();
  std::string why;
  if (!path.empty() && !m_Settings.Save(path, why)) ui::MessageBox(CannotSaveSettingsText(path, why));
}

void CMainFrame::OnBusTraffic() {
  if (!m_pTraffic) m_pTraffic = std::make_unique<CBusTrafficDlg>();
  m_pTraffic->Open(this);
}

std::string CMainFrame::FindConfigFile() {
  std::string path = kit::FindFile(kConfigFileName, m_Paths.searchFolders);
  if (path.empty()) ui::MessageBox(kMsgNoConfigFile);
  return path;
}

void CMainFrame::OnCreate() {
  // An installed program ships its default file in its shared data folder;
  // the first start gives the user a copy that settings can be saved to.
  if (kit::FindFile(kConfigFileName, m_Paths.searchFolders).empty())
    kit::InstallUserConfig(kConfigFileName, m_Paths.programFolder, m_Paths.userConfigFolder);
  const std::string path = FindConfigFile();
  // The defaults of a file without settings name folders under the user's
  // data folder.
  m_ConfigFile.SetProgramFolder(m_Paths.DefaultsFolder());
  m_ConfigFile.Load(path, m_Config);
  // The program's own settings (a missing or unreadable file gives the defaults).
  m_Settings = TProgramSettings::Load(SettingsPath());
  m_Bus.m_SerialPort.SetEchoRecognition(m_Settings.echoRecognition);
  CheckMenuItem(ID_BUS_ECHO_RECOGNITION, m_Settings.echoRecognition);
  // The SDI-12 probe list is offered once it is part of the program.
  EnableMenuItem(ID_BUS_SCAN_SDI12, kit::FindSdi12ProbeList() != nullptr);
}

void CMainFrame::OnBusConfiguration() {
  CPageSheet sheet(m_Config);
  if (sheet.DoModal() != ui::IDOK) return;
  m_Config.SettingsPresent = 1;
  const std::string path = FindConfigFile();
  m_ConfigFile.Save(path, m_Config);
}

bool CMainFrame::TestPort() {
  DCB dcb;
  if (!m_Bus.m_SerialPort.GetCommState(dcb)) return false;
  if (dcb.BaudRate > 9600) return false;
  uint8_t rxStat = 0, reply = 0;
  // Whether any probe answers on this port: questions to serial-number
  // ranges, asked of the bus itself rather than of one probe.
  if (m_Bus.Line().AckForRange(0x400000, rxStat, reply)) return true;
  return m_Bus.Line().AckForRange(0xC00000, rxStat, reply) != 0;
}

bool CMainFrame::SearchPort() {
  CSerialPort& port = m_Bus.m_SerialPort;
  for (int n = 1; n <= 255; ++n) {
    const std::string name = kit::PortName(n);
    if (m_bPortOpened) {
      port.CloseSerialPort(name.c_str());
      m_bPortOpened = false;
    }
    if (!port.CreateSerialPort(name.c_str())) continue;
    port.CloseSerialPort(name.c_str());
    port.OpenSerialPort(name.c_str());
    m_bPortOpened = true;
    m_PortName = name;
    if (TestPort()) {
      m_Config.PortIndex = n - 1;
      return true;
    }
    port.CloseSerialPort(name.c_str());
    m_bPortOpened = false;
  }
  return false;
}

bool CMainFrame::OpenSelectedPort() {
  const std::string name = TConfiguration::PortNameForIndex(m_Config.PortIndex);
  if (name.empty()) {
    ui::MessageBox(kMsgNoPortSelected);
    return false;
  }
  CSerialPort& port = m_Bus.m_SerialPort;
  // The same port stays open; another one (or one that has gone away, such as
  // an unplugged adapter) is closed and this one opened.
  if (m_bPortOpened && m_PortName == name && port.IsOpen()) return true;
  port.CloseSerialPort(m_bPortOpened ? m_PortName.c_str() : name.c_str());
  m_bPortOpened = port.OpenSerialPort(name.c_str()) != 0;
  m_PortName = name;
  // One box says why; no scan runs on a port that is not open (it would only
  // add the bus's own complaint about the port and an empty list).
  if (!m_bPortOpened) ui::MessageBox(CannotOpenPortText(name, port.LastOpenError().text));
  return m_bPortOpened;
}

namespace {

// The scan's progress window during the scan: the bar stands at its first
// step (22 %) during the baud-rate change, climbs level by level over the
// range search and shows 88 % for the serial-number questions.
class ScanWatch {
 public:
  ScanWatch(CProgDlg& progress, bool& cancelled)
      : previous_(buslink::SetScanObserver([&progress, &cancelled](const buslink::ScanProgress& p) {
          const int pos = BarPosition(p);
          if (pos != progress.Pos()) progress.SetPos(pos);
          if (progress.CheckCancelButton() != 0) cancelled = true;
          return !cancelled;
        })) {}
  ~ScanWatch() { buslink::SetScanObserver(std::move(previous_)); }
  ScanWatch(const ScanWatch&) = delete;
  ScanWatch& operator=(const ScanWatch&) = delete;

  // Positions on the bar of range 1 to 10 the scan's window opens with.
  static int BarPosition(const buslink::ScanProgress& p) {
    constexpr int kFirst = 3, kLast = 9;
    switch (p.stage) {
      case buslink::ScanStage::BaudRate: return kFirst;
      case buslink::ScanStage::RangeSearch:
        return p.steps > 0 ? kFirst + (kLast - kFirst) * p.step / p.steps : kFirst;
      case buslink::ScanStage::SerialNumbers: return kLast;
      case buslink::ScanStage::TDRChunks: return kLast;  // not a stage of the bus scan
    }
    return kFirst;
  }

 private:
  buslink::ScanObserver previous_;
};

}  // namespace

std::string ScanNote(bool cancelled, bool keptEarlier, int found) {
  if (!cancelled) return {};
  const std::string probes = found == 1 ? "1 probe" : std::to_string(found) + " probes";
  if (keptEarlier) return "from the earlier scan (the new scan was cancelled after finding " + probes + ")";
  return "the scan was cancelled after finding " + probes;
}

void CMainFrame::Scan() {
  // A rescan that is cancelled keeps the list of the scan before it.
  const uint16_t earlierCount = m_Bus.m_ProbeCount;
  std::vector<TSysPara> earlier(m_Bus.m_SysPara, m_Bus.m_SysPara + std::min<uint16_t>(earlierCount, 256));
  m_Bus.m_ProbeCount = 0;
  std::vector<TSysPara> table(256);
  std::memset(table.data(), 0, table.size() * sizeof(TSysPara));
  uint16_t count = 0;
  bool cancelled = false;
  {
    CProgDlg progress;
    progress.Create(this);
    progress.SetStatus("Now Scanning, Please Wait...");
    progress.SetRange(1, 10);
    progress.SetStep(2);
    progress.StepIt();
    // The bar moves on with the levels of the range search, and Cancel (or
    // Escape) ends the scan at its next question on the bus.
    const ScanWatch watch(progress, cancelled);
    // The scan is the bus's own work (baud rate, range search, every probe's
    // system parameters), not an exchange with one probe.
    m_Bus.Line().Scan(m_Bus.m_Baudrate, m_Config.FirstSerialNo, m_Config.LastSerialNo, &count, table.data());
    progress.DestroyWindow();
  }
  count = std::min<uint16_t>(count, 256);
  const bool keepEarlier = cancelled && !earlier.empty();
  m_LastScanNote = ScanNote(cancelled, keepEarlier, count);
  if (keepEarlier) {
    std::copy(earlier.begin(), earlier.end(), m_Bus.m_SysPara);
    m_Bus.m_ProbeCount = static_cast<uint16_t>(earlier.size());
    return;
  }
  std::copy(table.begin(), table.begin() + count, m_Bus.m_SysPara);
  m_Bus.m_ProbeCount = count;
}

void CMainFrame::OnScanQrb() {
  if (m_Config.PortChoice == 1) {
    if (!SearchPort()) {
      ui::MessageBox("No probe is connected!");
      return;
    }
  } else {
    if (!OpenSelectedPort()) return;
  }
  m_Bus.m_Baudrate = TConfiguration::BaudForIndex(m_Config.BaudIndex);

  CModulelistDialog list(m_Bus, m_Config, this);
  list.m_bRestricted = m_Config.RestrictedMode == 1;
  do {
    Scan();
    list.m_ScanNote = m_LastScanNote;
  } while (list.DoModal() == ui::IDOK);
}

void CMainFrame::OnScanSdi12() {
  if (m_Config.PortChoice == 1) {
    ui::MessageBox("Only the option Use the selected port can be used on the Bus Configuration for SDI-12!");
    return;
  }
  if (const kit::Sdi12ListRunner* runner = kit::FindSdi12ProbeList()) (*runner)(m_Config, m_Bus);
}

void CMainFrame::OnAbout() {
  CAboutDlg about;
  about.DoModal();
}
