// CSDI12ProbeList: dialog 211 "Probe List with SDI-12" with menu 201, the
// SDI-12 counterpart of the QRB probe list. "Scan Probe" opens the configured
// port for SDI-12, acknowledges the candidate addresses, asks each probe that
// answered for its identification, fills the bus object's probe table with
// what the identification carries and lists the probes. The menu opens the
// SDI-12 command dialogs and the SDI-12 test for the selected probe.
//
// When the dialog closes the port goes back to the line format it had when the
// dialog opened (a port that was not open yet: the QRB bus's 9600 baud, 8 data
// bits, odd parity, two stop bits, DTR and RTS off), so that a QRB scan after
// it finds its probes.
#pragma once

#include <string>
#include <vector>

#include "ui/Dialog.h"
#include "buslink/Records.h"
#include "sdi12/SDI12Link.h"
#include "serialcom/SerialPort.h"

class CQRBBus;
struct TConfiguration;

class CSDI12ProbeList : public ui::Dialog {
 public:
  enum {
    IDD = 211,
    IDR_MENU = 201,
    IDC_LIST = 1342,
    IDC_RANGE_DIGITS = 1338,
    IDC_RANGE_CAPITALS = 1339,
    IDC_RANGE_SMALL = 1340,
    IDC_ADDRESS = 1341,
    IDC_SCAN = 1060,
    ID_EXIT = 32836,
    ID_SDI12_COMMAND = 32837,
    ID_EXTENDED_COMMAND = 32838,
    ID_TEST = 32839,
  };

  CSDI12ProbeList(TConfiguration& config, CQRBBus& bus);

  int m_SelectedRow = 0;
  std::string m_Address = "0";  // combo box 1341
  int m_Digits = 1;             // "0-9"
  int m_Capitals = 0;           // "A-Z"
  int m_Small = 0;              // "a-z"
  char m_FirstAddress = 0;      // address of the first probe found

  // Fills the probe table entry from an identification answer.
  static void FillEntry(const std::string& identification, TSysPara& entry);
  // The addresses a scan tries, in order, for the switches and the combo box.
  static std::vector<char> Candidates(bool digits, bool capitals, bool small, char extra);
  void FillList();

  static constexpr const char* kMsgOpenFailed = "The port %s can not be opened for SDI-12!";

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void OnScan();
  void OnListClick();
  char SelectedAddress() const;
  void RestoreLine();

  TConfiguration& config_;
  CQRBBus& bus_;
  CSDI12Link link_;
  bool savedOpen_ = false;
  DCB saved_;
};

namespace sdi12 {
}  // namespace sdi12
