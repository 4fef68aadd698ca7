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

#include "serialcom/ScopedHook.h"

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
// Installs the handler and returns the one it replaces.
IdleHandler SetIdleHandler(IdleHandler handler);
void RunIdleHandler();

// Why a port could not be opened.
enum class OpenFailure { kNone, kNotAPortName, kNoDevice, kInUse, kPermission, kNotSerial, kLineSettings, kOther };

struct OpenError {
  OpenFailure reason = OpenFailure::kNone;
  std::string text;  // for a person: the device the name maps to and what is wrong with it
};

// What a port needs of the thing at the other end of the wire.
class ISerialLine {
 public:
  virtual ~ISerialLine() = default;
  // The line went away under the open port (USB adapter unplugged, hang-up,
  // the other end of a pseudo-terminal closed); the reason for a person.
  virtual bool Lost() const { return false; }
  virtual std::string LostReason() const { return {}; }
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
// A factory that cannot serve a name may say why with ReportOpenFailure.
using LineFactory = std::function<std::unique_ptr<ISerialLine>(const std::string& name)>;
void ReportOpenFailure(const std::string& text);
void RegisterPortScheme(const std::string& prefix, LineFactory factory);
void UnregisterPortScheme(const std::string& prefix);

// The device a port name stands for; see README "Port names". Empty when the
// name is neither a COM name nor an absolute device path.
std::string DevicePathForName(const std::string& name);
// The per-user folder in which a symbolic link "comN" overrides the fixed rule.
std::string PortLinkFolder();

// A program that serves a port under a COM name (the probe simulator) makes
// the link "comN" to its device together with "comN.owner", which records the
// process (its id and start time). A link whose owner has ended is stale:
// resolving the name removes it, so the name never reaches a terminal that
// another program has been given since. Links without an owner record (made
// by a user) are left alone.
// Makes the link; false with a reason when a living process serves comN.
bool MakePortLink(int number, const std::string& device, std::string& error);
// Removes the link and its owner record if the link still points at device.
void RemovePortLink(int number, const std::string& device);

// Called once when an open port finds its line lost, with the port's name and
// the reason. The windowed program shows it; without a handler nothing is said
// (the port's owner asks Lost()).
using PortLostHandler = std::function<void(const std::string& portName, const std::string& reason)>;
PortLostHandler SetPortLostHandler(PortLostHandler handler);
// A port of this process has been told as lost and is not open again: what
// fails on it fails for that reason, which has been said.
bool AnyPortLost();

// The two hooks for as long as an object lives (serialcom/ScopedHook.h).
using ScopedIdleHandler = ScopedHook<IdleHandler, &SetIdleHandler>;
using ScopedPortLostHandler = ScopedHook<PortLostHandler, &SetPortLostHandler>;

// For a signal handler that ends the process: drops the exclusive use of every
// port this process holds open and closes them, so that the next program can
// open them at once. Async-signal-safe; the port objects are not usable after.
void ReleasePortsForSignal();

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
  // Waits ms; a wait still owed from DelayBeforeNextIo is taken with it, in
  // one sleep until the end of both.
  void Delay(uint32_t ms);
  // Owes a wait of ms that is taken just before the port's next read, write,
  // purge, change of line settings, close or Delay. Waits owed one after the
  // other with nothing on the line between them add up to one deadline, so
  // they cost the program one wake-up instead of one each; none of them ends
  // sooner than it would have on its own.
  void DelayBeforeNextIo(uint32_t ms);

  // The open test of the bus scan: a port is held and its error state is clear.
  bool IsOpen() const;
  const std::string& PortName() const { return name_; }
  // Why the last open failed (reason kNone after a successful one).
  const serialcom::OpenError& LastOpenError() const { return openError_; }
  // The line went away under the port. The next Write opens the port again
  // by its name with the same line settings; until that works the port stays
  // lost and nothing is sent.
  bool Lost() const { return line_ && line_->Lost(); }
  std::string LostReason() const { return line_ ? line_->LostReason() : std::string(); }
  // How often the line was lost since the port object was made (work that
  // spans many exchanges ends when this changes under it).
  uint32_t Losses() const { return losses_; }

  // Receive time-out of Read: a fixed allowance for the first byte (adapter
  // latency and the probe's turn-around) plus the line time of the requested
  // bytes at the current rate. See README "Receive time-out" for the choice.
  // A read that starts while the last request is still going out (a write
  // returns once the bytes are queued) waits that much longer.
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
  std::unique_ptr<serialcom::ISerialLine> MakeLine(const std::string& name, const DCB& dcb);
  void NoticeLoss();
  void ForgetLoss();
  void Reopen();
  void TakeOwedWait();
  uint64_t LineMs(int count) const;

  std::unique_ptr<serialcom::ISerialLine> line_;
  std::string name_;
  DCB dcb_;
  uint32_t timeoutMs_ = kDefaultReceiveTimeoutMs;
  bool echoRecognition_ = true;
  bool lossNoticed_ = false;
  bool waitOwed_ = false;
  uint64_t owedUntilMs_ = 0;  // on the line's clock
  uint32_t losses_ = 0;
  uint64_t txEndMs_ = 0;  // when the bytes written last have left the line
  serialcom::OpenError openError_;
};
