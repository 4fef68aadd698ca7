#include "SerialPort.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

// A pseudo-terminal pair; the port opens the slave side by its path.
struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

TEST(PortNames, ComNamesMapByTheDocumentedRule) {
  setenv("XDG_RUNTIME_DIR", "/nonexistent-kavra-test", 1);
  struct Case { const char* name; const char* device; } cases[] = {
      {"com1", "/dev/ttyUSB0"},      {"COM3", "/dev/ttyUSB2"},        {"\\\\.\\com10", "/dev/ttyUSB9"},
      {"com64", "/dev/ttyUSB63"},    {"com65", "/dev/ttyACM0"},       {"com129", "/dev/ttyS0"},
      {"com255", "/dev/ttyS126"},    {"/dev/pts/7", "/dev/pts/7"},     {"com0", ""},
      {"com256", ""},                {"comx", ""},                      {"lpt1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(serialcom::DevicePathForName(c.name), c.device) << c.name;
}

TEST(SerialPort, ReadReturnsWhatArrivedWithinTheTimeout) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  CSerialPort port;
  ASSERT_TRUE(port.OpenSerialPort(pty.path.c_str()));
  EXPECT_TRUE(port.IsOpen());
  DCB dcb;
  ASSERT_TRUE(port.GetCommState(dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, ODDPARITY);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);

  ASSERT_EQ(write(pty.master, "abc", 3), 3);
  char buf[8] = {};
  EXPECT_EQ(port.Read(buf, 7), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(buf, 7), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(port.ReceiveTimeout()));

  EXPECT_EQ(port.Write("xyz", 3), 3);
  char out[4] = {};
  usleep(10000);
  EXPECT_EQ(read(pty.master, out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "xyz");
}

TEST(SerialPort, SecondOpenOfTheSamePortFails) {
  Pty pty;
  CSerialPort a, b;
  ASSERT_TRUE(a.OpenSerialPort(pty.path.c_str()));
  EXPECT_FALSE(b.OpenSerialPort(pty.path.c_str()));
  a.CloseSerialPort();
  EXPECT_TRUE(b.OpenSerialPort(pty.path.c_str()));
}

TEST(SerialPort, ClosedPortIsHarmless) {
  CSerialPort port;
  EXPECT_TRUE(port.CloseSerialPort("com1"));
  EXPECT_FALSE(port.IsOpen());
  char buf[4];
  EXPECT_EQ(port.Read(buf, 4), 0);
  EXPECT_EQ(port.Write("a", 1), 0);
  EXPECT_FALSE(port.OpenSerialPort("/nonexistent/tty"));
  EXPECT_FALSE(port.OpenSerialPort("/etc/hostname"));  // not a terminal
}

TEST(SerialPort, Sdi12LineFormatAndBaudChange) {
  Pty pty;
  CSerialPort port;
  ASSERT_TRUE(port.OpenSerialPort_SDI12(pty.path.c_str()));
  DCB dcb;
  port.GetCommState(dcb);
  EXPECT_EQ(dcb.BaudRate, 1200u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  termios tio{};
  ASSERT_EQ(tcgetattr(pty.slave, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B1200);
  ASSERT_TRUE(port.SetBaudRate(38400));
  port.GetCommState(dcb);
  EXPECT_EQ(dcb.BaudRate, 38400u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_FALSE(port.SetBaudRate(12345));
}

TEST(SerialPort, VirtualClockMakesDelaysFree) {
  serialcom::VirtualClock clock;
  clock.SleepMs(20000);
  EXPECT_EQ(clock.NowMs(), 20000u);
}

}  // namespace
