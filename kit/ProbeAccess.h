// The probe session as the dialogs hold it: a probe::ProbeSession (probe/)
// on the bus object's line, whose reports go to the program's message boxes.
// Dialogs name it kit::ProbeAccess and take Show, TVerifiedWrite, VerifyWrite
// and EventScope from here as well.
#pragma once

#include <cstdint>

#include "probe/ProbeSession.h"

class CQRBBus;
class CSerialPort;

namespace kit {

using probe::EventScope;
using probe::Show;
using probe::TVerifiedWrite;
using probe::VerifyWrite;

class ProbeAccess : public probe::ProbeSession {
 public:
  ProbeAccess(CQRBBus& bus, uint32_t serialNo);
  // The probe reached through `port` rather than the bus object's own port,
  // for a dialog that is handed its port.
  ProbeAccess(CQRBBus& bus, uint32_t serialNo, CSerialPort& port);

  CQRBBus& Bus() { return bus_; }

 private:
  CQRBBus& bus_;
};

}  // namespace kit
