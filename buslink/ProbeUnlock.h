// The service unlock: the one place where the program derives a probe's unlock
// word and writes it. CServiceUnlock, the parameters console and kavractl all
// unlock through here.
//
// A probe accepts protected writes (serial number, device calibration, TDR
// search parameters, self test, EEPROM image, whole-group writes) only after it
// has been sent its unlock word: action parameter 9, item 0, two bytes,
// little-endian. The word follows from the low 24 bits s of the serial number:
//   x = (s XOR 0x5A17C3) * 0x2545F491   (unsigned 32-bit, wrapping)
//   w = (x >> 16) XOR (x AND 0xFFFF)
// and a word of 0 is sent as 0xA55A (0 reads as "no word written"). A new probe
// (serial number 0) has a word like any other.
#pragma once

#include <cstdint>

class CProtocol;
class CSerialPort;

namespace buslink {

uint16_t ServiceUnlockWord(uint32_t serialNo);

// Writes the word of serialNo to that probe with SetActionPara, which shows
// BusLink's report of a failed transfer; the _NoErrShow form shows nothing and
// leaves the two status bytes to the caller. Nonzero when the probe took it.
int WriteServiceUnlock(CProtocol& protocol, CSerialPort* port, uint32_t serialNo);
int WriteServiceUnlock_NoErrShow(CProtocol& protocol, CSerialPort* port, uint32_t serialNo, uint8_t& rxStat,
                                 uint8_t& addrBLStat);

}  // namespace buslink
