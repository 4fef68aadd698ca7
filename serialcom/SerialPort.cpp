// CSerialPort: a port on its line (a termios device or a registered scheme's
// line), its timing (line time, owed waits) and the loss of its device.
#include "serialcom/SerialPort.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "serialcom/PortHooks.h"
#include "serialcom/TermiosLine.h"

namespace serialcom {

namespace {
// Ports of this process whose loss was told and that are not open again.
std::atomic<int> lostPorts{0};
}  // namespace

bool AnyPortLost() { return lostPorts.load() > 0; }

}  // namespace serialcom

using namespace serialcom;
using namespace serialcom::detail;

CSerialPort::CSerialPort() = default;
CSerialPort::~CSerialPort() { ForgetLoss(); }

uint64_t CSerialPort::LineMs(int count) const {
  // Bits per character: start bit, data bits, parity, stop bits.
  const uint32_t bits = 1u + dcb_.ByteSize + (dcb_.Parity ? 1u : 0u) + (dcb_.StopBits == TWOSTOPBITS ? 2u : 1u);
  const uint32_t baud = dcb_.BaudRate ? dcb_.BaudRate : 9600;
  return (static_cast<uint64_t>(count > 0 ? count : 0) * bits * 1000 + baud - 1) / baud;
}

uint32_t CSerialPort::ReadTimeoutFor(int count) const { return timeoutMs_ + static_cast<uint32_t>(LineMs(count)); }

int CSerialPort::Read(void* buf, int count, int /*reserved*/) {
  TakeOwedWait();
  if (!line_ || count <= 0 || buf == nullptr) {
    if (line_ && count > 0) line_->Clock().SleepMs(ReadTimeoutFor(count));
    return 0;
  }
  // The reply cannot start before the request has left the line; at high
  // rates the protocol's own wait after a long request is shorter than that.
  const uint64_t now = line_->Clock().NowMs();
  const uint32_t sending = txEndMs_ > now ? static_cast<uint32_t>(txEndMs_ - now) : 0;
  const int got = line_->Read(static_cast<uint8_t*>(buf), count, ReadTimeoutFor(count) + sending);
  NoticeLoss();
  return got;
}

int CSerialPort::Write(const void* buf, int count) {
  TakeOwedWait();
  if (line_ && line_->Lost()) Reopen();
  if (!line_ || line_->Lost() || count <= 0 || buf == nullptr) return 0;
  const int written = line_->Write(static_cast<const uint8_t*>(buf), count);
  if (written > 0) txEndMs_ = std::max(txEndMs_, line_->Clock().NowMs()) + LineMs(written);
  NoticeLoss();
  return written;
}

void CSerialPort::NoticeLoss() {
  if (lossNoticed_ || !line_ || !line_->Lost()) return;
  lossNoticed_ = true;
  ++lostPorts;
  ++losses_;
  if (portLostHandler()) portLostHandler()(name_, line_->LostReason());
}

// A lost port comes back under its name (an adapter plugged in again gets its
// device again, a COM link may point at a new terminal) with the settings it had.
void CSerialPort::Reopen() {
  std::unique_ptr<ISerialLine> line = MakeLine(name_, dcb_);
  if (!line) return;
  line_ = std::move(line);
  txEndMs_ = 0;
  ForgetLoss();
  line_->Purge(PURGE_RXCLEAR | PURGE_TXCLEAR);
}

void CSerialPort::ForgetLoss() {
  if (!lossNoticed_) return;
  lossNoticed_ = false;
  --lostPorts;
}

std::unique_ptr<ISerialLine> CSerialPort::MakeLine(const std::string& portName, const DCB& dcb) {
  openError_ = {};
  std::unique_ptr<ISerialLine> line;
  // Port names are not case-sensitive ("COM1" is "com1"); neither are schemes.
  auto startsWith = [&portName](const std::string& prefix) {
    return portName.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), portName.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (auto& [prefix, factory] : schemes()) {
    if (startsWith(prefix)) {
      schemeFailure().clear();
      line = factory(portName);
      if (!line && !schemeFailure().empty()) {
        openError_ = {OpenFailure::kOther, schemeFailure()};
        return nullptr;
      }
      break;
    }
  }
  std::string path;
  if (!line) {
    path = DevicePathForName(portName);
    if (path.empty()) {
      openError_ = {OpenFailure::kNotAPortName,
                    "'" + portName + "' is not a port name (com1 to com255, or a device path such as /dev/ttyUSB0)"};
      return nullptr;
    }
    line = OpenDevice(portName, path, openError_);
    if (!line) return nullptr;
  }
  if (!line->Configure(dcb)) {
    openError_ = {OpenFailure::kLineSettings,
                  (path.empty() ? portName : DeviceText(portName, path)) + ": does not take the line settings (" +
                      std::to_string(dcb.BaudRate) + " baud)"};
    return nullptr;
  }
  return line;
}

int CSerialPort::Open(const char* name, const DCB& dcb) {
  CloseSerialPort();
  if (name == nullptr || *name == 0) {
    openError_ = {OpenFailure::kNotAPortName, "no port name"};
    return 0;
  }
  std::unique_ptr<ISerialLine> line = MakeLine(name, dcb);
  if (!line) return 0;
  line_ = std::move(line);
  txEndMs_ = 0;
  name_ = name;
  dcb_ = dcb;
  ForgetLoss();
  line_->Purge(PURGE_RXCLEAR | PURGE_TXCLEAR);
  return 1;
}

int CSerialPort::CreateSerialPort(const char* name) { return Open(name, DCB{}); }

int CSerialPort::OpenSerialPort(const char* name) {
  DCB dcb;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = ODDPARITY;
  dcb.StopBits = TWOSTOPBITS;
  return Open(name, dcb);
}

int CSerialPort::OpenSerialPort_SDI12(const char* name) {
  DCB dcb;
  dcb.BaudRate = 1200;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = ONESTOPBIT;
  return Open(name, dcb);
}

int CSerialPort::CloseSerialPort(const char* /*name*/) {
  TakeOwedWait();
  ForgetLoss();
  line_.reset();
  name_.clear();
  return 1;
}

int CSerialPort::GetCommState(DCB& dcb) {
  if (!line_) return 0;
  dcb = dcb_;
  return 1;
}

int CSerialPort::SetCommState(const DCB& dcb) {
  TakeOwedWait();
  if (!line_) return 0;
  // A lost line takes no settings; the loss is told as at a read or write
  // (the next write opens the port again with the settings it had).
  if (line_->Lost() || !line_->Configure(dcb)) {
    NoticeLoss();
    return 0;
  }
  dcb_ = dcb;
  return 1;
}

int CSerialPort::SetBaudRate(uint32_t baud) {
  DCB dcb = dcb_;
  dcb.BaudRate = baud;
  return SetCommState(dcb);
}

void CSerialPort::PurgeComm(unsigned flags) {
  TakeOwedWait();
  if (line_) line_->Purge(flags);
}

void CSerialPort::Delay(uint32_t ms) {
  if (waitOwed_) {
    owedUntilMs_ += ms;
    TakeOwedWait();
    return;
  }
  if (ms == 0) return;
  Clock().SleepMs(ms);
}

void CSerialPort::DelayBeforeNextIo(uint32_t ms) {
  if (!waitOwed_) {
    waitOwed_ = true;
    owedUntilMs_ = Clock().NowMs();
  }
  owedUntilMs_ += ms;
}

void CSerialPort::TakeOwedWait() {
  if (!waitOwed_) return;
  waitOwed_ = false;
  IClock& clock = Clock();
  const uint64_t now = clock.NowMs();
  if (owedUntilMs_ > now) clock.SleepMs(static_cast<uint32_t>(owedUntilMs_ - now));
}

bool CSerialPort::IsOpen() const { return line_ && line_->Healthy(); }

void CSerialPort::Attach(std::unique_ptr<ISerialLine> line, const std::string& name) {
  TakeOwedWait();  // on the clock of the line it was owed on
  ForgetLoss();
  line_ = std::move(line);
  txEndMs_ = 0;
  name_ = name;
  if (line_) line_->Configure(dcb_);
}

IClock& CSerialPort::Clock() { return line_ ? line_->Clock() : SteadyClock::Instance(); }
