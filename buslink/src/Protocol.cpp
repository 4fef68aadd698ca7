// CProtocol transport: frames, checks, single exchanges and status messages.
#include "buslink/Protocol.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "buslink/Crc8.h"
#include "buslink/src/Internal.h"

static_assert(std::endian::native == std::endian::little, "BusLink copies little-endian wire values directly");

namespace {

// Fixed waits of the transport, in milliseconds.
// After a reply header with a wrong CRC: the rest of that reply passes
// before both directions of the port are purged.
constexpr uint32_t kHeaderCrcSettleMs = 110;
// After a data block with a wrong CRC, and after a one-byte answer: bytes
// still under way (from further answering probes) arrive before the purge.
constexpr uint32_t kTailSettleMs = 10;
// The probe's turn-around before its one-byte short acknowledgement.
constexpr uint32_t kShortAckWaitMs = 100;
// Before the answer to a range question or to the negative acknowledgement:
// ten bytes' transmit time.
constexpr uint32_t kAnyProbeWaitBytes = 10;

}  // namespace

namespace buslink {

const TErrMessage RxStatMessages[kRxStatRows] = {
    {0, "#0200,No error"},
    {1, "#0201,No answer"},
    {2, "#0202,Timeout in receiving address block"},
    {3, "#0203,CRC error in received address block"},
    {4, "#0204,No data block received"},
    {5, "#0205,Data length is mismatch"},
    {6, "#0206,Timeout in receiving data block"},
    {7, "#0207,CRC error in received data block"},
};

const TErrMessage ProbeStatMessages[kProbeStatRows] = {
    {0, "No error"},
    {1, "Received address block invalid"},
    {2, "Received address block check CRC"},
    {3, "Received data block check CRC"},
    {4, "Time out of receiving data block"},
    {5, "V24"},
    {6, "UART"},
    {7, "Time out of transmitting address block"},
    {8, "Time out of transmitting data block"},
    {20, "No command"},
    {21, "Parameter number isn't in table"},
    {22, "Get page parameter"},
    {23, "Set page parameter"},
    {24, "Parameter is not writable"},
    {25, "TDR scan parameter"},
    {26, "The probe has no service right"},
    {27, "Setting all parameters needs the service right"},
    {28, "The event of TDRScan must be set in advance"},
    {29, "Baud rate is too small"},
    {30, "Baud rate is too big"},
    {41, "No response from EEPROM"},
    {42, "Page writing is out of range"},
    {43, "SCL stuck to low"},
    {44, "SDA stuck to low"},
    {45, "Write memory address"},
    {46, "Write data to EEPROM"},
    {47, "Get image parameter"},
    {50, "ASIC check is failed"},
    {60, "Power Voltage is too low"},
    {100, "TDR position is over flow"},
    {101, "TDR position is under flow"},
    {102, "Get ASIC temperature"},
    {103, "EC divisor is zero"},
    {104, "Measuring time is zero"},
    {105, "Tp is out of range"},
    {106, "Resistor is out of range"},
    {108, "No reflect point is found"},
    {109, "No reflect point is found"},
    {110, "No material"},
    {111, "EMC error"},
    {112, "EMC output"},
    {120, "ADC convert"},
    {121, "DAC convert"},
    {122, "Get material temperature"},
    {123, "Get material temperature"},
    {130, "Minimal or maximal gain threshold in calculating coefficients"},
    {131, "Divisor is zero in ASIC temperature compensation"},
    {132, "Actual moisture is too large in DAC"},
    {133, "Actual moisture is too small in DAC"},
    {134, "Actual temperature is too large in DAC"},
    {135, "Actual temperature is too small in DAC"},
    {136, "TpMDivisor is zero"},
    {137, "T to Ms mode is out of range"},
    {138, "Ratio divisor is zero"},
    {150, "DAC code is too small!"},
    {151, "DAC code is too large!"},
    {255, "More\tdata"},
};

}  // namespace buslink

using namespace buslink;

namespace {

void Notify(CSerialPort* port, TrafficDirection direction, const uint8_t* data, int length, int requested) {
  if (!detail::TrafficObserved()) return;
  TrafficEvent event{direction, port->Clock().NowMs(), data, length < 0 ? 0 : length, requested, 0, 0};
  detail::NotifyTraffic(event);
}

// Tells the traffic observer the receive's verdict when the receive returns,
// whichever way it ends: the statuses as the caller gets them.
class VerdictNotice {
 public:
  VerdictNotice(CSerialPort* port, const uint8_t& rxStat, const uint8_t* probeStat)
      : port_(port), rxStat_(rxStat), probeStat_(probeStat) {}
  ~VerdictNotice() {
    if (port_ == nullptr || !detail::TrafficObserved()) return;
    TrafficEvent event{TrafficDirection::Verdict, port_->Clock().NowMs(), nullptr, 0, 0, rxStat_,
                       probeStat_ != nullptr ? *probeStat_ : uint8_t{0}};
    detail::NotifyTraffic(event);
  }
  VerdictNotice(const VerdictNotice&) = delete;
  VerdictNotice& operator=(const VerdictNotice&) = delete;

 private:
  CSerialPort* port_;
  const uint8_t& rxStat_;
  const uint8_t* probeStat_;
};

// Reads up to count reply bytes within the port's receive time-out and shows
// them to the traffic observer.
int ReadBytes(CSerialPort* port, uint8_t* buffer, int count) {
  const int got = port->Read(buffer, count, 0);
  Notify(port, TrafficDirection::Received, buffer, got, count);
  return got;
}

// Late replies to earlier requests dropped in one receive at most: a line
// that keeps bringing them is not waited on for ever.
constexpr int kMaxRepliesDropped = 4;

// Length of the frame last sent as an echoing adapter hands it back (0 when
// nothing was sent yet or echo recognition is off).
int EchoLength(const CSerialPort* port, const uint8_t* txBuffer) {
  if (!port->EchoRecognition() || txBuffer[0] != 0xFD) return 0;
  return static_cast<int>(sizeof(TQRBNAddrBlock)) + txBuffer[2];
}

}  // namespace

namespace buslink {

bool AnswersAnotherRequest(const uint8_t* reply, const uint8_t* request) {
  if (reply == nullptr || request == nullptr || request[0] != 0xFD) return false;
  const bool broadcast = request[3] == 0xFF && request[4] == 0xFF && request[5] == 0xFF;
  if (broadcast || reply[3] != request[3] || reply[4] != request[4] || reply[5] != request[5]) return false;
  return reply[1] != request[1] && IsQRBCommand(reply[1]);
}

}  // namespace buslink

CProtocol::CProtocol(uint32_t /*nominalBaudRate*/) : TxBuffer{}, RxBuffer{}, DelayTimePerByte(2) {}

CProtocol::~CProtocol() = default;

uint8_t CProtocol::CalCRC8(const uint8_t* data, uint8_t length) {
  if (data == nullptr) return 0;
  return Crc8(data, length);
}

uint8_t CProtocol::CalCRC(uint8_t init, const uint8_t* data, uint8_t length) {
  if (data == nullptr) return init;
  return Crc8Continue(init, data, length);
}

uint8_t CProtocol::CalAddrCheckSum(const TQRBNAddrBlock* header) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(header);
  unsigned sum = 0;
  for (int i = 0; i < 6; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

uint8_t CProtocol::CalDataCheckSum(const uint8_t* data, uint8_t length) {
  unsigned sum = 0;
  for (int i = 0; data != nullptr && i < length; ++i) sum += data[i];
  return static_cast<uint8_t>(sum);
}

void CProtocol::ComposeAddrBlock(TQRBNAddrBlock* header, uint8_t command, int32_t address, uint8_t lengthByte) {
  const auto addr = static_cast<uint32_t>(address);
  header->StartByte = 0xFD;
  header->Command = command;
  header->Length = lengthByte;
  header->Address[0] = static_cast<uint8_t>(addr);
  header->Address[1] = static_cast<uint8_t>(addr >> 8);
  header->Address[2] = static_cast<uint8_t>(addr >> 16);
  header->CRC = CalCRC8(reinterpret_cast<const uint8_t*>(header), 6);
}

int CProtocol::IsDataParaValid(int length, const void* data) {
  if (length >= 253) {
    DLLMessageBox("#0208,Data block is greater than 252!");
    return 0;
  }
  if (length > 0 && data == nullptr) {
    DLLMessageBox("#0209,Data block >0 and data pointer is NULL!");
    return 0;
  }
  return 1;
}

int CProtocol::SetDelayTimePerByte(uint16_t ms) {
  DelayTimePerByte = ms;
  return 1;
}

int CProtocol::GetDelayTimePerByte(uint16_t& ms) {
  ms = DelayTimePerByte;
  return 1;
}

void CProtocol::DLLMessageBox(const char* text) { ShowMessage(text != nullptr ? text : ""); }

int CProtocol::GetErrMessage(int tableSelector, const TErrMessage* table, int code, char* text) {
  if (text != nullptr) text[0] = 0;
  if (table == nullptr) return 0;
  const int rows = tableSelector != 0 ? kProbeStatRows : kRxStatRows;
  for (int i = 0; i < rows; ++i) {
    if (table[i].Code == code) {
      if (text != nullptr) {
        std::strncpy(text, table[i].Text, sizeof(table[i].Text) - 1);
        text[sizeof(table[i].Text) - 1] = 0;
      }
      return 1;
    }
  }
  return 0;
}

void CProtocol::ShowRxStatOrAddrBLStat(uint8_t rxStat, uint8_t addrBLStat) {
  constexpr size_t kMaxMessage = 99;  // each message is cut to 99 characters
  char text[sizeof(TErrMessage::Text)];
  if (rxStat != 0) {
    GetErrMessage(0, RxStatMessages, rxStat, text);
    std::string message = std::string("Kavr Error:") + " " + text;
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);
    DLLMessageBox(message.c_str());
  }
  if (addrBLStat != 0) {
    GetErrMessage(1, ProbeStatMessages, addrBLStat, text);
    std::string message = std::string("Nelo Error:") + std::to_string(addrBLStat) + " " + text;
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);
    DLLMessageBox(message.c_str());
  }
}

int CProtocol::SendData(CSerialPort* port, int32_t address, uint8_t command, int length, const void* data) {
  const int ok = SendData_NoErrShow(port, address, command, length, data);
  if (!ok) DLLMessageBox("#0210,Send data failed!");
  return ok;
}

int CProtocol::SendData_NoErrShow(CSerialPort* port, int32_t address, uint8_t command, int length,
                                  const void* data) {
  if (!IsDataParaValid(length, data)) return 0;
  if (length < 0) length = 0;

  std::memset(TxBuffer + 1, 0, sizeof(TxBuffer) - 1);
  auto* header = reinterpret_cast<TQRBNAddrBlock*>(TxBuffer);
  ComposeAddrBlock(header, command, address, static_cast<uint8_t>(length > 0 ? length + 1 : 0));
  int frameLength = static_cast<int>(sizeof(TQRBNAddrBlock));
  if (length > 0) {
    std::memcpy(TxBuffer + frameLength, data, static_cast<size_t>(length));
    TxBuffer[frameLength + length] = CalCRC8(TxBuffer + frameLength, static_cast<uint8_t>(length));
    frameLength += length + 1;
  }
  if (port == nullptr) return 0;

  port->PurgeComm(PURGE_RXCLEAR);
  port->PurgeComm(PURGE_TXCLEAR);
  const int written = port->Write(TxBuffer, frameLength);
  Notify(port, TrafficDirection::Sent, TxBuffer, written, frameLength);
  // The frame's transmit wait is owed, not slept here: the reply waits that
  // follow join it in one deadline, taken before the port's next step.
  port->DelayBeforeNextIo(static_cast<uint32_t>(frameLength) * DelayTimePerByte);
  return written == frameLength ? 1 : 0;
}

int CProtocol::ReceiveData(CSerialPort* port, uint8_t& rxStat, uint8_t& addrBLStat, int length, void* buffer) {
  const VerdictNotice notice(port, rxStat, &addrBLStat);
  rxStat = kRxOk;
  addrBLStat = 0;
  if (!IsDataParaValid(length, buffer)) return 0;
  if (length < 0) length = 0;

  std::memset(RxBuffer, 0, sizeof(RxBuffer));
  if (port == nullptr) {
    rxStat = kRxNoAnswer;
    return 0;
  }
  constexpr int kHeader = static_cast<int>(sizeof(TQRBNAddrBlock));
  int got = ReadBytes(port, RxBuffer, kHeader);
  // An echoing adapter hands the request back first: seven bytes equal to the
  // request header, then its data block. The whole frame repeated is dropped
  // and the reply read with a fresh header time-out. Only the sent frame is
  // compared; what the reply carries in its unexamined bytes plays no part.
  // Bytes read behind a matching header that turn out not to repeat the
  // frame belong to the reply's data block and are kept.
  int prefetched = 0;
  const int echoLength = EchoLength(port, TxBuffer);
  if (echoLength >= kHeader && got == kHeader && std::memcmp(RxBuffer, TxBuffer, kHeader) == 0) {
    const int tail = echoLength - kHeader;
    const int gotTail = tail > 0 ? ReadBytes(port, RxBuffer + kHeader, tail) : 0;
    if (gotTail == tail && std::memcmp(RxBuffer + kHeader, TxBuffer + kHeader, static_cast<size_t>(tail)) == 0) {
      std::memset(RxBuffer, 0, sizeof(RxBuffer));
      got = ReadBytes(port, RxBuffer, kHeader);
    } else {
      prefetched = gotTail;
    }
  }
  // A late reply to an earlier request (one that came after that request's
  // time-out, a retry then sent) is read whole and dropped, and the reply is
  // awaited with a fresh header time-out, as after an echo. Each one dropped
  // is a frame of its own for the traffic observer.
  for (int dropped = 0; dropped < kMaxRepliesDropped && prefetched == 0 && got == kHeader &&
                        CalCRC8(RxBuffer, 6) == RxBuffer[6] && AnswersAnotherRequest(RxBuffer, TxBuffer);
       ++dropped) {
    if (RxBuffer[2] > 0) ReadBytes(port, RxBuffer + kHeader, RxBuffer[2]);
    std::memset(RxBuffer, 0, sizeof(RxBuffer));
    got = ReadBytes(port, RxBuffer, kHeader);
  }
  if (got <= 0) {
    rxStat = kRxNoAnswer;
    return 0;
  }
  if (got < kHeader) {
    rxStat = kRxHeaderTimeout;
    return 0;
  }
  if (CalCRC8(RxBuffer, 6) != RxBuffer[6]) {
    rxStat = kRxHeaderCrc;
    port->Delay(kHeaderCrcSettleMs);
    port->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    return 0;
  }
  const uint8_t probeStatus = RxBuffer[0];
  if (probeStatus >= 1 && probeStatus <= 99) {
    addrBLStat = probeStatus;
    return 0;
  }
  if (probeStatus >= 100 && probeStatus <= 199) addrBLStat = probeStatus;

  const int blockLength = RxBuffer[2];
  if (blockLength == 0 && length > 0) {
    rxStat = kRxNoDataBlock;
    return 0;
  }
  if (length > 0 && blockLength - 1 != length) {
    rxStat = kRxLengthMismatch;
    return 0;
  }
  if (blockLength == 0) return 1;
  if (length == 0 && blockLength > 1) return 0;

  // The whole data block (data and its CRC) fits behind the header: the length
  // byte is at most 253 here, since it matched length + 1 or is 1.
  port->Delay(static_cast<uint32_t>(blockLength) * DelayTimePerByte);
  int gotData = std::min(prefetched, blockLength);
  if (gotData < blockLength) gotData += ReadBytes(port, RxBuffer + kHeader + gotData, blockLength - gotData);
  if (gotData < blockLength) {
    rxStat = kRxDataTimeout;
    return 0;
  }
  if (CalCRC8(RxBuffer + kHeader, static_cast<uint8_t>(blockLength - 1)) != RxBuffer[kHeader + blockLength - 1]) {
    rxStat = kRxDataCrc;
    port->Delay(kTailSettleMs);
    port->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    return 0;
  }
  if (length > 0) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::memcpy(buffer, RxBuffer + kHeader, static_cast<size_t>(length));
  }
  return 1;
}

int CProtocol::ReceiveShortData(CSerialPort* port, uint8_t& rxStat, uint8_t& reply) {
  const VerdictNotice notice(port, rxStat, nullptr);
  rxStat = kRxOk;
  if (port == nullptr) {
    rxStat = kRxNoAnswer;
    return 0;
  }
  uint8_t byte = 0;
  int got = ReadBytes(port, &byte, 1);
  // A first byte that starts the echo of the request is the reply only when
  // the rest of the request does not follow it.
  const int echoLength = EchoLength(port, TxBuffer);
  if (echoLength > 1 && got == 1 && byte == TxBuffer[0]) {
    uint8_t tail[kFrameBufferSize];
    const int gotTail = ReadBytes(port, tail, echoLength - 1);
    if (gotTail == echoLength - 1 && std::memcmp(tail, TxBuffer + 1, static_cast<size_t>(gotTail)) == 0)
      got = ReadBytes(port, &byte, 1);
  }
  if (got <= 0) {
    rxStat = kRxNoAnswer;
    return 0;
  }
  reply = byte;
  port->Delay(kTailSettleMs);
  // Further answering probes must leave nothing behind for the next exchange.
  port->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  return 1;
}

int CProtocol::GetLongAck(CSerialPort* port, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat) {
  rxStat = kRxOk;
  addrBLStat = 0;
  if (!SendData(port, static_cast<int32_t>(serialNo), kCmdLongAck, 0, nullptr)) return 0;
  return ReceiveData(port, rxStat, addrBLStat, 0, nullptr);
}

int CProtocol::GetShortAck(CSerialPort* port, uint32_t serialNo, uint8_t& rxStat, uint8_t& reply) {
  rxStat = kRxOk;
  if (!SendData(port, static_cast<int32_t>(serialNo), kCmdShortAck, 0, nullptr)) return 0;
  port->Delay(kShortAckWaitMs);
  if (!ReceiveShortData(port, rxStat, reply)) return 0;
  return reply == ShortAckByte(serialNo) ? 1 : 0;
}

int CProtocol::GetAckForSNRange(CSerialPort* port, uint32_t rangeCode, uint8_t& rxStat, uint8_t& reply) {
  rxStat = kRxOk;
  if (!SendData(port, static_cast<int32_t>(rangeCode), kCmdRangeAck, 0, nullptr)) return 0;
  port->Delay(kAnyProbeWaitBytes * DelayTimePerByte);
  return ReceiveShortData(port, rxStat, reply);
}

int CProtocol::GetNegativeAck(CSerialPort* port, uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length,
                              void* buffer) {
  rxStat = kRxOk;
  addrBLStat = 0;
  if (!SendData(port, static_cast<int32_t>(kAllProbes), kCmdNegativeAck, 0, nullptr)) return 0;
  port->Delay(kAnyProbeWaitBytes * DelayTimePerByte);
  return ReceiveData(port, rxStat, addrBLStat, length, buffer);
}
