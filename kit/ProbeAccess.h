// The probe-access layer: what a feature uses to talk to one probe. It reads
// and writes any parameter group (the group's commands follow from its index,
// buslink/QRBWire.h), writes with a read-back that counts only when the probe
// holds what was sent, unlocks the probe's service state, and moves it between
// events with a scope that always tries to return it to event 0.
//
// BusLink reports a failed transfer itself (through the message handler the
// program installs) as far as the caller asks (Show); the status bytes of the
// last read or write stay readable here for the caller's own report. Any
// other BusLink operation for this probe runs through Run, which hands it the
// bus's port and the probe's serial number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "buslink/NeloProtocol.h"

class CQRBBus;
class CSerialPort;

namespace kit {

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
// With a subject the write is heard by the write recorder (below).
TVerifiedWrite VerifyWrite(const std::function<bool()>& write,
                           const std::function<bool(std::vector<uint8_t>& back)>& readBack, const void* sent,
                           size_t length, const TWriteSubject* subject = nullptr);

// A verified write of a parameter as the probe's service history hears it:
// the probe, the parameter, what the caller calls it, the value before the
// write (empty: not read), the bytes sent, the value read back (empty: not
// read) and how it ended.
struct TWriteRecord {
  uint32_t serialNo = 0;
  int group = -1;
  uint8_t para = 0, item = 0;
  std::string parameter;  // with group -1
  std::string what;
  std::vector<uint8_t> before, sent, after;
  TVerifiedWrite result;
};
using WriteRecorder = std::function<void(const TWriteRecord&)>;
// Hears every verified write with a subject (WriteVerified, the serial
// number, the EEPROM image) to a probe with a serial number for which `wanted` says yes (none: every one); the program
// installs it to keep service events. A write that is heard costs one read
// more, of the value before it. Returns the recorder installed before.
WriteRecorder SetWriteRecorder(WriteRecorder recorder, std::function<bool(uint32_t serialNo)> wanted = {});

class ProbeAccess {
 public:
  ProbeAccess(CQRBBus& bus, uint32_t serialNo);
  // The probe reached through `port` rather than the bus object's own port,
  // for a dialog that is handed its port.
  ProbeAccess(CQRBBus& bus, uint32_t serialNo, CSerialPort& port);

  uint32_t SerialNo() const { return serialNo_; }
  // The probe answers to a new number (after its serial number was written).
  void Readdress(uint32_t serialNo) { serialNo_ = serialNo; }
  CQRBBus& Bus() { return bus_; }
  CNeloProtocol& Protocol() const;
  CSerialPort* Port() const;

  // Item `item` of parameter `para` of a parameter group (buslink::ParaGroupIndex):
  // `length` bytes. Nonzero when the probe answered. Show::Status reports as
  // BusLink's own group operations (GetDeviceConfig, SetActionPara, ...) do.
  int Read(int group, uint8_t para, uint8_t item, uint16_t length, void* data, Show show = Show::SendFailure);
  int Write(int group, uint8_t para, uint8_t item, uint16_t length, const void* data, Show show = Show::SendFailure);
  // Write, then the same item read back and compared.
  TVerifiedWrite WriteVerified(int group, uint8_t para, uint8_t item, uint16_t length, const void* data);
  // A verified write as a dialog reports it: WriteVerified, then a failed
  // transfer's status bytes shown by BusLink, or a write the probe
  // acknowledged but holds otherwise shown by ShowDifference. True only when
  // the probe holds what was sent.
  bool WriteVerifiedShown(const std::string& what, int group, uint8_t para, uint8_t item, uint16_t length,
                          const void* data);
  // A BusLink set operation confirmed by its get operation through the one
  // comparison (VerifyWrite): Run(set, value), then Run(get, &back). Both show
  // what they show of a failed transfer.
  template <class T>
  TVerifiedWrite RunVerified(int (CNeloProtocol::*set)(CSerialPort*, uint32_t, T),
                             int (CNeloProtocol::*get)(CSerialPort*, uint32_t, T*), T value) const {
    return VerifyWrite([&] { return Run(set, value) != 0; },
                       [&](std::vector<uint8_t>& back) {
                         T held{};
                         if (!Run(get, &held)) return false;
                         const auto* bytes = reinterpret_cast<const uint8_t*>(&held);
                         back.assign(bytes, bytes + sizeof held);
                         return true;
                       },
                       &value, sizeof value);
  }
  // The same for a set of `count` values passed by address (coefficients).
  template <class T>
  TVerifiedWrite RunVerified(int (CNeloProtocol::*set)(CSerialPort*, uint32_t, const T*),
                             int (CNeloProtocol::*get)(CSerialPort*, uint32_t, T*), const T* values,
                             size_t count) const {
    return VerifyWrite([&] { return Run(set, values) != 0; },
                       [&](std::vector<uint8_t>& back) {
                         std::vector<T> held(count);
                         if (!Run(get, held.data())) return false;
                         const auto* bytes = reinterpret_cast<const uint8_t*>(held.data());
                         back.assign(bytes, bytes + count * sizeof(T));
                         return true;
                       },
                       values, count * sizeof(T));
  }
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
  // for example Run(&CNeloProtocol::SetMeasureMode, mode). It shows what the
  // operation itself shows; its result is returned. An operation with status
  // bytes (GetLongAck, a group operation by name) writes them into the
  // caller's own arguments.
  template <class P, class... Params, class... Args>
    requires std::is_base_of_v<P, CNeloProtocol>
  int Run(int (P::*op)(CSerialPort*, uint32_t, Params...), Args&&... args) const {
    return (Protocol().*op)(Port(), serialNo_, std::forward<Args>(args)...);
  }

  // A TDR scan of `para` into `points` (128 places); the status bytes are kept.
  int TDRScan(const TTDRScanPara& para, TTDRScanOnePoint* points, Show show);

  // The service unlock (protected writes); nonzero when the probe took it.
  int Unlock(bool quiet = false);

  // Puts the probe into an event; nonzero when it entered.
  int EnterEvent(uint8_t event);
  // Returns the probe to event 0 (normal measuring): a quiet try, then one
  // that BusLink reports. True when either took.
  bool ReturnToEventZero();

 private:
  CQRBBus& bus_;
  CSerialPort* port_;
  uint32_t serialNo_;
  uint8_t rxStat_ = 0;
  uint8_t addrBLStat_ = 0;
  std::string what_;  // WriteVerifiedShown's name of the write, for the recorder
};

// An event for as long as the scope lasts: entered at construction, left for
// event 0 by Leave or, at the latest, when the scope ends.
class EventScope {
 public:
  EventScope(ProbeAccess& probe, uint8_t event);
  ~EventScope();
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

  bool Entered() const { return entered_; }
  // Returns the probe to event 0 (see ProbeAccess::ReturnToEventZero); true
  // when it is there. A second call only says how the first ended.
  bool Leave();

 private:
  ProbeAccess& probe_;
  bool entered_ = false;
  bool left_ = false;
  bool returned_ = false;
};

}  // namespace kit
