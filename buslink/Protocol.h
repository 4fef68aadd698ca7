// CProtocol: the QRB transport and the parameter transfers built on it.
//
// The class layout is part of BusLink's interface: KavraTool holds the protocol
// object by value, reads TxBuffer and RxBuffer directly and derives its own
// classes from CProtocol and CNeloProtocol. Fields stay in this order.
//
// Every operation returns nonzero for success. Transfers come in a form that
// shows its own message boxes and, mostly, a _NoErrShow form that leaves the
// receive status and the probe status to the caller.
#pragma once

#include <cstdint>

#include "buslink/BusLinkHooks.h"
#include "buslink/QRBWire.h"
#include "buslink/Records.h"
#include "serialcom/SerialPort.h"

namespace buslink {

inline constexpr int kFrameBufferSize = 260;
inline constexpr int kMaxDataLength = 252;       // data bytes in one frame
inline constexpr int kReadBlockSize = 252;       // data bytes of one read block
inline constexpr int kWriteBlockSize = 250;      // payload bytes of one write block
inline constexpr int kMaxTDRPoints = 128;
inline constexpr int kTDRChunkPoints = 50;

// Status tables: receive status (8 rows) and probe status (57 rows).
inline constexpr int kRxStatRows = 8;
inline constexpr int kProbeStatRows = 57;
extern const TErrMessage RxStatMessages[kRxStatRows];
extern const TErrMessage ProbeStatMessages[kProbeStatRows];

// Receive status codes.
enum RxStatus : uint8_t {
  kRxOk = 0,
  kRxNoAnswer = 1,
  kRxHeaderTimeout = 2,
  kRxHeaderCrc = 3,
  kRxNoDataBlock = 4,
  kRxLengthMismatch = 5,
  kRxDataTimeout = 6,
  kRxDataCrc = 7,
};

// Whether a reply header (7 bytes, its CRC checked) answers a request other
// than the one whose frame is request: the receiver does not need bytes 1 and
// 3 to 5 of a reply, but a probe that fills them with the command and the
// serial number it answers tells which request a reply belongs to. A reply
// that names the probe of the request (not a broadcast) and another command
// number is the late reply to an earlier request. A probe that puts anything
// else there never matches both, so its replies are taken as they come.
bool AnswersAnotherRequest(const uint8_t* replyHeader, const uint8_t* request);

}  // namespace buslink

class CProtocol {
 public:
  explicit CProtocol(uint32_t nominalBaudRate = 9600);
  CProtocol(const CProtocol&) = default;
  CProtocol& operator=(const CProtocol&) = default;
  virtual ~CProtocol();

  // The last frame sent (bytes after it are zero) and the last reply read by
  // ReceiveData (7 header bytes, then data and data CRC).
  uint8_t TxBuffer[buslink::kFrameBufferSize];
  uint8_t RxBuffer[buslink::kFrameBufferSize];
  // Transmit time allowed per byte, in milliseconds.
  uint16_t DelayTimePerByte;

  // --- acknowledgements ---
  int GetLongAck(CSerialPort* port, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat);
  int GetShortAck(CSerialPort* port, uint32_t serialNo, uint8_t& rxStat, uint8_t& reply);
  int GetAckForSNRange(CSerialPort* port, uint32_t rangeCode, uint8_t& rxStat, uint8_t& reply);
  int GetNegativeAck(CSerialPort* port, uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, void* buffer);

  // --- checks ---
  uint8_t CalCRC8(const uint8_t* data, uint8_t length);
  uint8_t CalCRC(uint8_t init, const uint8_t* data, uint8_t length);

  int SetDelayTimePerByte(uint16_t ms);
  int GetDelayTimePerByte(uint16_t& ms);

  // --- messages ---
  void DLLMessageBox(const char* text);
  // Copies the text of code from a status table (57 rows when tableSelector is
  // nonzero, else 8) into text (100 characters); nonzero when found.
  int GetErrMessage(int tableSelector, const TErrMessage* table, int code, char* text);
  void ShowRxStatOrAddrBLStat(uint8_t rxStat, uint8_t addrBLStat);

  // --- parameter transfers ---
  int GetPara(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
              uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, void* buffer);
  int GetPara_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                        uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, void* buffer);
  int SetPara(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
              uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, const void* data);
  int SetPara_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                        uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, const void* data);

  // --- group operations: (port, serial number, parameter, item, statuses, length, buffer) ---
  // A _NoErrShow form shows none of the status boxes of a failed transfer.
  // GetProbeConfig_NoErrShow, GetActionPara_NoErrShow and GetStatisPara_NoErrShow
  // are the defined exception: they send through GetPara, so a failed port
  // write still shows "#0210,Send data failed!". That is kept on purpose.
#define BUSLINK_GET_OP(Name) \
  int Name(CSerialPort* port, uint32_t serialNo, uint8_t para, uint8_t item, uint8_t& rxStat, uint8_t& addrBLStat, \
           uint16_t length, void* buffer);
#define BUSLINK_SET_OP(Name) \
  int Name(CSerialPort* port, uint32_t serialNo, uint8_t para, uint8_t item, uint8_t& rxStat, uint8_t& addrBLStat, \
           uint16_t length, const void* data);
  BUSLINK_GET_OP(GetSysPara)
  BUSLINK_SET_OP(SetSysPara)
  BUSLINK_GET_OP(GetDeviceConfig)
  BUSLINK_GET_OP(GetDeviceConfig_NoErrShow)
  BUSLINK_SET_OP(SetDeviceConfig)
  BUSLINK_SET_OP(SetDeviceConfig_NoErrShow)
  BUSLINK_GET_OP(GetDeviceCali)
  BUSLINK_SET_OP(SetDeviceCali)
  BUSLINK_GET_OP(GetProbeConfig)
  BUSLINK_GET_OP(GetProbeConfig_NoErrShow)
  BUSLINK_SET_OP(SetProbeConfig)
  BUSLINK_GET_OP(GetProbeCali)
  BUSLINK_SET_OP(SetProbeCali)
  BUSLINK_GET_OP(GetActionPara)
  BUSLINK_GET_OP(GetActionPara_NoErrShow)
  BUSLINK_SET_OP(SetActionPara)
  BUSLINK_SET_OP(SetActionPara_NoErrShow)
  BUSLINK_GET_OP(GetMeasurePara)
  BUSLINK_GET_OP(GetMeasurePara_NoErrShow)
  BUSLINK_SET_OP(SetMeasurePara)
  BUSLINK_GET_OP(GetTpMoist)
  BUSLINK_SET_OP(SetTpMoist)
  BUSLINK_GET_OP(GetApplPara)
  BUSLINK_SET_OP(SetApplPara)
  BUSLINK_GET_OP(GetStatisPara)
  BUSLINK_GET_OP(GetStatisPara_NoErrShow)
  BUSLINK_GET_OP(GetErrorPara)
#undef BUSLINK_GET_OP
#undef BUSLINK_SET_OP

  // EEPROM image: commands 60/61, parameter 255, item 0.
  int GetEPRImage(CSerialPort* port, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length,
                  void* buffer);
  int SetEPRImage(CSerialPort* port, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length,
                  const void* data);

  // TDR scan; points must hold 128 points (640 bytes).
  int DoTDRScan(CSerialPort* port, uint32_t serialNo, TTDRScanPara para, uint8_t& rxStat, uint8_t& addrBLStat,
                TTDRScanOnePoint* points);
  int DoTDRScan_NoErrShow(CSerialPort* port, uint32_t serialNo, TTDRScanPara para, uint8_t& rxStat,
                          uint8_t& addrBLStat, TTDRScanOnePoint* points);

  // One complete measurement: start it, poll up to 20 s, read the 64-byte block.
  int GetAllMeasData(CSerialPort* port, uint32_t serialNo, TMeasurePara* measurePara);
  int GetAllMeasData_NoErrShow(CSerialPort* port, uint32_t serialNo, TMeasurePara* measurePara);

  // Number of TDR points of a scan request (0 when the request is invalid:
  // span 0, end below start, or more than 128 points).
  static int TDRPointCount(const TTDRScanPara& para);
  // How long DoTDRScan waits after asking for a chunk of this many points
  // before it reads the reply: the probe measures every point measNum times
  // (about 120 us each) first.
  static uint32_t TDRChunkWaitMs(int points, uint16_t measNum);

 protected:
  int SendData(CSerialPort* port, int32_t address, uint8_t command, int length, const void* data);
  int SendData_NoErrShow(CSerialPort* port, int32_t address, uint8_t command, int length, const void* data);
  int ReceiveData(CSerialPort* port, uint8_t& rxStat, uint8_t& addrBLStat, int length, void* buffer);
  int ReceiveShortData(CSerialPort* port, uint8_t& rxStat, uint8_t& reply);

  // Byte sums (modulo 256) of a header and of data: offered to derived
  // classes as part of the exported interface; no QRB frame carries them.
  uint8_t CalAddrCheckSum(const TQRBNAddrBlock* header);
  uint8_t CalDataCheckSum(const uint8_t* data, uint8_t length);
  void ComposeAddrBlock(TQRBNAddrBlock* header, uint8_t command, int32_t address, uint8_t lengthByte);
  int IsDataParaValid(int length, const void* data);

 private:
  int GetParaImpl(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                  uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, void* buffer, bool showSendError);
  int SetParaImpl(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                  uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, const void* data, bool showSendError);
  int DoTDRScanImpl(CSerialPort* port, uint32_t serialNo, TTDRScanPara para, uint8_t& rxStat, uint8_t& addrBLStat,
                    TTDRScanOnePoint* points, bool showErrors);
  int GetAllMeasDataImpl(CSerialPort* port, uint32_t serialNo, TMeasurePara* measurePara, bool showErrors);
};
