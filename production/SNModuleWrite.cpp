/*
 * Writes a new serial number into a probe and confirms it by reading it back. WriteSerialNo
 * unlocks the probe and hands kit::VerifyWrite a write step that calls SetSerialNo and a read step
 * that calls ReadSerialNo. Both helpers open a ProbeAccess at serialNo_, so whatever serialNo_
 * holds decides which probe a transfer reaches. The write step moves serialNo_ to the new number
 * as soon as the write succeeds. The read-back and every later call therefore address the probe at
 * its new number. Numbers go on the wire as four bytes, lowest first.
 */
#include "production/SNModuleWrite.h"

#include <vector>

#include "buslink/QRBWire.h"
#include "kit/ProbeAccess.h"
#include "kit/QRBBus.h"
#include "production/ServiceUnlock.h"
#include "ui/Host.h"

int CSNModuleWrite::WriteSerialNo(uint32_t newSerialNo) {
  CServiceUnlock unlock;
  // If the unlock fails, the method returns 0 before anything is written, and serialNo_ keeps its
  // old value.
  if (!unlock.Unlock(bus_, serialNo_)) return 0;
  // Lowest byte first, the same order ReadSerialNo uses to put a number back together; 0x00012345
  // goes out as 45 23 01 00.
  const uint8_t sent[4] = {static_cast<uint8_t>(newSerialNo), static_cast<uint8_t>(newSerialNo >> 8),
                           static_cast<uint8_t>(newSerialNo >> 16), static_cast<uint8_t>(newSerialNo >> 24)};
  // The probe answers to its new number once the write went through, so the
  // read-back addresses it there; its history is the new number's.
  const uint32_t before = serialNo_;
  probe::TWriteSubject subject;
  subject.serialNo = newSerialNo;
  subject.group = buslink::kGroupSysPara;
  subject.para = kSerialNoPara;
  subject.what = "the serial number";
  // The old number is taken from the copy made before the write, in the same byte order. The write
  // step changing serialNo_ does not touch it.
  subject.readBefore = [before](std::vector<uint8_t>& value) {
    for (int i = 0; i < 4; ++i) value.push_back(static_cast<uint8_t>(before >> (8 * i)));
    return true;
  };
  const kit::TVerifiedWrite written = kit::VerifyWrite(
      [&] {
        // serialNo_ changes only after SetSerialNo reports success. A failed write leaves the
        // probe addressed at its old number.
        if (!SetSerialNo(newSerialNo)) return false;
        serialNo_ = newSerialNo;
        return true;
      },
      [&](std::vector<uint8_t>& back) {
        uint32_t readBack = 0;
        if (!ReadSerialNo(readBack)) return false;
        // Fills exactly as many bytes as back holds, lowest first, so that with four bytes the
        // result lines up with sent.
        for (size_t i = 0; i < back.size(); ++i) back[i] = static_cast<uint8_t>(readBack >> (8 * i));
        return true;
      },
      sent, sizeof sent, &subject);
  // This method shows a message only when the read-back differs; it shows none for any other
  // outcome.
  if (written.outcome == kit::TVerifiedWrite::Outcome::Differs) ui::MessageBox("#1601,Failed to write serial number!");
  // Returns 1 when the verified write reports the value stored, else 0.
  return written.Stored() ? 1 : 0;
}

int CSNModuleWrite::ReadSerialNo(uint32_t& serialNo) {
  uint8_t data[4] = {};
  kit::ProbeAccess probe(bus_, serialNo_);
  if (!probe.Read(buslink::kGroupSysPara, kSerialNoPara, 0, 4, data, kit::Show::Status)) {
    probe.ShowLastStatus();
    return 0;
  }
  // Rebuilds the number lowest byte first; the bytes 45 23 01 00 give 0x00012345.
  serialNo = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
             static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  return 1;
}

int CSNModuleWrite::SetSerialNo(uint32_t newSerialNo) {
  const uint8_t data[4] = {static_cast<uint8_t>(newSerialNo), static_cast<uint8_t>(newSerialNo >> 8),
                           static_cast<uint8_t>(newSerialNo >> 16), static_cast<uint8_t>(newSerialNo >> 24)};
  kit::ProbeAccess probe(bus_, serialNo_);
  if (!probe.Write(buslink::kGroupSysPara, kSerialNoPara, 0, 4, data, kit::Show::Status)) {
    probe.ShowLastStatus();
    return 0;
  }
  return 1;
}
