// The bus-wide questions, asked of the line rather than of one probe: the scan
// of a range of serial numbers, the acknowledgement of a serial-number range,
// the negative acknowledgement (every probe at once), and the last frames for
// the parameters console.
#pragma once

#include <cstdint>

#include "buslink/NeloProtocol.h"

class CSerialPort;

namespace probe {

class BusLine {
 public:
  BusLine(CNeloProtocol& protocol, CSerialPort& port) : protocol_(&protocol), port_(&port) {}

  // Every probe in firstSN..lastSN at targetBaud (hundreds of baud), their
  // system parameters into table (256 places); see CNeloProtocol::ScanModul.
  int Scan(uint16_t targetBaud, uint32_t firstSN, uint32_t lastSN, uint16_t* probeCount, TSysPara* table);
  // Whether a probe of the range `rangeCode` answers (one reply byte).
  int AckForRange(uint32_t rangeCode, uint8_t& rxStat, uint8_t& reply);
  // The negative acknowledgement: `length` bytes from whichever probe answers.
  int NegativeAck(uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, void* buffer);
  // BusLink's report of a transfer's status bytes.
  void ShowStatus(uint8_t rxStat, uint8_t addrBLStat);

  // The last frame sent and the last reply read (buslink::kFrameBufferSize
  // bytes each), and the reply's buffer cleared before a question whose reply
  // does not pass through it.
  const uint8_t* LastSent() const { return protocol_->TxBuffer; }
  const uint8_t* LastReceived() const { return protocol_->RxBuffer; }
  void ClearLastReceived();

 private:
  CNeloProtocol* protocol_;
  CSerialPort* port_;
};

}  // namespace probe
