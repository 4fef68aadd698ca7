/*
 * Reads the tty devices from a source (libudev by default, or one a test installs), keeps those
 * with hardware behind them, and works out what identifies each and which COM names reach it.
 * UdevSource turns each udev device into a DeviceRecord: its properties plus the driver of its
 * nearest ancestor outside "serial-base". SerialDevicesOf filters and sorts those records into
 * SerialDevice values. ListSerialDevices then resolves com1 to com255 through DevicePathForName
 * and matches each path against the devices. The installed source is copied out under a mutex, so
 * a listing keeps the source it started with even if SetDeviceSource replaces it meanwhile.
 */
#include "serialcom/SerialDevices.h"

#include <libudev.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include "serialcom/PortBindings.h"
#include "serialcom/SerialPort.h"

namespace serialcom {
namespace {

// Gives an empty string both for a missing key and for an empty value; callers treat the two
// alike.
std::string Property(const DeviceRecord& r, const char* key) {
  auto it = r.properties.find(key);
  return it == r.properties.end() ? std::string() : it->second;
}

// udev's *_ENC values keep the device's own text with unsafe bytes as \xNN.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The check i + 3 < s.size() requires all four characters of \xNN, so a cut-off "\x4" at the
    // end stays literal. For "FT232R\x20USB", the digits "20" give 0x20 (a blank) and i skips past
    // them, giving "FT232R USB".
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  // Devices pad their strings with blanks.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The device's own name, else the USB database's, else udev's plain one.
std::string Name(const DeviceRecord& r, const char* enc, const char* database, const char* plain) {
  if (std::string s = Unescape(Property(r, enc)); !s.empty()) return s;
  if (std::string s = Property(r, database); !s.empty()) return s;
  return Property(r, plain);
}

// Empty when realpath fails, for instance for a dangling link or a node that has gone.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

class UdevSource : public IDeviceSource {
 public:
  bool Records(std::vector<DeviceRecord>& records, std::string& error) override {
    // Cleared first, so a failure leaves the caller with no records rather than stale ones.
    records.clear();
    udev* context = udev_new();
    if (!context) {
      error = std::string("cannot reach udev: ") + std::strerror(errno);
      return false;
    }
    udev_enumerate* list = udev_enumerate_new(context);
    if (!list || udev_enumerate_add_match_subsystem(list, "tty") < 0 || udev_enumerate_scan_devices(list) < 0) {
      error = std::string("cannot list the tty devices through udev: ") + std::strerror(errno);
      // Each failure path releases what was taken so far; the context is always unreffed.
      if (list) udev_enumerate_unref(list);
      udev_unref(context);
      return false;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list)) {
      udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
      if (!device) continue;  // gone since the list was made
      DeviceRecord record;
      udev_list_entry* property = nullptr;
      udev_list_entry_foreach(property, udev_device_get_properties_list_entry(device)) {
        const char* value = udev_list_entry_get_value(property);
        record.properties[udev_list_entry_get_name(property)] = value ? value : "";
      }
      // The driver of the hardware: newer kernels put the serial core's own
      // devices (subsystem "serial-base", driver "port") in between.
      for (udev_device* parent = udev_device_get_parent(device); parent; parent = udev_device_get_parent(parent)) {
        // The first ancestor outside "serial-base" decides the driver. If it has none,
        // record.driver stays empty and SerialDevicesOf drops the device.
        const char* subsystem = udev_device_get_subsystem(parent);
        if (subsystem && std::strcmp(subsystem, "serial-base") == 0) continue;
        if (const char* driver = udev_device_get_driver(parent)) record.driver = driver;
        break;
      }
      records.push_back(std::move(record));
      // The record holds its own std::string copies of the properties, so releasing the device
      // here is fine.
      udev_device_unref(device);
    }
    udev_enumerate_unref(list);
    udev_unref(context);
    return true;
  }
};

// Guards only the swap and the copy of the pointer, not the listing done with it.
std::mutex sourceMutex;
std::shared_ptr<IDeviceSource>& installedSource() {
  static std::shared_ptr<IDeviceSource> source;
  return source;
}

}  // namespace

std::unique_ptr<IDeviceSource> MakeUdevSource() { return std::make_unique<UdevSource>(); }

std::vector<SerialDevice> SerialDevicesOf(const std::vector<DeviceRecord>& records) {
  std::vector<SerialDevice> devices;
  for (const DeviceRecord& r : records) {
    SerialDevice d;
    d.node = Property(r, "DEVNAME");
    // Virtual terminals and the like belong to no device with a driver; the
    // 8250 driver keeps placeholder ports without hardware under its platform
    // device, while real on-board ports hang under the firmware's (PNP, ACPI).
    if (d.node.empty() || r.driver.empty()) continue;
    // Drops the 8250 placeholders while keeping real on-board ports, which hang under a firmware
    // device instead.
    if (Property(r, "DEVPATH").find("/platform/serial8250/") != std::string::npos) continue;
    d.driver = r.driver;
    d.vendorId = Property(r, "ID_VENDOR_ID");
    d.productId = Property(r, "ID_MODEL_ID");
    d.vendor = Name(r, "ID_VENDOR_ENC", "ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
    d.product = Name(r, "ID_MODEL_ENC", "ID_MODEL_FROM_DATABASE", "ID_MODEL");
    d.serial = Property(r, "ID_SERIAL_SHORT");
    std::istringstream links(Property(r, "DEVLINKS"));
    const std::string byId = std::string(kSerialByIdFolder) + "/";
    for (std::string link; links >> link;) {
      // A prefix test: byId is the text after "/dev/serial/by-id/" in the first such link.
      if (link.rfind(byId, 0) == 0) {
        d.byId = link.substr(byId.size());
        break;
      }
    }
    devices.push_back(std::move(d));
  }
  // Orders "/dev/ttyS2" (10 characters) before "/dev/ttyS10" (11). Equal lengths fall back to text
  // order, so "/dev/ttyACM0" comes before "/dev/ttyUSB0".
  std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
    // ttyS2 before ttyS10: by length, then by text.
    return a.node.size() != b.node.size() ? a.node.size() < b.node.size() : a.node < b.node;
  });
  return devices;
}

bool ListSerialDevices(IDeviceSource& source, std::vector<SerialDevice>& devices, std::string& error) {
  std::vector<DeviceRecord> records;
  if (!source.Records(records, error)) return false;
  devices = SerialDevicesOf(records);
  // Which COM names reach each device, by the same resolution an open uses.
  const std::string byIdFolder = std::string(kSerialByIdFolder) + "/";
  // Each number is resolved as an open would resolve it, so this can also delete links whose owner
  // process has ended.
  for (int n = 1; n <= 255; ++n) {
    const std::string path = DevicePathForName("com" + std::to_string(n));
    std::string real;
    for (SerialDevice& d : devices) {
      bool reaches = path == d.node || (!d.byId.empty() && path == byIdFolder + d.byId);
      // A path outside /dev is a link in the port folder. It is resolved once per number and
      // compared with each device's resolved node.
      if (!reaches && path.rfind("/dev/", 0) != 0) {  // a link of the port folder
        if (real.empty()) real = RealPath(path);
        reaches = !real.empty() && real == RealPath(d.node);
      }
      // A device can gather several numbers, such as com1 by the fixed rule for /dev/ttyUSB0 and
      // com3 bound to its by-id name.
      if (reaches) d.comNumbers.push_back(n);
    }
  }
  return true;
}

std::string DescribeDevice(const SerialDevice& d) {
  auto field = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  std::string coms;
  for (int n : d.comNumbers) coms += (coms.empty() ? "com" : ",com") + std::to_string(n);
  // "0403:6001" when both ids are present; empty only when both are missing.
  std::string ids = d.vendorId.empty() && d.productId.empty() ? std::string() : d.vendorId + ":" + d.productId;
  // Tab-separated with "-" for each empty field, so every line has the same eight columns.
  return d.node + "\t" + field(coms) + "\t" + field(d.driver) + "\t" + field(ids) + "\t" + field(d.vendor) + "\t" +
         field(d.product) + "\t" + field(d.serial) + "\t" + field(d.byId);
}

std::shared_ptr<IDeviceSource> SetDeviceSource(std::shared_ptr<IDeviceSource> source) {
  std::lock_guard<std::mutex> lock(sourceMutex);
  return std::exchange(installedSource(), std::move(source));
}

bool ListSerialDevices(std::vector<SerialDevice>& devices, std::string& error) {
  std::shared_ptr<IDeviceSource> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex);
    source = installedSource();
  }
  // Without an installed source, each call makes a fresh libudev source.
  if (!source) source = MakeUdevSource();
  return ListSerialDevices(*source, devices, error);
}

}  // namespace serialcom
