// CSDI12Link: one SDI-12 exchange at a time over the bus object's serial port.
//
// SDI-12 runs at 1200 baud, 7 data bits, even parity, one stop bit. Every
// exchange starts with a break (0xF0 sent at 300 baud spaces the line for
// about 16.7 ms, which the converter passes on as the SDI-12 break), then the
// command text ending in "!", a fixed wait, and the answer ending in CR LF.
//
// The link shows no window: a wrong answer ("False Response!", caption
// "SDI-12") goes to the message handler given at construction (the dialogs
// route it to a message box, kavractl to its error stream), and the reason of
// the last failure stays in Reason() for a caller that reports it itself.
//
// Values of a data answer are read by their signs (each value is "+" or "-",
// up to seven digits and an optional point); an answer with fewer than three
// values or with other text is a false response, never zeros. Answers of the
// CRC variants (aMC!, aCC!) carry a CRC-16 (the ARC polynomial, over the
// address and the values) in three characters before CR LF; a mismatch is a
// false response.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CSerialPort;
struct TSysPara;

class CSDI12Link {
 public:
  enum ECommand : int {
    kAcknowledge,             // a!
    kAddressQuery,            // ?!
    kChangeAddress,           // aAb!
    kIdentification,          // aI!
    kStartMeasurement,        // aM!
    kStartMeasurementCrc,     // aMC!
    kStartVerification,       // aV!
    kStartConcurrent,         // aC!
    kStartConcurrentCrc,      // aCC!
    kSendData,                // aD0!
    kGetProtocol,             // aXGP!
    kSetProtocol,             // aXSP+p!
    kGetCalibration,          // aXGC!
    kSetCalibration,          // aXSC+nn!
    kCommandCount
  };

  using MessageHandler = std::function<void(const std::string& text, const std::string& caption)>;

  static constexpr const char* kCaption = "SDI-12";
  static constexpr const char* kMsgFalseResponse = "False Response!";
  static constexpr int kBufferSize = 255;
  // The line format of SDI-12 and of the QRB bus that the port returns to.
  static constexpr uint32_t kSdi12Baud = 1200;
  static constexpr uint32_t kBreakBaud = 300;
  static constexpr uint8_t kBreakByte = 0xF0;
  static constexpr uint32_t kBreakHoldMs = 40;
  // Time a measurement is given at least, whatever the probe announced.
  static constexpr uint32_t kMeasurementWaitMs = 6000;

  // Without a handler messages go to the plain error stream.
  explicit CSDI12Link(MessageHandler handler = {});

  uint8_t m_Command[kBufferSize] = {};
  uint8_t m_Response[kBufferSize] = {};
  uint16_t m_CharDelay = 2;  // ms per command character, and the base of the waits

  // The operations of the link. Flags: nonzero for success.
  void Break(CSerialPort* port);
  int Send(CSerialPort* port, char address, int code, const std::string& parameter = {});
  int Receive(CSerialPort* port);

  int Acknowledge(CSerialPort* port, char address);
  int AddressQuery(CSerialPort* port, char& address);
  int ChangeAddress(CSerialPort* port, char address, char newAddress);
  int Identification(CSerialPort* port, char address);
  // Starts a measurement of one of the four kinds (aM!, aMC!, aC!, aCC!):
  // send, wait, receive and check; seconds = the time the probe announced.
  int StartMeasurement(CSerialPort* port, char address, int code, int& seconds);
  // aD0! with the check of the address; the answer stays in m_Response.
  int SendData(CSerialPort* port, char address);
  // Start, wait for the data (at least kMeasurementWaitMs), break, aD0!, values.
  int Measurement(CSerialPort* port, char address, int code, char& answered, float& moist, float& temp, float& ec);
  // The values of the data answer in m_Response ("False Response!" when they cannot be read).
  int ReadValues(char address, bool crc, char& answered, float& moist, float& temp, float& ec);
  int Verification(CSerialPort* port, char address, int& sysErr, int& appErr);
  int GetProtocol(CSerialPort* port, char address, char& protocol);
  int SetProtocol(CSerialPort* port, char address, char protocol);
  int GetCalibration(CSerialPort* port, char address, int& number);
  int SetCalibration(CSerialPort* port, char address, int number);

  // The response as text (up to its first zero byte) and its length.
  std::string ResponseText() const;
  int ResponseLength() const { return m_ResponseLength; }
  // Why the last operation failed ("no answer from address 3", ...).
  const std::string& Reason() const { return m_Reason; }

  // The text of a command; empty for an unknown code.
  static std::string CommandText(char address, int code, const std::string& parameter);
  // The wait after sending a command (on top of the send delay), ms.
  static uint32_t WaitAfter(int code, uint16_t charDelay = 2);

  // Values of a data answer, read by their signs. crc: the three characters
  // before CR LF are a CRC, checked. False with a reason when the text is not
  // an address followed by at least three values.
  static bool ParseValues(const std::string& response, bool crc, char& address, float values[3], std::string& reason);
  // CRC-16/ARC ("123456789" gives 0xBB3D) and its three-character form.
  static uint16_t Crc16(const std::string& text);
  static std::string CrcText(uint16_t crc);
  // A probe table entry from an identification answer: the model (positions
  // 11 to 16) as name, the address as name character 18, the serial number
  // ("%5d" from 20), the hardware version (from 26) and the firmware version
  // (26 to 29, "07", 18 and 19); all else 0. Without a full answer only the
  // address is kept.
  static void FillSysPara(const std::string& identification, TSysPara& entry);
  // A valid probe address: "0" to "9", "A" to "Z", "a" to "z".
  static bool ValidAddress(char c);

 private:
  int Exchange(CSerialPort* port, char address, int code, const std::string& parameter);
  bool FalseResponse(const std::string& why);
  bool Fail(const std::string& why);
  bool Ends(int at) const;
  // Break, aD0! and the check of the first length characters of the answer.
  int DataAnswer(CSerialPort* port, char address, int length);

  MessageHandler handler_;
  int m_ResponseLength = 0;
  std::string m_Reason;
};
