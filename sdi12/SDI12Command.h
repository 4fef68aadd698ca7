// CSDI12Command: dialog 209 "SDI-12 Command". Sends the standard SDI-12
// commands to one probe address and shows each answer in the field beside its
// button. Opened from the SDI-12 probe list with the selected probe's address.
//
// Every button acts on the address shown in "Probe Address:" (read when the
// button is pressed); an empty or invalid address gets "False address!".
#pragma once

#include <string>

#include "ui/Dialog.h"
#include "sdi12/SDI12Link.h"

class CQRBBus;
struct TConfiguration;

class CSDI12Command : public ui::Dialog {
 public:
  enum { IDD = 209 };
  enum : int {
    IDC_GET_ACK = 1060,
    IDC_SEND_ID = 1368,
    IDC_CHANGE_ADDRESS = 1343,
    IDC_ADDRESS_QUERY = 1310,
    IDC_GET_VERIFICATION = 1344,
    IDC_GET_MEASUREMENT = 1345,
    IDC_GET_MEASUREMENT_CRC = 1346,
    IDC_GET_CONCURRENT = 1347,
    IDC_GET_CONCURRENT_CRC = 1348,
    IDC_PROBE_ADDRESS = 1287,
    IDC_ACK_RESULT = 1288,
    IDC_NEW_ADDRESS = 1289,
    IDC_QUERY_RESULT = 1290,
    IDC_ID_RESULT = 1228,
    IDC_VERIFICATION_RESULT = 1353,
    IDC_MEASUREMENT_RESULT = 1354,
    IDC_MEASUREMENT_CRC_RESULT = 1355,
    IDC_CONCURRENT_RESULT = 1356,
    IDC_CONCURRENT_CRC_RESULT = 1357,
  };

  CSDI12Command(CQRBBus& bus, TConfiguration& config, char address);

  std::string m_ProbeAddress;  // "Probe Address:"
  std::string m_NewAddress;    // "Enter the new address"

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  // Reads the fields; false (after "False address!") without a valid address.
  bool ReadAddress(char& address);
  void OnGetAck();
  void OnSendIdentification();
  void OnChangeAddress();
  void OnAddressQuery();
  void OnGetVerification();
  void OnMeasurement(int code, int resultId, const char* failure);

  CQRBBus& bus_;
  CSDI12Link link_;
};

// The link's own messages ("False Response!", caption "SDI-12") as message boxes.
CSDI12Link::MessageHandler Sdi12MessageBoxes();

// Reads the dialog's fields and takes the first character of the address text
// (edit addressId); an empty or invalid one gets "False address!" and the focus.
bool ReadProbeAddress(ui::Dialog& dialog, const std::string& text, int addressId, char& address);

inline constexpr const char* kMsgFalseAddress = "False address!";
