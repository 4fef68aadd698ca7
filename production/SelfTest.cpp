/*
 * Thin wrappers that open a ProbeAccess at the given number for each call and pass it to the probe
 * session's transfer functions.
 */
#include "production/SelfTest.h"

#include <cstdio>

#include "kit/ProbeAccess.h"
#include "probe/SelfTest.h"

int CSelfTest::Write(CQRBBus& bus, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat) {
  kit::ProbeAccess probe(bus, serialNo);
  const int ok = probe::WriteSelfTest(probe, m_Request, kit::Show::Status);
  // The statuses are copied out whether the write succeeded or not.
  rxStat = probe.RxStat();
  addrBLStat = probe.AddrBLStat();
  return ok;
}

int CSelfTest::ReadPowerVoltage(CQRBBus& bus, uint32_t serialNo, float& volts) {
  kit::ProbeAccess probe(bus, serialNo);
  return probe::ReadPowerVoltage(probe, volts);
}

std::string CSelfTest::BytesText() const {
  // "XX XX XX XX" takes 11 characters plus the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", m_Request[0], m_Request[1], m_Request[2], m_Request[3]);
  return text;
}
