// The probe session: what every front end (the dialogs through kit::ProbeAccess,
// the end-of-line station, kavractl) uses to talk to one probe. It reads and
// writes any parameter group (the group's commands follow from its index,
// buslink/QRBWire.h), writes with a read-back that counts only when the probe
// holds what was sent, unlocks the probe's service state, moves it between
// events with a scope that always tries to return it to event 0, and names
// the probe's single values (measure mode, events, coefficients, ...).
//
// BusLink reports a failed transfer itself (through the message handler the
// program installs) as far as the caller asks (Show); the status bytes of the
// last read or write stay readable here for the caller's own report. What is
// not a bus failure (a write the probe acknowledged but holds otherwise) goes
// to the session's reporter: a message box in the program, standard error in
// kavractl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "buslink/NeloProtocol.h"

class CSerialPort;

namespace probe {

// What BusLink shows of a failed transfer.
enum class Show {
  Nothing,      // nothing; the status bytes are the caller's to report
  SendFailure,  // only a frame that could not be sent ("#0210,Send data failed!")
  Status,       // that, and the status bytes of a transfer that failed
};

// How a verified write ended.
struct TVerifiedWrite {
  enum class Outcome { Stored, WriteFailed, ReadBackFailed, Differs };
  Outcome outcome = Outcome::WriteFailed;
  size_t firstDifference = 0;  // with Differs: the first byte that differs
  uint8_t sent = 0;            // with Differs: that byte as sent
  uint8_t stored = 0;          // with Differs: that byte as read back
  size_t differing = 0;        // with Differs: how many bytes differ

  bool Stored() const { return outcome == Outcome::Stored; }
  // "byte 3 of 16 reads 0x12 instead of 0x13 (2 bytes differ)"; "" unless Differs.
  std::string Difference() const;
};

// What a verified write wrote, for the probe's service history: the probe
// (as it answers after the write), a parameter of a group (group -1: what
// else, named by `parameter`), what the caller calls the write, and how its
// value before the write is read (none: not read).
struct TWriteSubject {
  uint32_t serialNo = 0;
  int group = -1;
  uint8_t para = 0, item = 0;
  std::string parameter;
  std::string what;
  std::function<bool(std::vector<uint8_t>& before)> readBefore;
};

// The one comparison of every verified write: write, then read back as many
// bytes as were sent and compare them byte for byte. `write` and `readBack`
// return false when their transfer failed (they have reported it, if at all).
// With a subject the write is heard by the write observer (below).
TVerifiedWrite VerifyWrite(const std::function<bool()>& write,
                           const std::function<bool(std::vector<uint8_t>& back)>& readBack, const void* sent,
                           size_t length, const TWriteSubject* subject = nullptr);

// A verified write as the write observer hears it: the probe, the
// parameter, what the caller calls it, the value before the write (empty:
// not read), the bytes sent, the value read back (empty: not read) and how
// it ended.
struct TWriteRecord {
  uint32_t serialNo = 0;
  int group = -1;
  uint8_t para = 0, item = 0;
  std::string parameter;  // with group -1
  std::string what;
  std::vector<uint8_t> before, sent, after;
  TVerifiedWrite result;
};

// Hears every verified write with a subject (each of the session's verified
// writes, the serial number, the EEPROM image) to a probe with a serial
// number; the program attaches one that keeps service events. A write that
// is heard costs one read more, of the value before it, so Wants is asked
// first.
class IWriteObserver {
 public:
  virtual ~IWriteObserver() = default;
  // Whether writes to this probe are heard at all.
  virtual bool Wants(uint32_t serialNo) = 0;
  virtual void Written(const TWriteRecord& record) = 0;
};

// Attaches the observer for the whole process (null: none) and returns the
// one attached before. The observer outlives its attachment.
IWriteObserver* SetWriteObserver(IWriteObserver* observer);
// Whether a write to this probe is heard: for a caller that must read the
// values before its writes itself, before it writes them all.
bool WritesHeard(uint32_t serialNo);

// Where a session says what is not a bus failure: the program's window layer
// shows it in a message box, kavractl on standard error.
class IProbeReporter {
 public:
  virtual ~IProbeReporter() = default;
  virtual void Report(const std::string& text) = 0;
};

// The reporter of a session given none: standard error.
IProbeReporter& StandardErrorReporter();

class ProbeSession {
 public:
  ProbeSession(CNeloProtocol& protocol, CSerialPort& port, uint32_t serialNo, IProbeReporter* reporter = nullptr);
  virtual ~ProbeSession() = default;
  ProbeSession(const ProbeSession&) = default;

  uint32_t SerialNo() const { return serialNo_; }
  // The probe answers to a new number (after its serial number was written).
  void Readdress(uint32_t serialNo) { serialNo_ = serialNo; }
  CSerialPort* Port() const { return port_; }
  // The per-byte transmit wait of the line (milliseconds).
  uint16_t DelayTimePerByte() const { return protocol_->DelayTimePerByte; }

  // Item `item` of parameter `para` of a parameter group (buslink::ParaGroupIndex):
  // `length` bytes. Nonzero when the probe answered. Show::Status reports as
  // BusLink's own group operations (GetDeviceConfig, SetActionPara, ...) do.
  int Read(int group, uint8_t para, uint8_t item, uint16_t length, void* data, Show show = Show::SendFailure);
  int Write(int group, uint8_t para, uint8_t item, uint16_t length, const void* data, Show show = Show::SendFailure);
  // Write, then the same item read back and compared.
  TVerifiedWrite WriteVerified(int group, uint8_t para, uint8_t item, uint16_t length, const void* data);
  // A verified write as a front end reports it: WriteVerified, then a failed
  // transfer's status bytes shown by BusLink, or a write the probe
  // acknowledged but holds otherwise given to the reporter (ShowDifference).
  // True only when the probe holds what was sent.
  bool WriteVerifiedShown(const std::string& what, int group, uint8_t para, uint8_t item, uint16_t length,
                          const void* data);
  // Says that `what` was acknowledged by the probe but reads back otherwise,
  // and where ("The probe 30000 acknowledged the ASIC TC coefficients but
  // holds other values: byte 7 reads ..."); nothing unless it differed.
  void ShowDifference(const std::string& what, const TVerifiedWrite& result) const;

  // Status bytes of the last transfer (0, 0 after a read-back that differed).
  uint8_t RxStat() const { return rxStat_; }
  uint8_t AddrBLStat() const { return addrBLStat_; }
  // BusLink's report of the last transfer's status bytes, or of the given ones.
  void ShowLastStatus();
  void ShowStatus(uint8_t rxStat, uint8_t addrBLStat);
  // BusLink's text of a probe status, else of a receive status; "" for 0, 0.
  std::string StatusText(uint8_t rxStat, uint8_t addrBLStat);

  // Any other BusLink operation for this probe: op(port, serial number, args...),
  // for example Run(&CNeloProtocol::GetWeight, &weight). It shows what the
  // operation itself shows; its result is returned. An operation with status
  // bytes (GetLongAck, a group operation by name) writes them into the
  // caller's own arguments. The operations that have a name here are called
  // by it.
  template <class P, class... Params, class... Args>
    requires std::is_base_of_v<P, CNeloProtocol>
  int Run(int (P::*op)(CSerialPort*, uint32_t, Params...), Args&&... args) const {
    return (Protocol().*op)(Port(), serialNo_, std::forward<Args>(args)...);
  }

  // A TDR scan of `para` into `points` (128 places); the status bytes are kept.
  int TDRScan(const TTDRScanPara& para, TTDRScanOnePoint* points, Show show);

  // The service unlock (protected writes); nonzero when the probe took it.
  // Quiet: the status bytes are kept for the caller's report.
  int Unlock(bool quiet = false);

  // Puts the probe into an event and waits until it reports it entered;
  // nonzero when it did. Show::Nothing: BusLink shows nothing of a failure.
  int EnterEvent(uint8_t event, Show show = Show::Status) const;
  // Returns the probe to event 0 (normal measuring): a quiet try, then one
  // that BusLink reports. True when either took.
  bool ReturnToEventZero() const;

  // --- the EEPROM image (commands 60/61, parameter 255); BusLink shows the
  // status of a failed transfer (probe/EepromTransfer.h runs them) ---
  int ReadEepromImage(uint16_t length, void* buffer);
  // Block `block` alone (of `length` bytes), asked for as in the long read.
  int ReadEepromBlock(uint8_t block, uint16_t length, void* buffer);
  int WriteEepromImage(uint16_t length, const void* data);

  // The probe's single values, by subject (BusLink's named operations on
  // this probe, buslink/NeloProtocol.h): each shows what its BusLink
  // operation shows. The event is changed by EnterEvent, ReturnToEventZero
  // and EventScope alone.
  // --- device configuration (12/13) ---
  int GetMeasureMode(uint8_t* mode) const;
  int SetMeasureMode(uint8_t mode) const;
  int SetMeasureMode_NoErrShow(uint8_t mode) const;
  int GetMeasTimes(uint8_t* times) const;
  int SetMeasTimes(uint8_t times) const;
  int GetSleepTimeOfModeC(uint32_t* time) const;
  int SetSleepTimeOfModeC(uint32_t time) const;
  int GetWaitTimeOfModeB(uint16_t* time) const;
  int SetWaitTimeOfModeB(uint16_t time) const;
  int GetAnalogOutputPara(uint8_t* value) const;
  int SetAnalogOutputPara(uint8_t value) const;
  // Floats 0, 3, 4, 5 of device configuration parameter 17.
  int GetKalmanFilterPara(float* a, float* b, float* c, float* d) const;
  int SetKalmanFilterPara(float a, float b, float c, float d) const;
  // Float 2 (upper) and float 1 (lower) of device configuration parameter 17.
  int GetFilterUpperLowerLimit(float* upper, float* lower) const;
  int SetFilterUpperLowerLimit(float upper, float lower) const;
  int SetSDI12Protocol() const;
  int GetDefaultMeasureMode(uint8_t* mode) const;
  int SetDefaultMeasureMode(uint8_t mode) const;
  int GetBus(uint8_t* bus) const;
  int SetBus(uint8_t bus) const;
  // --- probe configuration (16/17) ---
  int GetGradientHighLowDist(uint8_t* dist) const;
  int GetMatTempSensorCoeff(float* coeffs /* 6 */) const;
  int SetMatTempSensorCoeff(const float* coeffs /* 6 */) const;
  int GetGradientPulse(int8_t* pulse) const;
  int SetGradientPulse(int8_t pulse) const;
  // --- probe calibration (18/19) ---
  int GetStdCoeffs(float* coeffs /* 6 */) const;
  int SetStdCoeffs(const float* coeffs /* 6 */) const;
  int GetDefaultCalItem(uint8_t* item) const;
  int SetDefaultCalItem(uint8_t item) const;
  int SetCalName(uint8_t calItem, const char* name /* 32 bytes */) const;
  int GetMatCoeffs(uint8_t calItem, float* coeffs /* 6 */) const;
  int SetMatCoeffs(uint8_t calItem, const float* coeffs /* 6 */) const;
  int GetTempCoeffs(uint8_t calItem, float* coeffs /* 6 */) const;
  int SetTempCoeffs(uint8_t calItem, const float* coeffs /* 6 */) const;
  int GetDenCoeffs(uint8_t calItem, float* coeffs /* 6 */) const;
  int SetDenCoeffs(uint8_t calItem, const float* coeffs /* 6 */) const;
  // --- action parameters (20/21) ---
  int GetEvent(uint8_t* event) const;
  int GetEvent_NoErrShow(uint8_t* event) const;
  int GetSleepMode(uint8_t* mode) const;
  int SetSleepMode(uint8_t mode) const;
  int GetActCalItem(uint8_t* item) const;
  int SetActCalItem(uint8_t item) const;
  // --- measure parameters (22) ---
  int GetMoisture(float* moisture) const;
  int GetTDRValue(float* value) const;
  int GetMeasureData(TMeasureData* data) const;
  int GetMeasureData_NoErrShow(TMeasureData* data) const;
  // --- application parameters (40/41) ---
  int GetAverageMode(uint8_t* mode) const;
  int SetAverageMode(uint8_t mode) const;
  int GetKalmannWithBoost(uint8_t* value) const;
  int SetKalmannWithBoost(uint8_t value) const;
  int GetAverageTime(uint16_t* time) const;
  int SetAverageTime(uint16_t time) const;
  int GetNoMaterialDelay(uint16_t* delay) const;
  int SetNoMaterialDelay(uint16_t delay) const;
  int GetUpperLimitKeepTime_UINT16(uint16_t* time) const;
  int SetUpperLimitKeepTime_UINT16(uint16_t time) const;
  int GetUpperLimitKeepTime_UINT8(uint8_t* time) const;
  int SetUpperLimitKeepTime_UINT8(uint8_t time) const;
  int GetLowerLimitKeepTime_UINT16(uint16_t* time) const;
  int SetLowerLimitKeepTime_UINT16(uint16_t time) const;
  int GetLowerLimitKeepTime_UINT8(uint8_t* time) const;
  int SetLowerLimitKeepTime_UINT8(uint8_t time) const;
  int GetBoost(float* boost) const;
  int SetBoost(float boost) const;
  int GetOffset(float* offset) const;
  int SetOffset(float offset) const;
  int GetOffsetFactor(uint8_t* factor) const;
  int SetOffsetFactor(uint8_t factor) const;
  int GetInvalidMeasCount(uint8_t* count) const;
  int SetInvalidMeasCount(uint8_t count) const;
  int GetWeight(uint16_t* weight) const;
  int SetWeight(uint16_t weight) const;
  int GetMoistStdDevCnt(uint8_t* count) const;
  int SetMoistStdDevCnt(uint8_t count) const;

  // --- verified writes: the value written by its named set operation, then
  // read back by the matching get operation and compared (VerifyWrite); both
  // transfers show what their BusLink operations show. Each is heard by the
  // write observer under its parameter (IWriteObserver) ---
  TVerifiedWrite SetMeasureModeVerified(uint8_t mode) const;
  TVerifiedWrite SetMeasTimesVerified(uint8_t times) const;
  TVerifiedWrite SetSleepTimeOfModeCVerified(uint32_t time) const;
  TVerifiedWrite SetWaitTimeOfModeBVerified(uint16_t time) const;
  TVerifiedWrite SetAnalogOutputParaVerified(uint8_t value) const;
  // Only the floats named: the others of their parameter are neither sent nor compared.
  TVerifiedWrite SetKalmanFilterParaVerified(float a, float b, float c, float d) const;
  TVerifiedWrite SetFilterUpperLowerLimitVerified(float upper, float lower) const;
  TVerifiedWrite SetDefaultMeasureModeVerified(uint8_t mode) const;
  TVerifiedWrite SetMatTempSensorCoeffVerified(const float* coeffs /* 6 */) const;
  TVerifiedWrite SetGradientPulseVerified(int8_t pulse) const;
  TVerifiedWrite SetMatCoeffsVerified(uint8_t calItem, const float* coeffs /* 6 */) const;
  TVerifiedWrite SetTempCoeffsVerified(uint8_t calItem, const float* coeffs /* 6 */) const;
  TVerifiedWrite SetSleepModeVerified(uint8_t mode) const;
  TVerifiedWrite SetAverageModeVerified(uint8_t mode) const;
  TVerifiedWrite SetKalmannWithBoostVerified(uint8_t value) const;
  TVerifiedWrite SetAverageTimeVerified(uint16_t time) const;
  TVerifiedWrite SetNoMaterialDelayVerified(uint16_t delay) const;
  TVerifiedWrite SetUpperLimitKeepTime_UINT16Verified(uint16_t time) const;
  TVerifiedWrite SetUpperLimitKeepTime_UINT8Verified(uint8_t time) const;
  TVerifiedWrite SetLowerLimitKeepTime_UINT16Verified(uint16_t time) const;
  TVerifiedWrite SetLowerLimitKeepTime_UINT8Verified(uint8_t time) const;
  TVerifiedWrite SetBoostVerified(float boost) const;
  TVerifiedWrite SetOffsetVerified(float offset) const;
  TVerifiedWrite SetOffsetFactorVerified(uint8_t factor) const;
  TVerifiedWrite SetInvalidMeasCountVerified(uint8_t count) const;
  TVerifiedWrite SetWeightVerified(uint16_t weight) const;
  TVerifiedWrite SetMoistStdDevCntVerified(uint8_t count) const;
  // The name of calibration `calItem` (32 bytes, padded with zeros), read back
  // as its probe calibration parameter; a failed read-back's status is shown.
  TVerifiedWrite SetCalNameVerified(uint8_t calItem, const char* name) const;

  // --- acknowledgements and whole measurements ---
  int GetLongAck(uint8_t& rxStat, uint8_t& addrBLStat) const;
  int GetShortAck(uint8_t& rxStat, uint8_t& reply) const;
  int GetAllMeasData(TMeasurePara* data) const;
  int GetAllMeasData_NoErrShow(TMeasurePara* data) const;
  // A group operation by name, with the caller's status bytes.
  int GetDeviceConfig(uint8_t para, uint8_t item, uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length,
                      void* data) const;
  int GetMeasurePara_NoErrShow(uint8_t para, uint8_t item, uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length,
                               void* data) const;
  int GetStatisPara_NoErrShow(uint8_t para, uint8_t item, uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length,
                              void* data) const;

 protected:
  CNeloProtocol& Protocol() const { return *protocol_; }
  IProbeReporter& Reporter() const { return reporter_ ? *reporter_ : StandardErrorReporter(); }

 private:
  // The write observer's subject of a named value: `length` bytes at a
  // parameter, its value before read quietly; or some floats of a parameter
  // of `floats` floats, named with their places.
  TWriteSubject ValueSubject(int group, uint8_t para, uint8_t item, const char* what, uint16_t length) const;
  TWriteSubject FloatsSubject(int group, uint8_t para, const char* what, std::vector<int> places,
                              uint16_t floats) const;
  // A read that shows nothing and leaves the status bytes as they are.
  bool ReadQuietly(int group, uint8_t para, uint8_t item, uint16_t length, void* data) const;

  CNeloProtocol* protocol_;
  CSerialPort* port_;
  uint32_t serialNo_;
  IProbeReporter* reporter_;
  uint8_t rxStat_ = 0;
  uint8_t addrBLStat_ = 0;
  std::string what_;  // WriteVerifiedShown's name of the write, for the write observer
};

// An event for as long as the scope lasts: entered at construction, left for
// event 0 by Leave or, at the latest, when the scope ends.
class EventScope {
 public:
  EventScope(ProbeSession& probe, uint8_t event);
  ~EventScope();
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

  bool Entered() const { return entered_; }
  // Returns the probe to event 0 (see ProbeSession::ReturnToEventZero); true
  // when it is there. A second call only says how the first ended.
  bool Leave();

 private:
  ProbeSession& probe_;
  bool entered_ = false;
  bool left_ = false;
  bool returned_ = false;
};

}  // namespace probe
