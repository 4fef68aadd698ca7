// The process-wide state of the serial ports that the port library's own
// sources share: the idle handler, the port-lost handler, the table of line
// schemes and the descriptors of the open devices. Not part of the library's
// interface (serialcom/SerialPort.h installs and reads them).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "serialcom/SerialPort.h"

namespace serialcom::detail {

// The handlers SetIdleHandler and SetPortLostHandler installed.
IdleHandler& idleHandler();

// The line schemes by prefix (RegisterPortScheme).
std::map<std::string, LineFactory>& schemes();

// Slice of a real-time wait between two calls of the idle handler.
constexpr uint32_t kIdleSliceMs = 10;

PortLostHandler& portLostHandler();

// What a line scheme said about a name it could not serve (one open at a time).
std::string& schemeFailure();

// The descriptors of the open devices, for ReleasePortsForSignal.
void RememberDescriptor(int fd);
void ForgetDescriptor(int fd);

}  // namespace serialcom::detail
