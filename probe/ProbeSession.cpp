/*
 * Wraps one probe, addressed by its serial number on one port, around CNeloProtocol. It offers
 * generic parameter reads and writes by group, a long run of named get and set pass-throughs, and
 * verified writes that read the value back and compare it byte by byte. Read, Write, the EEPROM
 * calls and TDRScan keep the transfer's status bytes in rxStat_ and addrBLStat_ (Unlock does so
 * only when quiet), and ShowLastStatus reports them later. VerifyWrite is the shared core of the
 * verified writes. When a process-wide write observer is set and wants the probe's serial number,
 * it also receives a record with the value before, the bytes sent and the bytes read back.
 * EventScope pairs entering an event with a return to the normal measuring event when Leave is
 * called or the scope is destroyed.
 */
#include "probe/ProbeSession.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "buslink/NeloParams.h"
#include "buslink/ProbeUnlock.h"
#include "buslink/QRBWire.h"

namespace probe {

// Example: firstDifference 3, stored 0x1F, sent 0x20, differing 2 gives "byte 3 reads 0x1F instead
// of 0x20 (2 bytes differ)". With differing 1 the suffixes flip, giving "(1 byte differs)".
// snprintf cuts anything longer than the 120-byte buffer.
std::string TVerifiedWrite::Difference() const {
  // Only a Differs outcome has a first difference to describe, so every other outcome yields an
  // empty string.
  if (outcome != Outcome::Differs) return {};
  char text[120];
  std::snprintf(text, sizeof text, "byte %zu reads 0x%02X instead of 0x%02X (%zu byte%s differ%s)", firstDifference,
                stored, sent, differing, differing == 1 ? "" : "s", differing == 1 ? "s" : "");
  return text;
}

namespace {
// A function-local static is created on first use, so it does not depend on the order of static
// initialisation. It is atomic, so an exchange and a load from different threads do not race.
std::atomic<IWriteObserver*>& Observer() {
  static std::atomic<IWriteObserver*> observer{nullptr};
  return observer;
}
}  // namespace

// Installs the observer, or removes it with nullptr, and returns the one it replaces so a caller
// can put it back afterwards.
IWriteObserver* SetWriteObserver(IWriteObserver* observer) { return Observer().exchange(observer); }

bool WritesHeard(uint32_t serialNo) {
  // Serial number 0 is never heard. Any other number is heard only when an observer is set and its
  // Wants accepts the number.
  IWriteObserver* observer = serialNo != 0 ? Observer().load() : nullptr;
  return observer && observer->Wants(serialNo);
}

// Runs write first, then readBack only if the write succeeded, then compares the read-back with
// sent. A failed write leaves the result as default-constructed. A failed read-back, or one that
// returns a size other than length, gives ReadBackFailed. Otherwise the outcome is Stored or
// Differs.
TVerifiedWrite VerifyWrite(const std::function<bool()>& write,
                           const std::function<bool(std::vector<uint8_t>& back)>& readBack, const void* sent,
                           size_t length, const TWriteSubject* subject) {
  // A write the observer hears: its value before (where the subject reads
  // it) and as read back go with it.
  IWriteObserver* observer = subject && subject->serialNo != 0 ? Observer().load() : nullptr;
  // An observer that does not want this serial number is dropped here, so every later observer
  // step is skipped for that probe.
  if (observer && !observer->Wants(subject->serialNo)) observer = nullptr;
  TWriteRecord record;
  // The old value is read before the write. If that read fails, before is emptied rather than left
  // partly filled, and the write still goes ahead.
  if (observer && subject->readBefore && !subject->readBefore(record.before)) record.before.clear();
  TVerifiedWrite result;
  // Sized to length before readBack so the callbacks can fill back.data() directly. A callback
  // that resizes it is caught by the size check below.
  std::vector<uint8_t> back(length);
  if (write()) {
    if (!readBack(back) || back.size() != length) {
      result.outcome = TVerifiedWrite::Outcome::ReadBackFailed;
    } else {
      const auto* bytes = static_cast<const uint8_t*>(sent);
      result.outcome = TVerifiedWrite::Outcome::Stored;
      // Every differing byte is counted, but only the first is recorded, because differing++ == 0
      // holds once. Example: sent 01 02 03 and read-back 01 09 07 give Differs, firstDifference 1,
      // sent 0x02, stored 0x09, differing 2.
      for (size_t i = 0; i < length; ++i) {
        if (back[i] == bytes[i]) continue;
        if (result.differing++ == 0) {
          result.outcome = TVerifiedWrite::Outcome::Differs;
          result.firstDifference = i;
          result.sent = bytes[i];
          result.stored = back[i];
        }
      }
      // after is set only when the read-back succeeded, so the observer sees an empty after for a
      // failed write or a failed read-back.
      if (observer) record.after = back;
    }
  }
  // The observer hears every attempt for a probe it wants, failed ones included, together with the
  // same result the caller gets.
  if (observer) {
    record.serialNo = subject->serialNo;
    record.group = subject->group;
    record.para = subject->para;
    record.item = subject->item;
    record.parameter = subject->parameter;
    record.what = subject->what;
    const auto* bytes = static_cast<const uint8_t*>(sent);
    // The sent bytes are copied into the record so it stays valid after the caller's buffer is
    // gone.
    record.sent.assign(bytes, bytes + length);
    record.result = result;
    observer->Written(record);
  }
  return result;
}

namespace {
// The default reporter writes each message as one line to standard error, flushed by endl.
class StandardError : public IProbeReporter {
 public:
  void Report(const std::string& text) override { std::cerr << text << std::endl; }
};
}  // namespace

// One shared instance, created on the first call and kept until the program ends.
IProbeReporter& StandardErrorReporter() {
  static StandardError reporter;
  return reporter;
}

// Holds pointers to protocol and port, not copies, so both must outlive the session.
ProbeSession::ProbeSession(CNeloProtocol& protocol, CSerialPort& port, uint32_t serialNo, IProbeReporter* reporter)
    : protocol_(&protocol), port_(&port), serialNo_(serialNo), reporter_(reporter) {}

int ProbeSession::Read(int group, uint8_t para, uint8_t item, uint16_t length, void* data, Show show) {
  // The status bytes are zeroed first so that after this call they hold only what this transfer
  // reported.
  rxStat_ = addrBLStat_ = 0;
  // The group selects the get command, and para and item address the value inside that group.
  const uint8_t command = buslink::GetCommandOf(group);
  // Show::Nothing selects the quiet protocol call. Any other Show value uses the call that
  // displays its own errors.
  const int ok =
      show == Show::Nothing
          ? Protocol().GetPara_NoErrShow(Port(), serialNo_, command, para, item, rxStat_, addrBLStat_, length, data)
          : Protocol().GetPara(Port(), serialNo_, command, para, item, rxStat_, addrBLStat_, length, data);
  // Only Show::Status adds the session's own status report after a failure.
  if (!ok && show == Show::Status) ShowLastStatus();
  return ok;
}

// Mirror of Read, using the group's set command and the same Show handling.
int ProbeSession::Write(int group, uint8_t para, uint8_t item, uint16_t length, const void* data, Show show) {
  rxStat_ = addrBLStat_ = 0;
  const uint8_t command = buslink::SetCommandOf(group);
  const int ok =
      show == Show::Nothing
          ? Protocol().SetPara_NoErrShow(Port(), serialNo_, command, para, item, rxStat_, addrBLStat_, length, data)
          : Protocol().SetPara(Port(), serialNo_, command, para, item, rxStat_, addrBLStat_, length, data);
  if (!ok && show == Show::Status) ShowLastStatus();
  return ok;
}

// Verified generic write. The observer's before value is read quietly, while the write and the
// read-back go through Write and Read with their default Show.
TVerifiedWrite ProbeSession::WriteVerified(int group, uint8_t para, uint8_t item, uint16_t length, const void* data) {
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
  // A Differs outcome means the transfers themselves succeeded, so the status bytes are zeroed and
  // no bus status is reported for a value that was stored differently.
  if (result.outcome == TVerifiedWrite::Outcome::Differs) rxStat_ = addrBLStat_ = 0;
  return result;
}

bool ProbeSession::WriteVerifiedShown(const std::string& what, int group, uint8_t para, uint8_t item,
                                      uint16_t length, const void* data) {
  // what_ names the value in the observer's record for this one write only.
  what_ = what;
  const TVerifiedWrite result = WriteVerified(group, para, item, length, data);
  // Cleared afterwards so that later unnamed writes carry no leftover name.
  what_.clear();
  // A mismatch is reported in words. A failed write or read-back reports the last transfer status
  // instead.
  if (result.outcome == TVerifiedWrite::Outcome::Differs)
    ShowDifference(what, result);
  else if (!result.Stored())
    ShowLastStatus();
  // True only when result.Stored() holds for this write.
  return result.Stored();
}

// Example message: "The probe 1234 acknowledged the boost but holds other values: byte 0 reads
// 0x00 instead of 0x3F (2 bytes differ)." Nothing is reported for any other outcome.
void ProbeSession::ShowDifference(const std::string& what, const TVerifiedWrite& result) const {
  if (result.outcome != TVerifiedWrite::Outcome::Differs) return;
  Reporter().Report("The probe " + std::to_string(serialNo_) + " acknowledged " + what +
                    " but holds other values: " + result.Difference() + ".");
}

// Reports the status bytes left by the latest Read, Write, EEPROM transfer, TDR scan or quiet
// Unlock.
void ProbeSession::ShowLastStatus() { ShowStatus(rxStat_, addrBLStat_); }

void ProbeSession::ShowStatus(uint8_t rxStat, uint8_t addrBLStat) {
  Protocol().ShowRxStatOrAddrBLStat(rxStat, addrBLStat);
}

// addrBLStat takes precedence, and rxStat is looked up only when addrBLStat is 0. When both are
// zero the text stays empty, because the buffer starts zeroed. The buffer is sized like
// TErrMessage::Text.
std::string ProbeSession::StatusText(uint8_t rxStat, uint8_t addrBLStat) {
  char text[sizeof(TErrMessage::Text)] = {};
  if (addrBLStat != 0) Protocol().GetErrMessage(1, buslink::ProbeStatMessages, addrBLStat, text);
  else if (rxStat != 0) Protocol().GetErrMessage(0, buslink::RxStatMessages, rxStat, text);
  return text;
}

// Same Show handling as Read. The quiet call is used only for Show::Nothing, and the status is
// reported only for Show::Status.
int ProbeSession::TDRScan(const TTDRScanPara& para, TTDRScanOnePoint* points, Show show) {
  const int ok = show == Show::Nothing
                     ? Protocol().DoTDRScan_NoErrShow(Port(), serialNo_, para, rxStat_, addrBLStat_, points)
                     : Protocol().DoTDRScan(Port(), serialNo_, para, rxStat_, addrBLStat_, points);
  if (!ok && show == Show::Status) ShowLastStatus();
  return ok;
}

// Only the quiet form fills rxStat_ and addrBLStat_. The displaying form reports its own errors,
// and both bytes stay at the 0 set just above.
int ProbeSession::Unlock(bool quiet) {
  rxStat_ = addrBLStat_ = 0;
  return quiet ? buslink::WriteServiceUnlock_NoErrShow(Protocol(), Port(), serialNo_, rxStat_, addrBLStat_)
               : buslink::WriteServiceUnlock(Protocol(), Port(), serialNo_);
}

// No status bytes are kept for event changes. Every Show value other than Nothing uses the
// displaying call.
int ProbeSession::EnterEvent(uint8_t event, Show show) const {
  return show == Show::Nothing ? Protocol().SetModulToEvent_NoErrShow(Port(), serialNo_, event)
                               : Protocol().SetModulToEvent(Port(), serialNo_, event);
}

// The quiet call is tried first and the displaying one only if it fails, so a single failure stays
// silent and the user sees an error only when the second attempt also fails.
bool ProbeSession::ReturnToEventZero() const {
  return Protocol().SetModulToEvent_NoErrShow(Port(), serialNo_, buslink::kEventNormalMeasure) ||
         Protocol().SetModulToEvent(Port(), serialNo_, buslink::kEventNormalMeasure);
}

// Reads the whole image in one protocol call. It does not call ShowLastStatus afterwards, unlike
// ReadEepromBlock.
int ProbeSession::ReadEepromImage(uint16_t length, void* buffer) {
  rxStat_ = addrBLStat_ = 0;
  return Protocol().GetEPRImage(Port(), serialNo_, rxStat_, addrBLStat_, length, buffer);
}

// Fetches one block with the image command. The para byte is kItemAll, the item byte carries the
// block number, and a failure is reported at once.
int ProbeSession::ReadEepromBlock(uint8_t block, uint16_t length, void* buffer) {
  rxStat_ = addrBLStat_ = 0;
  const int ok = Protocol().GetPara(Port(), serialNo_, buslink::kCmdGetEPRImage, buslink::kItemAll, block, rxStat_,
                                    addrBLStat_, length, buffer);
  if (!ok) ShowLastStatus();
  return ok;
}

// Writes the whole image in one protocol call. The status bytes are zeroed first and left for the
// caller.
int ProbeSession::WriteEepromImage(uint16_t length, const void* data) {
  rxStat_ = addrBLStat_ = 0;
  return Protocol().SetEPRImage(Port(), serialNo_, rxStat_, addrBLStat_, length, data);
}

// This and the named get and set operations that follow pass straight to the protocol with this
// session's port and serial number. They keep no status bytes, and each _NoErrShow form uses the
// protocol's quiet variant.
int ProbeSession::GetMeasureMode(uint8_t* mode) const { return Protocol().GetMeasureMode(Port(), serialNo_, mode); }
int ProbeSession::SetMeasureMode(uint8_t mode) const { return Protocol().SetMeasureMode(Port(), serialNo_, mode); }
int ProbeSession::SetMeasureMode_NoErrShow(uint8_t mode) const {
  return Protocol().SetMeasureMode_NoErrShow(Port(), serialNo_, mode);
}
int ProbeSession::GetMeasTimes(uint8_t* times) const { return Protocol().GetMeasTimes(Port(), serialNo_, times); }
int ProbeSession::SetMeasTimes(uint8_t times) const { return Protocol().SetMeasTimes(Port(), serialNo_, times); }
int ProbeSession::GetSleepTimeOfModeC(uint32_t* time) const {
  return Protocol().GetSleepTimeOfModeC(Port(), serialNo_, time);
}
int ProbeSession::SetSleepTimeOfModeC(uint32_t time) const {
  return Protocol().SetSleepTimeOfModeC(Port(), serialNo_, time);
}
int ProbeSession::GetWaitTimeOfModeB(uint16_t* time) const {
  return Protocol().GetWaitTimeOfModeB(Port(), serialNo_, time);
}
int ProbeSession::SetWaitTimeOfModeB(uint16_t time) const {
  return Protocol().SetWaitTimeOfModeB(Port(), serialNo_, time);
}
int ProbeSession::GetAnalogOutputPara(uint8_t* value) const {
  return Protocol().GetAnalogOutputPara(Port(), serialNo_, value);
}
int ProbeSession::SetAnalogOutputPara(uint8_t value) const {
  return Protocol().SetAnalogOutputPara(Port(), serialNo_, value);
}
int ProbeSession::GetKalmanFilterPara(float* a, float* b, float* c, float* d) const {
  return Protocol().GetKalmanFilterPara(Port(), serialNo_, a, b, c, d);
}
int ProbeSession::SetKalmanFilterPara(float a, float b, float c, float d) const {
  return Protocol().SetKalmanFilterPara(Port(), serialNo_, a, b, c, d);
}
int ProbeSession::GetFilterUpperLowerLimit(float* upper, float* lower) const {
  return Protocol().GetFilterUpperLowerLimit(Port(), serialNo_, upper, lower);
}
int ProbeSession::SetFilterUpperLowerLimit(float upper, float lower) const {
  return Protocol().SetFilterUpperLowerLimit(Port(), serialNo_, upper, lower);
}
int ProbeSession::SetSDI12Protocol() const { return Protocol().SetSDI12Protocol(Port(), serialNo_); }
int ProbeSession::GetDefaultMeasureMode(uint8_t* mode) const {
  return Protocol().GetDefaultMeasureMode(Port(), serialNo_, mode);
}
int ProbeSession::SetDefaultMeasureMode(uint8_t mode) const {
  return Protocol().SetDefaultMeasureMode(Port(), serialNo_, mode);
}
int ProbeSession::GetBus(uint8_t* bus) const { return Protocol().GetBus(Port(), serialNo_, bus); }
int ProbeSession::SetBus(uint8_t bus) const { return Protocol().SetBus(Port(), serialNo_, bus); }
int ProbeSession::GetGradientHighLowDist(uint8_t* dist) const {
  return Protocol().GetGradientHighLowDist(Port(), serialNo_, dist);
}
int ProbeSession::GetMatTempSensorCoeff(float* coeffs) const {
  return Protocol().GetMatTempSensorCoeff(Port(), serialNo_, coeffs);
}
int ProbeSession::SetMatTempSensorCoeff(const float* coeffs) const {
  return Protocol().SetMatTempSensorCoeff(Port(), serialNo_, coeffs);
}
int ProbeSession::GetGradientPulse(int8_t* pulse) const {
  return Protocol().GetGradientPulse(Port(), serialNo_, pulse);
}
int ProbeSession::SetGradientPulse(int8_t pulse) const { return Protocol().SetGradientPulse(Port(), serialNo_, pulse); }
int ProbeSession::GetStdCoeffs(float* coeffs) const { return Protocol().GetStdCoeffs(Port(), serialNo_, coeffs); }
int ProbeSession::SetStdCoeffs(const float* coeffs) const { return Protocol().SetStdCoeffs(Port(), serialNo_, coeffs); }
int ProbeSession::GetDefaultCalItem(uint8_t* item) const {
  return Protocol().GetDefaultCalItem(Port(), serialNo_, item);
}
int ProbeSession::SetDefaultCalItem(uint8_t item) const {
  return Protocol().SetDefaultCalItem(Port(), serialNo_, item);
}
int ProbeSession::SetCalName(uint8_t calItem, const char* name) const {
  return Protocol().SetCalName(Port(), serialNo_, calItem, name);
}
int ProbeSession::GetMatCoeffs(uint8_t calItem, float* coeffs) const {
  return Protocol().GetMatCoeffs(Port(), serialNo_, calItem, coeffs);
}
int ProbeSession::SetMatCoeffs(uint8_t calItem, const float* coeffs) const {
  return Protocol().SetMatCoeffs(Port(), serialNo_, calItem, coeffs);
}
int ProbeSession::GetTempCoeffs(uint8_t calItem, float* coeffs) const {
  return Protocol().GetTempCoeffs(Port(), serialNo_, calItem, coeffs);
}
int ProbeSession::SetTempCoeffs(uint8_t calItem, const float* coeffs) const {
  return Protocol().SetTempCoeffs(Port(), serialNo_, calItem, coeffs);
}
int ProbeSession::GetDenCoeffs(uint8_t calItem, float* coeffs) const {
  return Protocol().GetDenCoeffs(Port(), serialNo_, calItem, coeffs);
}
int ProbeSession::SetDenCoeffs(uint8_t calItem, const float* coeffs) const {
  return Protocol().SetDenCoeffs(Port(), serialNo_, calItem, coeffs);
}
int ProbeSession::GetEvent(uint8_t* event) const { return Protocol().GetEvent(Port(), serialNo_, event); }
int ProbeSession::GetEvent_NoErrShow(uint8_t* event) const {
  return Protocol().GetEvent_NoErrShow(Port(), serialNo_, event);
}
int ProbeSession::GetSleepMode(uint8_t* mode) const { return Protocol().GetSleepMode(Port(), serialNo_, mode); }
int ProbeSession::SetSleepMode(uint8_t mode) const { return Protocol().SetSleepMode(Port(), serialNo_, mode); }
int ProbeSession::GetActCalItem(uint8_t* item) const { return Protocol().GetActCalItem(Port(), serialNo_, item); }
int ProbeSession::SetActCalItem(uint8_t item) const { return Protocol().SetActCalItem(Port(), serialNo_, item); }
int ProbeSession::GetMoisture(float* moisture) const { return Protocol().GetMoisture(Port(), serialNo_, moisture); }
int ProbeSession::GetTDRValue(float* value) const { return Protocol().GetTDRValue(Port(), serialNo_, value); }
int ProbeSession::GetMeasureData(TMeasureData* data) const {
  return Protocol().GetMeasureData(Port(), serialNo_, data);
}
int ProbeSession::GetMeasureData_NoErrShow(TMeasureData* data) const {
  return Protocol().GetMeasureData_NoErrShow(Port(), serialNo_, data);
}
int ProbeSession::GetAverageMode(uint8_t* mode) const { return Protocol().GetAverageMode(Port(), serialNo_, mode); }
int ProbeSession::SetAverageMode(uint8_t mode) const { return Protocol().SetAverageMode(Port(), serialNo_, mode); }
int ProbeSession::GetKalmannWithBoost(uint8_t* value) const {
  return Protocol().GetKalmannWithBoost(Port(), serialNo_, value);
}
int ProbeSession::SetKalmannWithBoost(uint8_t value) const {
  return Protocol().SetKalmannWithBoost(Port(), serialNo_, value);
}
int ProbeSession::GetAverageTime(uint16_t* time) const { return Protocol().GetAverageTime(Port(), serialNo_, time); }
int ProbeSession::SetAverageTime(uint16_t time) const { return Protocol().SetAverageTime(Port(), serialNo_, time); }
int ProbeSession::GetNoMaterialDelay(uint16_t* delay) const {
  return Protocol().GetNoMaterialDelay(Port(), serialNo_, delay);
}
int ProbeSession::SetNoMaterialDelay(uint16_t delay) const {
  return Protocol().SetNoMaterialDelay(Port(), serialNo_, delay);
}
int ProbeSession::GetUpperLimitKeepTime_UINT16(uint16_t* time) const {
  return Protocol().GetUpperLimitKeepTime_UINT16(Port(), serialNo_, time);
}
int ProbeSession::SetUpperLimitKeepTime_UINT16(uint16_t time) const {
  return Protocol().SetUpperLimitKeepTime_UINT16(Port(), serialNo_, time);
}
int ProbeSession::GetUpperLimitKeepTime_UINT8(uint8_t* time) const {
  return Protocol().GetUpperLimitKeepTime_UINT8(Port(), serialNo_, time);
}
int ProbeSession::SetUpperLimitKeepTime_UINT8(uint8_t time) const {
  return Protocol().SetUpperLimitKeepTime_UINT8(Port(), serialNo_, time);
}
int ProbeSession::GetLowerLimitKeepTime_UINT16(uint16_t* time) const {
  return Protocol().GetLowerLimitKeepTime_UINT16(Port(), serialNo_, time);
}
int ProbeSession::SetLowerLimitKeepTime_UINT16(uint16_t time) const {
  return Protocol().SetLowerLimitKeepTime_UINT16(Port(), serialNo_, time);
}
int ProbeSession::GetLowerLimitKeepTime_UINT8(uint8_t* time) const {
  return Protocol().GetLowerLimitKeepTime_UINT8(Port(), serialNo_, time);
}
int ProbeSession::SetLowerLimitKeepTime_UINT8(uint8_t time) const {
  return Protocol().SetLowerLimitKeepTime_UINT8(Port(), serialNo_, time);
}
int ProbeSession::GetBoost(float* boost) const { return Protocol().GetBoost(Port(), serialNo_, boost); }
int ProbeSession::SetBoost(float boost) const { return Protocol().SetBoost(Port(), serialNo_, boost); }
int ProbeSession::GetOffset(float* offset) const { return Protocol().GetOffset(Port(), serialNo_, offset); }
int ProbeSession::SetOffset(float offset) const { return Protocol().SetOffset(Port(), serialNo_, offset); }
int ProbeSession::GetOffsetFactor(uint8_t* factor) const {
  return Protocol().GetOffsetFactor(Port(), serialNo_, factor);
}
int ProbeSession::SetOffsetFactor(uint8_t factor) const {
  return Protocol().SetOffsetFactor(Port(), serialNo_, factor);
}
int ProbeSession::GetInvalidMeasCount(uint8_t* count) const {
  return Protocol().GetInvalidMeasCount(Port(), serialNo_, count);
}
int ProbeSession::SetInvalidMeasCount(uint8_t count) const {
  return Protocol().SetInvalidMeasCount(Port(), serialNo_, count);
}
int ProbeSession::GetWeight(uint16_t* weight) const { return Protocol().GetWeight(Port(), serialNo_, weight); }
int ProbeSession::SetWeight(uint16_t weight) const { return Protocol().SetWeight(Port(), serialNo_, weight); }
int ProbeSession::GetMoistStdDevCnt(uint8_t* count) const {
  return Protocol().GetMoistStdDevCnt(Port(), serialNo_, count);
}
int ProbeSession::SetMoistStdDevCnt(uint8_t count) const {
  return Protocol().SetMoistStdDevCnt(Port(), serialNo_, count);
}

// These hand the status bytes back through the caller's references rather than through the
// session's members.
int ProbeSession::GetLongAck(uint8_t& rxStat, uint8_t& addrBLStat) const {
  return Protocol().GetLongAck(Port(), serialNo_, rxStat, addrBLStat);
}
int ProbeSession::GetShortAck(uint8_t& rxStat, uint8_t& reply) const {
  return Protocol().GetShortAck(Port(), serialNo_, rxStat, reply);
}
int ProbeSession::GetAllMeasData(TMeasurePara* data) const {
  return Protocol().GetAllMeasData(Port(), serialNo_, data);
}
int ProbeSession::GetAllMeasData_NoErrShow(TMeasurePara* data) const {
  return Protocol().GetAllMeasData_NoErrShow(Port(), serialNo_, data);
}
// Unlike Read, the status bytes here belong to the caller, so rxStat_ and addrBLStat_ are not
// touched.
int ProbeSession::GetDeviceConfig(uint8_t para, uint8_t item, uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length,
                                  void* data) const {
  return Protocol().GetDeviceConfig(Port(), serialNo_, para, item, rxStat, addrBLStat, length, data);
}
int ProbeSession::GetMeasurePara_NoErrShow(uint8_t para, uint8_t item, uint8_t& rxStat, uint8_t& addrBLStat,
                                           uint16_t length, void* data) const {
  return Protocol().GetMeasurePara_NoErrShow(Port(), serialNo_, para, item, rxStat, addrBLStat, length, data);
}
int ProbeSession::GetStatisPara_NoErrShow(uint8_t para, uint8_t item, uint8_t& rxStat, uint8_t& addrBLStat,
                                          uint16_t length, void* data) const {
  return Protocol().GetStatisPara_NoErrShow(Port(), serialNo_, para, item, rxStat, addrBLStat, length, data);
}

namespace {

using namespace buslink::nelo;

// Calibration coefficient sets hold six floats, which makes kCoeffBytes 6 × sizeof(float) bytes.
constexpr size_t kCoeffCount = 6;
constexpr uint16_t kCoeffBytes = kCoeffCount * sizeof(float);

// One value written by a named set operation of `probe` and read back by its
// get operation; `subject` names it for the write observer.
template <class T>
TVerifiedWrite VerifiedValue(const ProbeSession& probe, int (ProbeSession::*set)(T) const,
                             int (ProbeSession::*get)(T*) const, T value, const TWriteSubject& subject) {
  // The set member receives value. The get member fills a zero-initialised T, and that object's
  // bytes become the read-back compared with value's bytes. The comparison is therefore bitwise,
  // so for a float 0.0f and -0.0f count as different.
  return VerifyWrite([&] { return (probe.*set)(value) != 0; },
                     [&](std::vector<uint8_t>& back) {
                       T held{};
                       if (!(probe.*get)(&held)) return false;
                       const auto* bytes = reinterpret_cast<const uint8_t*>(&held);
                       back.assign(bytes, bytes + sizeof held);
                       return true;
                     },
                     &value, sizeof value, &subject);
}

// `count` floats written by `set` and read back by `get` into as many places.
TVerifiedWrite VerifiedFloats(const std::function<int()>& set, const std::function<int(float*)>& get,
                              const float* values, size_t count, const TWriteSubject& subject) {
  // set and get take no session, so callers bind the arguments in lambdas. The get fills a fresh
  // vector of count floats, and count * sizeof(float) bytes are compared with values. Example:
  // count 4 with a 4-byte float compares 16 bytes.
  return VerifyWrite([&] { return set() != 0; },
                     [&](std::vector<uint8_t>& back) {
                       std::vector<float> held(count);
                       if (!get(held.data())) return false;
                       const auto* bytes = reinterpret_cast<const uint8_t*>(held.data());
                       back.assign(bytes, bytes + count * sizeof(float));
                       return true;
                     },
                     values, count * sizeof(float), &subject);
}

}  // namespace

// Reads the observer's before values. Its status bytes are locals, so they never overwrite rxStat_
// and addrBLStat_, and the method can stay const.
bool ProbeSession::ReadQuietly(int group, uint8_t para, uint8_t item, uint16_t length, void* data) const {
  uint8_t rxStat = 0, addrBLStat = 0;
  return Protocol().GetPara_NoErrShow(Port(), serialNo_, buslink::GetCommandOf(group), para, item, rxStat, addrBLStat,
                                      length, data) != 0;
}

// A subject for a whole value, so parameter is left unset. The readBefore lambda copies this and
// the addressing by value because the subject is returned and called later, inside VerifyWrite.
TWriteSubject ProbeSession::ValueSubject(int group, uint8_t para, uint8_t item, const char* what,
                                         uint16_t length) const {
  TWriteSubject subject;
  subject.serialNo = serialNo_;
  subject.group = group;
  subject.para = para;
  subject.item = item;
  subject.what = what;
  // Quietly: a probe that does not give it still gets the write.
  subject.readBefore = [this, group, para, item, length](std::vector<uint8_t>& before) {
    before.resize(length);
    return ReadQuietly(group, para, item, length, before.data());
  };
  return subject;
}

// parameter reads like "<group text> 5 0 floats 0 3 4 5" for para 5 and places {0, 3, 4, 5}.
TWriteSubject ProbeSession::FloatsSubject(int group, uint8_t para, const char* what, std::vector<int> places,
                                          uint16_t floats) const {
  TWriteSubject subject;
  subject.serialNo = serialNo_;
  // A part of a parameter, named with its places so that it is not taken for
  // the whole parameter's value.
  subject.parameter = std::string(buslink::GroupText(group)) + " " + std::to_string(para) + " 0 floats";
  for (int place : places) subject.parameter += " " + std::to_string(place);
  subject.what = what;
  // Reads all `floats` values of the parameter and keeps only the listed places, in the order
  // listed, so before lines up with the floats sent. Example: places {2, 1} take float 2 and then
  // float 1.
  subject.readBefore = [this, group, para, places, floats](std::vector<uint8_t>& before) {
    std::vector<float> all(floats);
    if (!ReadQuietly(group, para, 0, static_cast<uint16_t>(floats * sizeof(float)), all.data())) return false;
    before.clear();
    for (int place : places) {
      // Each place must be below floats, because it indexes all without a check.
      const auto* bytes = reinterpret_cast<const uint8_t*>(&all[static_cast<size_t>(place)]);
      before.insert(before.end(), bytes, bytes + sizeof(float));
    }
    return true;
  };
  return subject;
}

// Each *Verified setter pairs a named set with its get and with a ValueSubject that gives the
// group, the para number and the value's own size, so the before read covers exactly the bytes
// being sent.
TVerifiedWrite ProbeSession::SetMeasureModeVerified(uint8_t mode) const {
  return VerifiedValue(
      *this, &ProbeSession::SetMeasureMode, &ProbeSession::GetMeasureMode, mode,
      ValueSubject(buslink::kGroupDeviceConfig, kParaMeasureMode, 0, "the measuring mode", sizeof(uint8_t)));
}
TVerifiedWrite ProbeSession::SetMeasTimesVerified(uint8_t times) const {
  return VerifiedValue(*this, &ProbeSession::SetMeasTimes, &ProbeSession::GetMeasTimes, times,
                       ValueSubject(buslink::kGroupDeviceConfig, kParaMeasTimes, 0, "the meas times", sizeof(uint8_t)));
}
TVerifiedWrite ProbeSession::SetSleepTimeOfModeCVerified(uint32_t time) const {
  return VerifiedValue(
      *this, &ProbeSession::SetSleepTimeOfModeC, &ProbeSession::GetSleepTimeOfModeC, time,
      ValueSubject(buslink::kGroupDeviceConfig, kParaSleepTimeModeC, 0, "the sleep time of Mode C", sizeof(uint32_t)));
}
TVerifiedWrite ProbeSession::SetWaitTimeOfModeBVerified(uint16_t time) const {
  return VerifiedValue(
      *this, &ProbeSession::SetWaitTimeOfModeB, &ProbeSession::GetWaitTimeOfModeB, time,
      ValueSubject(buslink::kGroupDeviceConfig, kParaWaitTimeModeB, 0, "the wait time of Mode B", sizeof(uint16_t)));
}
TVerifiedWrite ProbeSession::SetAnalogOutputParaVerified(uint8_t value) const {
  return VerifiedValue(
      *this, &ProbeSession::SetAnalogOutputPara, &ProbeSession::GetAnalogOutputPara, value,
      ValueSubject(buslink::kGroupDeviceConfig, kParaAnalogOutput, 0, "the analog output", sizeof(uint8_t)));
}
TVerifiedWrite ProbeSession::SetDefaultMeasureModeVerified(uint8_t mode) const {
  return VerifiedValue(*this, &ProbeSession::SetDefaultMeasureMode, &ProbeSession::GetDefaultMeasureMode, mode,
                       ValueSubject(buslink::kGroupDeviceConfig, kParaDefaultMeasureMode, 0,
                                    "the default measuring mode", sizeof(uint8_t)));
}
// The subject names this value "the algorithm", and that name is what the observer's record
// carries.
TVerifiedWrite ProbeSession::SetGradientPulseVerified(int8_t pulse) const {
  return VerifiedValue(
      *this, &ProbeSession::SetGradientPulse, &ProbeSession::GetGradientPulse, pulse,
      ValueSubject(buslink::kGroupProbeConfig, kParaGradientPulse, 0, "the algorithm", sizeof(int8_t)));
}
TVerifiedWrite ProbeSession::SetSleepModeVerified(uint8_t mode) const {
  return VerifiedValue(*this, &ProbeSession::SetSleepMode, &ProbeSession::GetSleepMode, mode,
                       ValueSubject(buslink::kGroupActionPara, kParaSleepMode, 0, "the sleep mode", sizeof(uint8_t)));
}
TVerifiedWrite ProbeSession::SetAverageModeVerified(uint8_t mode) const {
  return VerifiedValue(
      *this, &ProbeSession::SetAverageMode, &ProbeSession::GetAverageMode, mode,
      ValueSubject(buslink::kGroupApplPara, kParaAverageMode, 0, "the average mode of Mode C", sizeof(uint8_t)));
}
TVerifiedWrite ProbeSession::SetKalmannWithBoostVerified(uint8_t value) const {
  return VerifiedValue(
      *this, &ProbeSession::SetKalmannWithBoost, &ProbeSession::GetKalmannWithBoost, value,
      ValueSubject(buslink::kGroupApplPara, kParaKalmannWithBoost, 0, "the Kalman with boost", sizeof(uint8_t)));
}
TVerifiedWrite ProbeSession::SetAverageTimeVerified(uint16_t time) const {
  return VerifiedValue(
      *this, &ProbeSession::SetAverageTime, &ProbeSession::GetAverageTime, time,
      ValueSubject(buslink::kGroupApplPara, kParaAverageTime, 0, "the average time", sizeof(uint16_t)));
}
TVerifiedWrite ProbeSession::SetNoMaterialDelayVerified(uint16_t delay) const {
  return VerifiedValue(
      *this, &ProbeSession::SetNoMaterialDelay, &ProbeSession::GetNoMaterialDelay, delay,
      ValueSubject(buslink::kGroupApplPara, kParaNoMaterialDelay, 0, "the no material delay", sizeof(uint16_t)));
}
// The UINT16 and UINT8 forms address the same para, kParaUpperLimitKeepTime, and differ only in
// the width read before and compared.
TVerifiedWrite ProbeSession::SetUpperLimitKeepTime_UINT16Verified(uint16_t time) const {
  return VerifiedValue(
      *this, &ProbeSession::SetUpperLimitKeepTime_UINT16, &ProbeSession::GetUpperLimitKeepTime_UINT16, time,
      ValueSubject(buslink::kGroupApplPara, kParaUpperLimitKeepTime, 0, "the upper limit keep time", sizeof(uint16_t)));
}
TVerifiedWrite ProbeSession::SetUpperLimitKeepTime_UINT8Verified(uint8_t time) const {
  return VerifiedValue(
      *this, &ProbeSession::SetUpperLimitKeepTime_UINT8, &ProbeSession::GetUpperLimitKeepTime_UINT8, time,
      ValueSubject(buslink::kGroupApplPara, kParaUpperLimitKeepTime, 0, "the upper limit keep time", sizeof(uint8_t)));
}
// Like the upper limit pair, the two lower limit forms share kParaLowerLimitKeepTime and differ
// only in width.
TVerifiedWrite ProbeSession::SetLowerLimitKeepTime_UINT16Verified(uint16_t time) const {
  return VerifiedValue(
      *this, &ProbeSession::SetLowerLimitKeepTime_UINT16, &ProbeSession::GetLowerLimitKeepTime_UINT16, time,
      ValueSubject(buslink::kGroupApplPara, kParaLowerLimitKeepTime, 0, "the lower limit keep time", sizeof(uint16_t)));
}
TVerifiedWrite ProbeSession::SetLowerLimitKeepTime_UINT8Verified(uint8_t time) const {
  return VerifiedValue(
      *this, &ProbeSession::SetLowerLimitKeepTime_UINT8, &ProbeSession::GetLowerLimitKeepTime_UINT8, time,
      ValueSubject(buslink::kGroupApplPara, kParaLowerLimitKeepTime, 0, "the lower limit keep time", sizeof(uint8_t)));
}
// The float values are compared bitwise through VerifiedValue, so any change in the bit pattern
// counts as a difference.
TVerifiedWrite ProbeSession::SetBoostVerified(float boost) const {
  return VerifiedValue(*this, &ProbeSession::SetBoost, &ProbeSession::GetBoost, boost,
                       ValueSubject(buslink::kGroupApplPara, kParaBoost, 0, "the boost", sizeof(float)));
}
TVerifiedWrite ProbeSession::SetOffsetVerified(float offset) const {
  return VerifiedValue(*this, &ProbeSession::SetOffset, &ProbeSession::GetOffset, offset,
                       ValueSubject(buslink::kGroupApplPara, kParaOffset, 0, "the offset", sizeof(float)));
}
TVerifiedWrite ProbeSession::SetOffsetFactorVerified(uint8_t factor) const {
  return VerifiedValue(
      *this, &ProbeSession::SetOffsetFactor, &ProbeSession::GetOffsetFactor, factor,
      ValueSubject(buslink::kGroupApplPara, kParaOffsetFactor, 0, "the offset factor", sizeof(uint8_t)));
}
TVerifiedWrite ProbeSession::SetInvalidMeasCountVerified(uint8_t count) const {
  return VerifiedValue(
      *this, &ProbeSession::SetInvalidMeasCount, &ProbeSession::GetInvalidMeasCount, count,
      ValueSubject(buslink::kGroupApplPara, kParaInvalidMeasCount, 0, "the invalid measure count", sizeof(uint8_t)));
}
TVerifiedWrite ProbeSession::SetWeightVerified(uint16_t weight) const {
  return VerifiedValue(*this, &ProbeSession::SetWeight, &ProbeSession::GetWeight, weight,
                       ValueSubject(buslink::kGroupApplPara, kParaWeight, 0, "the weight", sizeof(uint16_t)));
}
TVerifiedWrite ProbeSession::SetMoistStdDevCntVerified(uint8_t count) const {
  return VerifiedValue(*this, &ProbeSession::SetMoistStdDevCnt, &ProbeSession::GetMoistStdDevCnt, count,
                       ValueSubject(buslink::kGroupApplPara, kParaMoistStdDevCnt, 0,
                                    "the moisture standard deviation count", sizeof(uint8_t)));
}
// The four values share the six-float filter parameter with the limit offsets. Their before values
// come from floats 0, 3, 4 and 5, in the order a, b, c, d are sent.
TVerifiedWrite ProbeSession::SetKalmanFilterParaVerified(float a, float b, float c, float d) const {
  const float sent[] = {a, b, c, d};
  return VerifiedFloats([&] { return SetKalmanFilterPara(a, b, c, d); },
                        [&](float* held) { return GetKalmanFilterPara(&held[0], &held[1], &held[2], &held[3]); }, sent,
                        4,
                        FloatsSubject(buslink::kGroupDeviceConfig, kParaFilter,
                                      "the moisture threshold and Kalman values", {0, 3, 4, 5}, 6));
}
// Places {2, 1} line up upper with float 2 and lower with float 1 of the filter parameter.
TVerifiedWrite ProbeSession::SetFilterUpperLowerLimitVerified(float upper, float lower) const {
  const float sent[] = {upper, lower};
  return VerifiedFloats(
      [&] { return SetFilterUpperLowerLimit(upper, lower); },
      [&](float* held) { return GetFilterUpperLowerLimit(&held[0], &held[1]); }, sent, 2,
      FloatsSubject(buslink::kGroupDeviceConfig, kParaFilter, "the filter upper and lower limit offsets", {2, 1}, 6));
}
// The set covers the whole six-float parameter, so a plain ValueSubject of kCoeffBytes is enough.
TVerifiedWrite ProbeSession::SetMatTempSensorCoeffVerified(const float* coeffs) const {
  return VerifiedFloats([&] { return SetMatTempSensorCoeff(coeffs); },
                        [&](float* held) { return GetMatTempSensorCoeff(held); }, coeffs, kCoeffCount,
                        ValueSubject(buslink::kGroupProbeConfig, kParaMatTempSensorCoeff, 0,
                                     "the material temperature sensor coefficients", kCoeffBytes));
}
// CalSlotPara turns the calibration slot into the para number, both for the observer's subject and
// its before read.
TVerifiedWrite ProbeSession::SetMatCoeffsVerified(uint8_t calItem, const float* coeffs) const {
  return VerifiedFloats([&] { return SetMatCoeffs(calItem, coeffs); },
                        [&](float* held) { return GetMatCoeffs(calItem, held); }, coeffs, kCoeffCount,
                        ValueSubject(buslink::kGroupProbeCali, CalSlotPara(kCalBaseMat, calItem), 0,
                                     "the material coefficients", kCoeffBytes));
}
TVerifiedWrite ProbeSession::SetTempCoeffsVerified(uint8_t calItem, const float* coeffs) const {
  return VerifiedFloats([&] { return SetTempCoeffs(calItem, coeffs); },
                        [&](float* held) { return GetTempCoeffs(calItem, held); }, coeffs, kCoeffCount,
                        ValueSubject(buslink::kGroupProbeCali, CalSlotPara(kCalBaseTemp, calItem), 0,
                                     "the temperature coefficients", kCoeffBytes));
}
// A name of 32 or more characters is cut to 32 bytes with no terminator. Shorter names are
// zero-padded, and the padding is compared as well. Example: "Sand" sends 4 letters and 28 zero
// bytes.
TVerifiedWrite ProbeSession::SetCalNameVerified(uint8_t calItem, const char* name) const {
  // The name travels as a 32-byte field, padded with zeros.
  constexpr uint16_t kNameBytes = 32;
  char field[kNameBytes] = {};
  // A null name sends 32 zero bytes.
  if (name != nullptr) std::memcpy(field, name, strnlen(name, kNameBytes));
  const uint8_t para = CalSlotPara(kCalBaseName, calItem);
  const TWriteSubject subject = ValueSubject(buslink::kGroupProbeCali, para, 0, "the calibration name", kNameBytes);
  return VerifyWrite([&] { return SetCalName(calItem, field) != 0; },
                     [&](std::vector<uint8_t>& back) {
                       uint8_t rxStat = 0, addrBLStat = 0;
                       // Reads back with the probe-calibration get command directly, because Read
                       // is not callable from this const method. The session's status bytes stay
                       // untouched.
                       if (Protocol().GetPara(Port(), serialNo_, buslink::kCmdGetProbeCali, para, 0, rxStat, addrBLStat,
                                              kNameBytes, back.data()))
                         return true;
                       // The status is shown here because VerifyWrite only records ReadBackFailed
                       // and reports nothing itself.
                       Protocol().ShowRxStatOrAddrBLStat(rxStat, addrBLStat);
                       return false;
                     },
                     field, kNameBytes, &subject);
}

// entered_ only records whether the event was entered. The destructor still returns to the normal
// event either way.
EventScope::EventScope(ProbeSession& probe, uint8_t event) : probe_(probe), entered_(probe.EnterEvent(event) != 0) {}

EventScope::~EventScope() { Leave(); }

// Returns to the normal measuring event at most once. Later calls, including the destructor's,
// give back the first result.
bool EventScope::Leave() {
  if (!left_) {
    left_ = true;
    returned_ = probe_.ReturnToEventZero();
  }
  return returned_;
}

}  // namespace probe
