/*
 * Forwards each bus-wide question to the CNeloProtocol held by the line, always passing the line's
 * own serial port. The last-frame views are the protocol's own TxBuffer and RxBuffer arrays.
 */
#include "probe/BusLine.h"

#include <cstring>

namespace probe {

int BusLine::Scan(uint16_t targetBaud, uint32_t firstSN, uint32_t lastSN, uint16_t* probeCount, TSysPara* table) {
  return protocol_->ScanModul(port_, targetBaud, firstSN, lastSN, probeCount, table);
}

int BusLine::AckForRange(uint32_t rangeCode, uint8_t& rxStat, uint8_t& reply) {
  return protocol_->GetAckForSNRange(port_, rangeCode, rxStat, reply);
}

int BusLine::NegativeAck(uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, void* buffer) {
  return protocol_->GetNegativeAck(port_, rxStat, addrBLStat, length, buffer);
}

void BusLine::ShowStatus(uint8_t rxStat, uint8_t addrBLStat) { protocol_->ShowRxStatOrAddrBLStat(rxStat, addrBLStat); }

// Clears the whole RxBuffer array, since sizeof is taken of the array and not of a pointer, so a
// stale reply cannot show through LastReceived.
void BusLine::ClearLastReceived() { std::memset(protocol_->RxBuffer, 0, sizeof protocol_->RxBuffer); }

}  // namespace probe
