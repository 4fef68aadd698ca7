// Opening a serial device (or pseudo-terminal) for one program alone and
// driving it through termios, with the reason a person reads when it cannot be
// opened. Not part of the library's interface: CSerialPort opens its devices
// through OpenDevice.
#pragma once

#include <memory>
#include <string>

#include "serialcom/SerialPort.h"

namespace serialcom::detail {

// The line of the device at path for the port name (a COM name or the path
// itself); nullptr with the reason in error.
std::unique_ptr<ISerialLine> OpenDevice(const std::string& name, const std::string& path, OpenError& error);

// "com7 is /dev/ttyUSB6" for a COM name, the path itself for a path.
std::string DeviceText(const std::string& name, const std::string& path);

// The name of a process (/proc/PID/comm); empty when it cannot be read.
std::string ProcessName(long pid);

}  // namespace serialcom::detail
