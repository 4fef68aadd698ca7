// CMainFrame: the main window "Kavra Tool" and its menu logic, free of any
// toolkit. It owns the configuration, the bus object and the configuration
// file object for the whole run. The Qt program shows it as the main window;
// tests run its handlers on the scripted host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/BnrConfigFile.h"
#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "shell/ProgramSettings.h"
#include "kit/QRBBus.h"

class CBusTrafficDlg;
class CModulelistDialog;

// Where the program looks for KavraTool.con.
struct TStartupPaths {
  std::string programFolder;               // ends with the separator
  std::vector<std::string> searchFolders;  // in order
  std::string userConfigFolder;            // where an installed default is copied; empty: none
  // Where the default data folders of a configuration without settings lie
  // (ends with the separator); empty: the program folder.
  std::string dataFolder;
  // The program folder, the working folder and the user's configuration
  // folder; the user's data folder.
  static TStartupPaths Default();
  // The folder the default data folders lie in.
  const std::string& DefaultsFolder() const { return dataFolder.empty() ? programFolder : dataFolder; }
};

class CMainFrame : public ui::Frame {
 public:
  enum {
    ID_APP_ABOUT = 0xE140,
    ID_APP_EXIT = 0xE141,
    ID_BUS_CONFIGURATION = 32771,
    ID_BUS_SCAN_QRB = 32772,
    ID_BUS_SCAN_SDI12 = 32833,
    ID_BUS_TRAFFIC = 32900,
    ID_BUS_ECHO_RECOGNITION = 32901,
  };

  explicit CMainFrame(TStartupPaths paths = TStartupPaths::Default());
  ~CMainFrame() override;

  // Start-up: finds and loads KavraTool.con (before the window is shown).
  void OnCreate() override;

  // Menu handlers.
  void OnBusConfiguration();
  void OnScanQrb();
  void OnScanSdi12();
  void OnBusTraffic();
  // "Echo Recognition": switches BusLink's echo recognition of the program's
  // port and keeps the choice in the program's settings file.
  void OnEchoRecognition();
  void OnAbout();

  // KavraTool.con on the search path; shows "#0401,Can not find config file!"
  // and returns empty when there is none.
  std::string FindConfigFile();

  TConfiguration m_Config;
  CQRBBus m_Bus;
  CBnrConfigFile m_ConfigFile;
  // Whether the program has opened the port, and the name it opened last.
  bool m_bPortOpened = false;
  std::string m_PortName;

  const TStartupPaths& Paths() const { return m_Paths; }
  // The "Bus Traffic" window, made when first opened and kept (hidden) after.
  CBusTrafficDlg* TrafficWindow() const { return m_pTraffic.get(); }
  // The program's own settings file (in the user's configuration folder);
  // empty when there is no such folder.
  std::string SettingsPath() const;

 private:
  bool SearchPort();
  bool OpenSelectedPort();
  bool TestPort();
  void Scan();

  TStartupPaths m_Paths;
  // How the last scan ended when it was cancelled (ScanNote); empty otherwise.
  std::string m_LastScanNote;
  TProgramSettings m_Settings;
  std::unique_ptr<CBusTrafficDlg> m_pTraffic;
  serialcom::PortLostHandler previousLostHandler_;
};

inline constexpr const char* kMsgNoConfigFile = "#0401,Can not find config file!";
// "#0403,Can not open the port com3:" and the reason the port layer gives on
// the next line.
std::string CannotOpenPortText(const std::string& portName, const std::string& reason);
// "#0404,The port com3 was lost: REASON." and that the next operation opens it again.
std::string PortLostText(const std::string& portName, const std::string& reason);
// "#0405,Can not save the program settings to PATH:" with the reason, and that
// the setting holds until the program ends.
std::string CannotSaveSettingsText(const std::string& path, const std::string& reason);
// The probe list's title note after a scan: empty for a scan that ran to its
// end; for a cancelled one whether the list is the earlier scan's (kept) and
// how many probes the cancelled scan had found.
std::string ScanNote(bool cancelled, bool keptEarlier, int found);
