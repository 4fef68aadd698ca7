#include "kit/ProbeAccess.h"

#include <cstdio>

#include "buslink/ProbeUnlock.h"
#include "buslink/QRBWire.h"
#include "kit/QRBBus.h"
#include "ui/Host.h"

namespace kit {

std::string TVerifiedWrite::Difference() const {
  if (outcome != Outcome::Differs) return {};
  char text[120];
  std::snprintf(text, sizeof text, "byte %zu reads 0x%02X instead of 0x%02X (%zu byte%s differ%s)", firstDifference,
                stored, sent, differing, differing == 1 ? "" : "s", differing == 1 ? "s" : "");
  return text;
}

namespace {
WriteRecorder& Recorder() {
  static WriteRecorder recorder;
  return recorder;
}
std::function<bool(uint32_t)>& Wanted() {
  static std::function<bool(uint32_t)> wanted;
  return wanted;
}
}  // namespace

WriteRecorder SetWriteRecorder(WriteRecorder recorder, std::function<bool(uint32_t serialNo)> wanted) {
  WriteRecorder previous = std::move(Recorder());
  Recorder() = std::move(recorder);
  Wanted() = std::move(wanted);
  return previous;
}

TVerifiedWrite VerifyWrite(const std::function<bool()>& write,
                           const std::function<bool(std::vector<uint8_t>& back)>& readBack, const void* sent,
                           size_t length, const TWriteSubject* subject) {
  // A write the recorder hears: its value before (where the subject reads
  // it) and as read back go with it.
  TWriteRecord record;
  const bool heard =
      subject && Recorder() && subject->serialNo != 0 && (!Wanted() || Wanted()(subject->serialNo));
  if (heard && subject->readBefore && !subject->readBefore(record.before)) record.before.clear();
  TVerifiedWrite result;
  std::vector<uint8_t> back(length);
  if (write()) {
    if (!readBack(back) || back.size() != length) {
      result.outcome = TVerifiedWrite::Outcome::ReadBackFailed;
    } else {
      const auto* bytes = static_cast<const uint8_t*>(sent);
      result.outcome = TVerifiedWrite::Outcome::Stored;
      for (size_t i = 0; i < length; ++i) {
        if (back[i] == bytes[i]) continue;
        if (result.differing++ == 0) {
          result.outcome = TVerifiedWrite::Outcome::Differs;
          result.firstDifference = i;
          result.sent = bytes[i];
          result.stored = back[i];
        }
      }
      if (heard) record.after = back;
    }
  }
  if (heard) {
    record.serialNo = subject->serialNo;
    record.group = subject->group;
    record.para = subject->para;
    record.item = subject->item;
    record.parameter = subject->parameter;
    record.what = subject->what;
    const auto* bytes = static_cast<const uint8_t*>(sent);
    record.sent.assign(bytes, bytes + length);
    record.result = result;
    Recorder()(record);
  }
  return result;
}

ProbeAccess::ProbeAccess(CQRBBus& bus, uint32_t serialNo) : ProbeAccess(bus, serialNo, bus.m_SerialPort) {}

ProbeAccess::ProbeAccess(CQRBBus& bus, uint32_t serialNo, CSerialPort& port)
    : bus_(bus), port_(&port), serialNo_(serialNo) {}

CNeloProtocol& ProbeAccess::Protocol() const { return bus_.m_Protocol; }
CSerialPort* ProbeAccess::Port() const { return port_; }

int ProbeAccess::Read(int group, uint8_t para, uint8_t item, uint16_t length, void* data, Show show) {
  rxStat_ = addrBLStat_ = 0;
  const uint8_t command = buslink::GetCommandOf(group);
  const int ok =
      show == Show::Nothing
          ? Protocol().GetPara_NoErrShow(Port(), serialNo_, command, para, item, rxStat_, addrBLStat_, length, data)
          : Protocol().GetPara(Port(), serialNo_, command, para, item, rxStat_, addrBLStat_, length, data);
  if (!ok && show == Show::Status) ShowLastStatus();
  return ok;
}

int ProbeAccess::Write(int group, uint8_t para, uint8_t item, uint16_t length, const void* data, Show show) {
  rxStat_ = addrBLStat_ = 0;
  const uint8_t command = buslink::SetCommandOf(group);
  const int ok =
      show == Show::Nothing
          ? Protocol().SetPara_NoErrShow(Port(), serialNo_, command, para, item, rxStat_, addrBLStat_, length, data)
          : Protocol().SetPara(Port(), serialNo_, command, para, item, rxStat_, addrBLStat_, length, data);
  if (!ok && show == Show::Status) ShowLastStatus();
  return ok;
}

TVerifiedWrite ProbeAccess::WriteVerified(int group, uint8_t para, uint8_t item, uint16_t length, const void* data) {
  TWriteSubject subject;
  subject.serialNo = serialNo_;
  subject.group = group;
  subject.para = para;
  subject.item = item;
  subject.what = what_;
  // Quietly: a probe that does not give it still gets the write.
  subject.readBefore = [&](std::vector<uint8_t>& before) {
    before.resize(length);
    return Read(group, para, item, length, before.data(), Show::Nothing) != 0;
  };
  TVerifiedWrite result = VerifyWrite([&] { return Write(group, para, item, length, data) != 0; },
                                      [&](std::vector<uint8_t>& back) {
                                        return Read(group, para, item, length, back.data()) != 0;
                                      },
                                      data, length, &subject);
  if (result.outcome == TVerifiedWrite::Outcome::Differs) rxStat_ = addrBLStat_ = 0;
  return result;
}

bool ProbeAccess::WriteVerifiedShown(const std::string& what, int group, uint8_t para, uint8_t item, uint16_t length,
                                     const void* data) {
  what_ = what;
  const TVerifiedWrite result = WriteVerified(group, para, item, length, data);
  what_.clear();
  if (result.outcome == TVerifiedWrite::Outcome::Differs)
    ShowDifference(what, result);
  else if (!result.Stored())
    ShowLastStatus();
  return result.Stored();
}

void ProbeAccess::ShowDifference(const std::string& what, const TVerifiedWrite& result) const {
  if (result.outcome != TVerifiedWrite::Outcome::Differs) return;
  ui::MessageBox("The probe " + std::to_string(serialNo_) + " acknowledged " + what +
                 " but holds other values: " + result.Difference() + ".");
}

void ProbeAccess::ShowLastStatus() { ShowStatus(rxStat_, addrBLStat_); }

void ProbeAccess::ShowStatus(uint8_t rxStat, uint8_t addrBLStat) {
  Protocol().ShowRxStatOrAddrBLStat(rxStat, addrBLStat);
}

std::string ProbeAccess::StatusText(uint8_t rxStat, uint8_t addrBLStat) {
  char text[sizeof(TErrMessage::Text)] = {};
  if (addrBLStat != 0) Protocol().GetErrMessage(1, buslink::ProbeStatMessages, addrBLStat, text);
  else if (rxStat != 0) Protocol().GetErrMessage(0, buslink::RxStatMessages, rxStat, text);
  return text;
}

int ProbeAccess::TDRScan(const TTDRScanPara& para, TTDRScanOnePoint* points, Show show) {
  const int ok = show == Show::Nothing
                     ? Protocol().DoTDRScan_NoErrShow(Port(), serialNo_, para, rxStat_, addrBLStat_, points)
                     : Protocol().DoTDRScan(Port(), serialNo_, para, rxStat_, addrBLStat_, points);
  if (!ok && show == Show::Status) ShowLastStatus();
  return ok;
}

int ProbeAccess::Unlock(bool quiet) {
  rxStat_ = addrBLStat_ = 0;
  return quiet ? buslink::WriteServiceUnlock_NoErrShow(Protocol(), Port(), serialNo_, rxStat_, addrBLStat_)
               : buslink::WriteServiceUnlock(Protocol(), Port(), serialNo_);
}

int ProbeAccess::EnterEvent(uint8_t event) { return Protocol().SetModulToEvent(Port(), serialNo_, event); }

bool ProbeAccess::ReturnToEventZero() {
  return Protocol().SetModulToEvent_NoErrShow(Port(), serialNo_, buslink::kEventNormalMeasure) ||
         Protocol().SetModulToEvent(Port(), serialNo_, buslink::kEventNormalMeasure);
}

EventScope::EventScope(ProbeAccess& probe, uint8_t event) : probe_(probe), entered_(probe.EnterEvent(event) != 0) {}

EventScope::~EventScope() { Leave(); }

bool EventScope::Leave() {
  if (!left_) {
    left_ = true;
    returned_ = probe_.ReturnToEventZero();
  }
  return returned_;
}

}  // namespace kit
