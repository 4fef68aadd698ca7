// CSelfTest: the probe's self-test request and its power voltage, as the
// dialog and the station hold them; the transfers are the probe session's
// (probe/SelfTest.h), which kavractl runs too.
//
// The request is four bytes, test number then parameters 1 to 3, written as
// action parameter 11, item 0. The probe takes it only in its self-test event
// (event 4). The power voltage is action parameter 10, item 0, a single
// precision number.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CQRBBus;

class CSelfTest {
 public:
  std::array<uint8_t, 4> m_Request{};  // test number, parameter 1, 2, 3

  // Writes the request. rxStat and addrBLStat take the transfer's statuses;
  // a probe status 100 to 199 passes as success and is left in addrBLStat.
  int Write(CQRBBus& bus, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat);
  // Reads the power voltage; silent, the caller reports a failure.
  static int ReadPowerVoltage(CQRBBus& bus, uint32_t serialNo, float& volts);
  // "01 3F 00 00": the request as it goes on the wire.
  std::string BytesText() const;
};
