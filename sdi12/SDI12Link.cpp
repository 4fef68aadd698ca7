/*
 * Speaks SDI-12 on a CSerialPort. Command text is built from a table indexed by command code, sent
 * after purging the port, followed by a per-command wait, and an answer ending in CR LF is read
 * into m_Response. Each command method runs Exchange and checks the answer's address and the CR
 * position with Ends. Commands whose first answer only announces data then send a break and fetch
 * that data with aD0! through DataAnswer. Failures return 0 after storing a reason in m_Reason:
 * Fail only records it, while FalseResponse also passes kMsgFalseResponse and kCaption to the
 * handler. ParseValues with the CRC helpers decodes measurement data, and FillSysPara turns an
 * identification into a probe table entry.
 */
#include "sdi12/SDI12Link.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "probemath/Calculate.h"
#include "buslink/Records.h"
#include "serialcom/SerialPort.h"

namespace {

constexpr uint8_t kCR = '\r';
constexpr uint8_t kLF = '\n';
// Receive gives up after this many characters without CR LF.
constexpr int kMaxResponse = 100;

// Per command: the text after the address, the multiple of the character
// delay and the fixed part of the wait after sending it.
struct TCommandForm {
  // CommandText replaces the first "%s" with the parameter.
  const char* text;  // "%s" stands for the parameter
  uint32_t delays;
  uint32_t extraMs;
};
// Indexed directly by command code, so each row must sit at the position of its code, with
// kCommandCount rows in all.
constexpr TCommandForm kForms[CSDI12Link::kCommandCount] = {
    {"!", 3, 200},          // a!
    {"!", 2, 200},          // ?!
    {"A%s!", 4, 200},       // aAb!
    {"I!", 4, 500},         // aI!
    {"M!", 3, 200},         // aM!
    {"MC!", 3, 200},        // aMC!
    {"V!", 3, 200},         // aV!
    {"C!", 3, 200},         // aC!
    {"CC!", 3, 200},        // aCC!
    {"D0!", 3, 300},        // aD0!
    {"XGP!", 5, 200},       // aXGP!
    {"XSP+%s!", 7, 300},    // aXSP+p!
    {"XGC!", 5, 200},       // aXGC!
    {"XSC+%s!", 7, 200},    // aXSC+nn!
};

// The answers of aM!, aMC! and aV! end at 5, those of aC! and aCC! at 6.
int StartAnswerLength(int code) {
  // The length is the index of CR: aM!'s "atttn" puts CR at 5, and aC!'s "atttnn" puts it at 6.
  return code == CSDI12Link::kStartConcurrent || code == CSDI12Link::kStartConcurrentCrc ? 6 : 5;
}

// Makes an answer readable in messages: "1<CR><LF>" for "1\r\n", and a byte such as 0x06 becomes
// "<06>".
std::string Shown(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\r') s += "<CR>";
    else if (c == '\n') s += "<LF>";
    else if (std::isprint(static_cast<unsigned char>(c))) s += c;
    else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", static_cast<unsigned char>(c));
      s += buf;
    }
  }
  return s;
}

}  // namespace

CSDI12Link::CSDI12Link(MessageHandler handler) : handler_(std::move(handler)) {
  // Without a handler, link messages go to standard error as "caption: text".
  if (!handler_) handler_ = [](const std::string& text, const std::string& caption) { std::cerr << caption << ": " << text << "\n"; };
}

// Only ASCII digits and letters are addresses.
bool CSDI12Link::ValidAddress(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string CSDI12Link::CommandText(char address, int code, const std::string& parameter) {
  // An unknown code yields an empty text, which Send rejects.
  if (code < 0 || code >= kCommandCount) return {};
  // The address query always begins with '?', whatever address is passed.
  std::string text = code == kAddressQuery ? std::string("?") : std::string(1, address);
  const std::string form = kForms[code].text;
  const size_t at = form.find("%s");
  // For example, address '1' with kChangeAddress and parameter "2" gives "1A2!", and kAddressQuery
  // gives "?!".
  text += at == std::string::npos ? form : form.substr(0, at) + parameter + form.substr(at + 2);
  return text;
}

uint32_t CSDI12Link::WaitAfter(int code, uint16_t charDelay) {
  if (code < 0 || code >= kCommandCount) return 0;
  // With a character delay of 10, aI! waits 4 × 10 + 500 = 540.
  return kForms[code].delays * charDelay + kForms[code].extraMs;
}

void CSDI12Link::Break(CSerialPort* port) {
  // One byte is written at kBreakBaud and held for kBreakHoldMs. The rate then returns to
  // kSdi12Baud so that the command after the break goes at SDI-12 speed.
  port->SetBaudRate(kBreakBaud);
  const uint8_t b = kBreakByte;
  port->Write(&b, 1);
  port->Delay(kBreakHoldMs);
  port->SetBaudRate(kSdi12Baud);
}

int CSDI12Link::Send(CSerialPort* port, char address, int code, const std::string& parameter) {
  // Zeroing keeps m_Command a C string, which Exchange reads back for its messages.
  std::memset(m_Command, 0, sizeof m_Command);
  const std::string text = CommandText(address, code, parameter);
  // Using >= leaves room for the terminating zero in m_Command.
  if (text.empty() || text.size() >= sizeof m_Command) return Fail("unknown command"), 0;
  std::memcpy(m_Command, text.data(), text.size());
  // Both directions are purged so no stale byte is taken as part of the answer.
  port->PurgeComm(PURGE_RXCLEAR);
  port->PurgeComm(PURGE_TXCLEAR);
  const int written = port->Write(m_Command, static_cast<int>(text.size()));
  // Waits one character delay per byte sent, and the write result is judged only after this wait.
  port->Delay(static_cast<uint32_t>(text.size()) * m_CharDelay);
  if (written != static_cast<int>(text.size())) return Fail("the command " + text + " could not be written"), 0;
  return 1;
}

int CSDI12Link::Receive(CSerialPort* port) {
  // Zeroing lets Ends and ResponseText treat every byte past the answer as zero.
  std::memset(m_Response, 0, sizeof m_Response);
  m_ResponseLength = 0;
  for (int i = 0; i < kMaxResponse; ++i) {
    uint8_t c = 0;
    // The answer comes in one piece: the first read that times out ends it.
    if (port->Read(&c, 1, 0) != 1) break;
    m_Response[i] = c;
    m_ResponseLength = i + 1;
    // The CR LF must end at index 2 or later, so "1\r\n" is the shortest answer accepted. A CR LF
    // that lands in the last of the kMaxResponse slots still returns 0.
    if (i >= 2 && m_Response[i - 1] == kCR && m_Response[i] == kLF) return i < kMaxResponse - 1 ? 1 : 0;
  }
  return 0;
}

std::string CSDI12Link::ResponseText() const {
  // strnlen stops at the first zero byte or at the end of the buffer.
  return std::string(reinterpret_cast<const char*>(m_Response), strnlen(reinterpret_cast<const char*>(m_Response), sizeof m_Response));
}

bool CSDI12Link::Fail(const std::string& why) {
  m_Reason = why;
  return false;
}

bool CSDI12Link::FalseResponse(const std::string& why) {
  m_Reason = why;
  handler_(kMsgFalseResponse, kCaption);
  return false;
}

// A shorter answer fails because Receive left zeros at these positions.
bool CSDI12Link::Ends(int at) const { return m_Response[at] == kCR && m_Response[at + 1] == kLF; }

int CSDI12Link::Exchange(CSerialPort* port, char address, int code, const std::string& parameter) {
  m_Reason.clear();
  if (!Send(port, address, code, parameter)) return 0;
  port->Delay(WaitAfter(code, m_CharDelay));
  if (Receive(port)) return 1;
  const std::string sent(reinterpret_cast<const char*>(m_Command));
  // No answer at all and an answer without CR LF get different reasons.
  if (m_ResponseLength == 0) return Fail("no answer to " + sent), 0;
  return Fail("the answer '" + Shown(ResponseText()) + "' to " + sent + " does not end in CR LF"), 0;
}

int CSDI12Link::Acknowledge(CSerialPort* port, char address) {
  if (!Exchange(port, address, kAcknowledge, {})) return 0;
  // Expects exactly the address and CR LF, "a<CR><LF>".
  if (m_Response[0] == static_cast<uint8_t>(address) && Ends(1)) return 1;
  return FalseResponse("the answer '" + Shown(ResponseText()) + "' is not " + address + "<CR><LF>"), 0;
}

int CSDI12Link::AddressQuery(CSerialPort* port, char& address) {
  if (!Exchange(port, '?', kAddressQuery, {})) return 0;
  // Any single character before CR LF is accepted as the address.
  if (!Ends(1)) return FalseResponse("the answer '" + Shown(ResponseText()) + "' is not one address"), 0;
  address = static_cast<char>(m_Response[0]);
  return 1;
}

int CSDI12Link::ChangeAddress(CSerialPort* port, char address, char newAddress) {
  // "1A2!" must be answered with "2<CR><LF>", that is, from the new address.
  if (!Exchange(port, address, kChangeAddress, std::string(1, newAddress))) return 0;
  if (m_Response[0] == static_cast<uint8_t>(newAddress) && Ends(1)) return 1;
  return FalseResponse("the answer '" + Shown(ResponseText()) + "' is not " + newAddress + "<CR><LF>"), 0;
}

int CSDI12Link::Identification(CSerialPort* port, char address) {
  if (!Exchange(port, address, kIdentification, {})) return 0;
  // The identification is 30 characters counting the address, with CR at index 30.
  if (m_Response[0] == static_cast<uint8_t>(address) && Ends(30)) return 1;
  return FalseResponse("the identification '" + Shown(ResponseText()) + "' is not 30 characters from " + address), 0;
}

int CSDI12Link::StartMeasurement(CSerialPort* port, char address, int code, int& seconds) {
  if (!Exchange(port, address, code, {})) return 0;
  const int length = StartAnswerLength(code);
  if (m_Response[0] != static_cast<uint8_t>(address) || !Ends(length)) {
    const std::string why = "the answer '" + Shown(ResponseText()) + "' does not start a measurement at " + address;
    // A plain aM! fails without a message.
    return (code == kStartMeasurement ? Fail(why) : FalseResponse(why)), 0;
  }
  seconds = 0;
  // The three characters after the address give the wait in seconds: "10052" announces 5.
  for (int i = 1; i <= 3; ++i) {
    if (!std::isdigit(m_Response[i])) return FalseResponse("the time in '" + Shown(ResponseText()) + "' is not a number"), 0;
    seconds = seconds * 10 + (m_Response[i] - '0');
  }
  return 1;
}

int CSDI12Link::SendData(CSerialPort* port, char address) {
  if (!Exchange(port, address, kSendData, {})) return 0;
  // Only the answering address is checked here, and DataAnswer checks the length.
  if (m_Response[0] == static_cast<uint8_t>(address)) return 1;
  return FalseResponse("the data answer '" + Shown(ResponseText()) + "' is not from address " + address), 0;
}

int CSDI12Link::DataAnswer(CSerialPort* port, char address, int length) {
  Break(port);
  if (!SendData(port, address)) return 0;
  // A length of -1 skips the CR position check and leaves the format to the caller.
  if (length < 0 || Ends(length)) return 1;
  return FalseResponse("the data answer '" + Shown(ResponseText()) + "' has the wrong length"), 0;
}

int CSDI12Link::Measurement(CSerialPort* port, char address, int code, char& answered, float& moist, float& temp,
                            float& ec) {
  // Only the four measurement start codes pass, so Measurement can never send other commands.
  if (code != kStartMeasurement && code != kStartMeasurementCrc && code != kStartConcurrent && code != kStartConcurrentCrc)
    return Fail("not a measurement"), 0;
  int seconds = 0;
  if (!StartMeasurement(port, address, code, seconds)) return 0;
  // The data are ready once the announced time has passed.
  port->Delay(std::max<uint32_t>(kMeasurementWaitMs, static_cast<uint32_t>(seconds) * 1000u));
  if (!DataAnswer(port, address, -1)) return 0;
  // Only the CRC variants have a CRC to strip and check in the data answer.
  const bool crc = code == kStartMeasurementCrc || code == kStartConcurrentCrc;
  return ReadValues(address, crc, answered, moist, temp, ec);
}

int CSDI12Link::ReadValues(char address, bool crc, char& answered, float& moist, float& temp, float& ec) {
  float v[3] = {};
  char a = 0;
  std::string why;
  if (!ParseValues(ResponseText(), crc, a, v, why)) return FalseResponse(why), 0;
  // The data must come from the probe that was asked.
  if (a != address) return FalseResponse("the data answer is from address " + std::string(1, a)), 0;
  answered = a;
  moist = v[0];
  temp = v[1];
  ec = v[2];
  return 1;
}

int CSDI12Link::Verification(CSerialPort* port, char address, int& sysErr, int& appErr) {
  if (!Exchange(port, address, kStartVerification, {})) return 0;
  if (m_Response[0] != static_cast<uint8_t>(address) || !Ends(5))
    return FalseResponse("the answer '" + Shown(ResponseText()) + "' does not start a verification"), 0;
  port->Delay(200);
  if (!DataAnswer(port, address, -1)) return 0;
  // Two three-digit groups at 2–4 and 6–8; the character at 5 is not checked.
  for (int i : {2, 3, 4, 6, 7, 8})
    if (!std::isdigit(m_Response[i]))
      return FalseResponse("the verification '" + Shown(ResponseText()) + "' has no codes"), 0;
  CCalculate calc;
  // DecimalNibble is given the three characters at index 2 and then at index 6.
  sysErr = calc.DecimalNibble(reinterpret_cast<const char*>(m_Response) + 2, 3);
  appErr = calc.DecimalNibble(reinterpret_cast<const char*>(m_Response) + 6, 3);
  return 1;
}

int CSDI12Link::GetProtocol(CSerialPort* port, char address, char& protocol) {
  if (!Exchange(port, address, kGetProtocol, {})) return 0;
  if (m_Response[0] != static_cast<uint8_t>(address) || !Ends(5))
    return FalseResponse("the answer '" + Shown(ResponseText()) + "' to the protocol question is wrong"), 0;
  port->Delay(200);
  // The data answer must carry CR at index 3, and the protocol character sits at index 2.
  if (!DataAnswer(port, address, 3)) return 0;
  protocol = static_cast<char>(m_Response[2]);
  return 1;
}

int CSDI12Link::SetProtocol(CSerialPort* port, char address, char protocol) {
  if (!Exchange(port, address, kSetProtocol, std::string(1, protocol))) return 0;
  if (m_Response[0] != static_cast<uint8_t>(address) || !Ends(5))
    return FalseResponse("the answer '" + Shown(ResponseText()) + "' to the protocol setting is wrong"), 0;
  port->Delay(300);
  if (!DataAnswer(port, address, 3)) return 0;
  // The probe must echo the protocol it was given.
  if (m_Response[2] != static_cast<uint8_t>(protocol))
    return FalseResponse("the probe confirmed protocol " + std::string(1, static_cast<char>(m_Response[2]))), 0;
  return 1;
}

int CSDI12Link::GetCalibration(CSerialPort* port, char address, int& number) {
  if (!Exchange(port, address, kGetCalibration, {})) return 0;
  if (m_Response[0] != static_cast<uint8_t>(address) || !Ends(5))
    return FalseResponse("the answer '" + Shown(ResponseText()) + "' to the calibration question is wrong"), 0;
  port->Delay(300);
  if (!DataAnswer(port, address, 4)) return 0;
  // DecimalNibble gets the two characters at indexes 2 and 3, and CR must be at index 4.
  number = CCalculate().DecimalNibble(reinterpret_cast<const char*>(m_Response) + 2, 2);
  return 1;
}

int CSDI12Link::SetCalibration(CSerialPort* port, char address, int number) {
  char nn[16];
  // Two digits: 5 goes out as "1XSC+05!".
  std::snprintf(nn, sizeof nn, "%02d", number);
  if (!Exchange(port, address, kSetCalibration, nn)) return 0;
  if (m_Response[0] != static_cast<uint8_t>(address) || !Ends(5))
    return FalseResponse("the answer '" + Shown(ResponseText()) + "' to the calibration setting is wrong"), 0;
  port->Delay(200);
  if (!DataAnswer(port, address, 4)) return 0;
  // Both digits must come back at indexes 2 and 3.
  if (m_Response[2] != static_cast<uint8_t>(nn[0]) || m_Response[3] != static_cast<uint8_t>(nn[1]))
    return FalseResponse("the probe confirmed calibration " + ResponseText().substr(2, 2)), 0;
  return 1;
}

// SDI-12's CRC-16: reflected polynomial 0xA001, starting from 0, one byte at a time from the low
// bit.
uint16_t CSDI12Link::Crc16(const std::string& text) {
  uint16_t crc = 0;
  for (char ch : text) {
    crc ^= static_cast<uint8_t>(ch);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// Splits the 16 bits as 4, 6 and 6, each ORed with 0x40: 0x1234 gives 'A', 'H' and 't', that is
// "AHt".
std::string CSDI12Link::CrcText(uint16_t crc) {
  return {static_cast<char>(0x40 | (crc >> 12)), static_cast<char>(0x40 | ((crc >> 6) & 0x3F)),
          static_cast<char>(0x40 | (crc & 0x3F))};
}

bool CSDI12Link::ParseValues(const std::string& response, bool crc, char& address, float values[3], std::string& reason) {
  // Only the text before any zero byte counts, and trimming then drops the CR LF.
  std::string text = response.substr(0, response.find('\0'));
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && space(text[first])) ++first;
  text = text.substr(first);
  // The CRC covers the address and values, so the minimum is one address character plus three CRC
  // characters.
  if (crc) {
    if (text.size() < 4) {
      reason = "the data answer '" + Shown(text) + "' has no CRC";
      return false;
    }
    const std::string got = text.substr(text.size() - 3);
    text.resize(text.size() - 3);
    const std::string want = CrcText(Crc16(text));
    if (got != want) {
      reason = "the CRC '" + Shown(got) + "' of '" + Shown(text) + "' should be '" + want + "'";
      return false;
    }
  }
  if (text.empty()) {
    reason = "the data answer is empty";
    return false;
  }
  // The first character is the address, and values follow with no separators.
  address = text[0];
  int count = 0;
  size_t at = 1;
  while (at < text.size()) {
    // A value: its sign, up to seven digits and at most one point.
    if (text[at] != '+' && text[at] != '-') break;
    size_t end = at + 1;
    int digits = 0, points = 0;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) {
      if (text[end] == '.') ++points;
      else ++digits;
      ++end;
    }
    // An unusable value stops the scan, and the check below reports it.
    if (digits == 0 || digits > 7 || points > 1) break;
    // Values past the third are accepted but not stored.
    if (count < 3) values[count] = std::strtof(text.substr(at, end - at).c_str(), nullptr);
    ++count;
    at = end;
  }
  // "1+44.3+21.05+0.4" passes with three values, while "1+44.3+21.05" or "1+44.3x" fails.
  if (at < text.size() || count < 3) {
    reason = "the data answer '" + Shown(text) + "' does not hold three values";
    return false;
  }
  return true;
}

void CSDI12Link::FillSysPara(const std::string& r, TSysPara& entry) {
  // A short answer leaves every field zero except the address.
  std::memset(&entry, 0, sizeof entry);
  // The address goes to ProbeName[18], where CSDI12AddressOneTest::Address reads it.
  if (!r.empty()) entry.ProbeName[18] = r[0];
  if (r.size() < 30) return;
  // Six characters from index 11 go to the start of ProbeName and stop short of the address at 18.
  std::memcpy(entry.ProbeName, r.data() + 11, 6);
  int sn = 0;
  // Reads up to five digits from index 20 and leaves SerialNo zero when none are there.
  if (std::sscanf(r.c_str() + 20, "%5d", &sn) == 1) entry.SerialNo = static_cast<uint32_t>(sn);
  entry.HWVersion = std::strtof(r.c_str() + 26, nullptr);
  // Built from characters 26–29, then "07", then characters 18–19; strtof reads only its leading
  // number.
  const std::string fw = r.substr(26, 4) + "07" + r.substr(18, 2);
  entry.FWVersion = std::strtof(fw.c_str(), nullptr);
}
