// CSerialPort: one serial port for the QRB bus and for SDI-12.
//
// The port talks to an ISerialLine: a termios device, or a stand-in that a test
// or the in-process probe simulator provides. All waiting (Delay and the receive
// time-out) goes through the line's IClock, so a virtual line can make the
// protocol's long waits cost no real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Line state as the callers read and write it. Values follow the classic
// serial DCB: Parity 0 none, 1 odd, 2 even; StopBits 0 one, 1 one and a half,
// 2 two; DTR/RTS control 0 off, 1 on.
struct DCB {
  uint32_t BaudRate = 9600;
  uint8_t ByteSize = 8;
  uint8_t Parity = 1;
  uint8_t StopBits = 2;
  uint8_t fDtrControl = 0;
  uint8_t fRtsControl = 0;
};

enum : uint8_t { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2 };
enum : uint8_t { ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2 };
enum : unsigned { PURGE_TXABORT = 1, PURGE_RXABORT = 2, PURGE_TXCLEAR = 4, PURGE_RXCLEAR = 8 };

namespace serialcom {

// Milliseconds since an arbitrary start, and a way to wait.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// The real monotonic clock. While it sleeps it calls the idle handler (if any)
// every few milliseconds, so a windowed program can repaint during bus waits.
class SteadyClock : public IClock {
 public:
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  static SteadyClock& Instance();
};

// A clock that only moves when somebody sleeps on it: tests and the in-process
// simulator use it so that a 20 s protocol wait takes no real time.
class VirtualClock : public IClock {
 public:
  uint64_t NowMs() override { return now_; }
  void SleepMs(uint32_t ms) override { now_ += ms; }
  void Advance(uint64_t ms) { now_ += ms; }

 private:
  uint64_t now_ = 0;
};

// Called repeatedly while a real-time port waits (Delay, read time-outs).
// The Qt program installs a handler that pumps paint events; nothing else does.
using IdleHandler = std::function<void()>;
void SetIdleHandler(IdleHandler handler);
void RunIdleHandler();

// What a port needs of the thing at the other end of the wire.
class ISerialLine {
 public:
  virtual ~ISerialLine() = default;
  virtual bool Configure(const DCB& dcb) = 0;
  // Returns once count bytes are in or timeoutMs has passed; the number read.
  virtual int Read(uint8_t* buf, int count, uint32_t timeoutMs) = 0;
  // Returns the number of bytes accepted.
  virtual int Write(const uint8_t* buf, int count) = 0;
  virtual void Purge(unsigned flags) = 0;
  virtual bool Healthy() const = 0;
  virtual IClock& Clock() = 0;
};

// A port name scheme served by something other than a device (for example
// "sim:" for the in-process probe simulator). The factory gets the whole name.
using LineFactory = std::function<std::unique_ptr<ISerialLine>(const std::string& name)>;
void RegisterPortScheme(const std::string& prefix, LineFactory factory);
void UnregisterPortScheme(const std::string& prefix);

// The device a port name stands for; see README "Port names". Empty when the
// name is neither a COM name nor an absolute device path.
std::string DevicePathForName(const std::string& name);
// The per-user folder in which a symbolic link "comN" overrides the fixed rule.
std::string PortLinkFolder();

}  // namespace serialcom

class CSerialPort {
 public:
  CSerialPort();
  virtual ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // First virtual operation: read up to count bytes within the receive time-out.
  virtual int Read(void* buf, int count, int reserved = 0);
  // Second virtual operation: write count bytes; the number written.
  virtual int Write(const void* buf, int count);

  // Existence test: opens and keeps the port open (callers close it again).
  int CreateSerialPort(const char* name);
  // QRB bus: 9600 baud, 8 data bits, odd parity, 2 stop bits, DTR/RTS off.
  int OpenSerialPort(const char* name);
  // SDI-12: 1200 baud, 7 data bits, even parity, 1 stop bit.
  int OpenSerialPort_SDI12(const char* name);
  int CloseSerialPort(const char* name = nullptr);

  int GetCommState(DCB& dcb);
  int SetCommState(const DCB& dcb);
  int SetBaudRate(uint32_t baud);
  void PurgeComm(unsigned flags);
  void Delay(uint32_t ms);

  // The open test of the bus scan: a port is held and its error state is clear.
  bool IsOpen() const;
  const std::string& PortName() const { return name_; }

  // Receive time-out of Read: a fixed allowance for the first byte (adapter
  // latency and the probe's turn-around) plus the line time of the requested
  // bytes at the current rate. See README "Receive time-out" for the choice.
  void SetReceiveTimeout(uint32_t ms) { timeoutMs_ = ms; }
  uint32_t ReceiveTimeout() const { return timeoutMs_; }
  uint32_t ReadTimeoutFor(int count) const;

  // Half-duplex RS-485 adapters hand every request back before the reply.
  // With echo recognition on (the default) BusLink drops bytes that arrive
  // first and repeat the frame just sent; off, every byte counts as reply.
  void SetEchoRecognition(bool on) { echoRecognition_ = on; }
  bool EchoRecognition() const { return echoRecognition_; }

  // Hand the port a line directly (tests, in-process simulator).
  void Attach(std::unique_ptr<serialcom::ISerialLine> line, const std::string& name);
  serialcom::ISerialLine* Line() { return line_.get(); }
  serialcom::IClock& Clock();

  static constexpr uint32_t kDefaultReceiveTimeoutMs = 30;

 private:
  int Open(const char* name, const DCB& dcb);

  std::unique_ptr<serialcom::ISerialLine> line_;
  std::string name_;
  DCB dcb_;
  uint32_t timeoutMs_ = kDefaultReceiveTimeoutMs;
  bool echoRecognition_ = true;
};
