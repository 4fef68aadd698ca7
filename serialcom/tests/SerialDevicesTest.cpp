// The serial devices from udev's description: what is listed, what identifies
// each, and which COM names reach it.
#include "serialcom/SerialDevices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "serialcom/PortBindings.h"

namespace {

using serialcom::DeviceRecord;

// A fixed description in udev's terms (its properties, shortened to those
// that matter, and the driver of the device each tty belongs to) of a laptop
// with two USB-serial adapters, a USB CDC-ACM device and one on-board port.
std::vector<DeviceRecord> RecordedDevices() {
  return {
      {{{"DEVNAME", "/dev/ttyUSB0"},
        {"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"},
        {"DEVLINKS", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0 "
                     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"},
        {"ID_VENDOR", "FTDI"}, {"ID_VENDOR_ENC", "FTDI"}, {"ID_VENDOR_ID", "0403"},
        {"ID_VENDOR_FROM_DATABASE", "Future Technology Devices International, Ltd"},
        {"ID_MODEL", "FT232R_USB_UART"}, {"ID_MODEL_ENC", "FT232R\\x20USB\\x20UART"}, {"ID_MODEL_ID", "6001"},
        {"ID_MODEL_FROM_DATABASE", "FT232 Serial (UART) IC"}, {"ID_SERIAL_SHORT", "A10K1234"},
        {"ID_USB_DRIVER", "ftdi_sio"}},
       "ftdi_sio"},
      // Its own strings are blank-padded and its vendor string empty.
      {{{"DEVNAME", "/dev/ttyUSB1"},
        {"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB1/tty/ttyUSB1"},
        {"DEVLINKS", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0 /dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"},
        {"ID_VENDOR", "1a86"}, {"ID_VENDOR_ENC", ""}, {"ID_VENDOR_ID", "1a86"},
        {"ID_VENDOR_FROM_DATABASE", "QinHeng Electronics"}, {"ID_MODEL", "USB_Serial"},
        {"ID_MODEL_ENC", "USB\\x20Serial\\x20\\x20"}, {"ID_MODEL_ID", "7523"}},
       "ch341-uart"},
      {{{"DEVNAME", "/dev/ttyACM0"},
        {"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/tty/ttyACM0"},
        {"DEVLINKS", "/dev/serial/by-id/usb-Kavra_Bus_Bridge_0042-if00"},
        {"ID_VENDOR_ENC", "Kavra"}, {"ID_VENDOR_ID", "1d50"}, {"ID_MODEL_ENC", "Bus\\x20Bridge"},
        {"ID_MODEL_ID", "6018"}, {"ID_SERIAL_SHORT", "0042"}},
       "cdc_acm"},
      // An on-board port the firmware announces, and two placeholders of the
      // 8250 driver without hardware.
      {{{"DEVNAME", "/dev/ttyS0"}, {"DEVPATH", "/devices/pnp0/00:04/tty/ttyS0"}}, "serial"},
      {{{"DEVNAME", "/dev/ttyS1"}, {"DEVPATH", "/devices/platform/serial8250/tty/ttyS1"}}, "serial8250"},
      {{{"DEVNAME", "/dev/ttyS10"}, {"DEVPATH", "/devices/platform/serial8250/tty/ttyS10"}}, "serial8250"},
      // Virtual terminals belong to no device with a driver.
      {{{"DEVNAME", "/dev/tty0"}, {"DEVPATH", "/devices/virtual/tty/tty0"}}, ""},
      {{{"DEVNAME", "/dev/ptmx"}, {"DEVPATH", "/devices/virtual/tty/ptmx"}}, ""},
  };
}

class FixedSource : public serialcom::IDeviceSource {
 public:
  explicit FixedSource(std::vector<DeviceRecord> records, std::string failure = {})
      : records_(std::move(records)), failure_(std::move(failure)) {}
  bool Records(std::vector<DeviceRecord>& records, std::string& error) override {
    if (!failure_.empty()) {
      error = failure_;
      return false;
    }
    records = records_;
    return true;
  }

 private:
  std::vector<DeviceRecord> records_;
  std::string failure_;
};

TEST(SerialDevices, RecordedDevicesAreListedWithWhatIdentifiesThem) {
  const auto devices = serialcom::SerialDevicesOf(RecordedDevices());
  ASSERT_EQ(devices.size(), 4u);
  struct Expected {
    const char *node, *driver, *vendorId, *productId, *vendor, *product, *serial, *byId;
  } expected[] = {
      {"/dev/ttyS0", "serial", "", "", "", "", "", ""},
      {"/dev/ttyACM0", "cdc_acm", "1d50", "6018", "Kavra", "Bus Bridge", "0042", "usb-Kavra_Bus_Bridge_0042-if00"},
      {"/dev/ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A10K1234",
       "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"},
      {"/dev/ttyUSB1", "ch341-uart", "1a86", "7523", "QinHeng Electronics", "USB Serial", "",
       "usb-1a86_USB_Serial-if00-port0"},
  };
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto& d = devices[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.node);
    EXPECT_EQ(d.node, e.node);
    EXPECT_EQ(d.driver, e.driver);
    EXPECT_EQ(d.vendorId, e.vendorId);
    EXPECT_EQ(d.productId, e.productId);
    EXPECT_EQ(d.vendor, e.vendor);
    EXPECT_EQ(d.product, e.product);
    EXPECT_EQ(d.serial, e.serial);
    EXPECT_EQ(d.byId, e.byId);
  }
}

// Each device carries the COM names an open would resolve to it: a bound name
// and the fixed rule's name, which a binding to another adapter takes away.
TEST(SerialDevices, EachDeviceCarriesTheComNamesThatReachIt) {
  char folder[] = "/tmp/kavra-devices-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("XDG_CONFIG_HOME", folder, 1);
  setenv("XDG_RUNTIME_DIR", folder, 1);  // no port folder inside
  std::string error;
  ASSERT_TRUE(serialcom::BindPort(5, "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", error)) << error;
  ASSERT_TRUE(serialcom::BindPort(2, "usb-Somebody_Elses_Adapter-if00-port0", error)) << error;

  FixedSource source(RecordedDevices());
  std::vector<serialcom::SerialDevice> devices;
  ASSERT_TRUE(serialcom::ListSerialDevices(source, devices, error)) << error;
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0].comNumbers, std::vector<int>{129});
  EXPECT_EQ(devices[1].comNumbers, std::vector<int>{65});
  EXPECT_EQ(devices[2].comNumbers, (std::vector<int>{1, 5}));
  EXPECT_EQ(devices[3].comNumbers, std::vector<int>{}) << "com2 is bound to an adapter that is not plugged in";
  EXPECT_EQ(serialcom::DescribeDevice(devices[2]),
            "/dev/ttyUSB0\tcom1,com5\tftdi_sio\t0403:6001\tFTDI\tFT232R USB UART\tA10K1234\t"
            "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
  EXPECT_EQ(serialcom::DescribeDevice(devices[0]), "/dev/ttyS0\tcom129\tserial\t-\t-\t-\t-\t-");

  // A source that fails says why.
  FixedSource broken({}, "cannot list the tty devices through udev: Permission denied");
  EXPECT_FALSE(serialcom::ListSerialDevices(broken, devices, error));
  EXPECT_EQ(error, "cannot list the tty devices through udev: Permission denied");
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(folder);
}

// The machine's own devices, whatever they are: the listing works.
TEST(SerialDevices, TheMachinesListCanBeRead) {
  auto source = serialcom::MakeUdevSource();
  std::vector<serialcom::SerialDevice> devices;
  std::string error;
  ASSERT_TRUE(serialcom::ListSerialDevices(*source, devices, error)) << error;
  for (const auto& d : devices) std::cout << serialcom::DescribeDevice(d) << "\n";
}

}  // namespace
