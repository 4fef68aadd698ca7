// CBnrSNPermitFile: "SerialNum.pmt", the permit byte of the serial number
// database in the serial number folder. Nonzero: the database is free; 0: a
// Serial Number dialog holds it. Stations that know only this byte honour it;
// this program takes the byte under the lock of CSNPermit (SNPermit.h).
#pragma once

#include <cstdint>
#include <string>

#include "files/BnrFile.h"

class CBnrSNPermitFile : public CBnrFile {
 public:
  static constexpr const char* kFileName = "SerialNum.pmt";

  void Serialize(CBnrArchive& ar) override;

  uint8_t m_Permit = 0;
};

// The permit byte of the folder into permit. 1 when read; 0 when the file is
// missing ("#4001") or holds no byte (reported); permit is then unchanged.
int LoadPermit(const std::string& folder, uint8_t& permit);
// Writes the permit byte (crash-safe); 0 when it cannot be written ("#4001").
int SavePermit(const std::string& folder, uint8_t permit);
