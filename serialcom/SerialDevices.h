// The serial devices of the machine and what identifies each: driver, USB
// vendor and product, serial number and stable name (/dev/serial/by-id). They
// are read from udev; the source is an interface, so that a test gives it the
// recorded description of fixed devices.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace serialcom {

// One tty device as udev describes it: its properties (DEVNAME, DEVPATH,
// DEVLINKS, ID_VENDOR_ID, ...) and the driver of the device it belongs to.
struct DeviceRecord {
  std::map<std::string, std::string> properties;
  std::string driver;
};

class IDeviceSource {
 public:
  virtual ~IDeviceSource() = default;
  // Every device of the subsystem "tty"; false with a reason when they cannot
  // be read.
  virtual bool Records(std::vector<DeviceRecord>& records, std::string& error) = 0;
};

// The machine's devices through libudev.
std::unique_ptr<IDeviceSource> MakeUdevSource();

struct SerialDevice {
  std::string node;       // /dev/ttyUSB0
  std::string driver;     // ftdi_sio, cp210x, cdc_acm, serial, ...
  std::string vendorId;   // "0403" (USB only, as are the next four)
  std::string productId;  // "6001"
  std::string vendor;     // "FTDI", or the USB database's name
  std::string product;    // "FT232R USB UART"
  std::string serial;     // "A10K1234"
  std::string byId;       // the stable name in /dev/serial/by-id, empty without one
  std::vector<int> comNumbers;  // the COM names that reach it (bound, linked or by the fixed rule)
};

// The serial devices among the records, sorted by node: devices with hardware
// behind them (USB adapters, CDC-ACM devices, on-board ports the firmware
// announces), not virtual terminals nor the 8250 driver's placeholder ports.
std::vector<SerialDevice> SerialDevicesOf(const std::vector<DeviceRecord>& records);

// The serial devices of the source with the COM names that reach each by the
// user's bindings and the fixed rule; false with a reason on failure.
bool ListSerialDevices(IDeviceSource& source, std::vector<SerialDevice>& devices, std::string& error);

// One line a device for a person: node, COM names, driver, USB ids and
// names, serial number, stable name.
std::string DescribeDevice(const SerialDevice& device);

// The source ListSerialDevices(devices, error) reads: libudev unless a test
// has put another in (returns the one it replaces; null restores libudev).
std::shared_ptr<IDeviceSource> SetDeviceSource(std::shared_ptr<IDeviceSource> source);
bool ListSerialDevices(std::vector<SerialDevice>& devices, std::string& error);

}  // namespace serialcom
