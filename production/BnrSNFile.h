// CBnrSNFile: "SerialNum.dat", the serial number database: a 32-bit count,
// then per record the serial number (32-bit), module code (byte) and module
// type, HW version, FW version, date, time, tester and user (strings). An
// empty database is not written ("#2001"); the file on disk then stays.
#pragma once

#include <string>

#include "files/BnrFile.h"
#include "production/SNData.h"

class CBnrSNFile : public CBnrFile {
 public:
  static constexpr const char* kFileName = "SerialNum.dat";
  static constexpr const char* kMsgNoData = "#2001,No Data in List!";

  void Serialize(CBnrArchive& ar) override;

  CSNData m_Data;
};

// "SerialNum.dat" in the folder into data. 1 when read whole; 0 when missing
// ("#4001") or damaged (reported): data then receives the file object's empty
// database.
int LoadSNDatabase(const std::string& folder, CSNData& data);
// Writes the database into the folder; 0 when empty or not written.
int SaveSNDatabase(const std::string& folder, const CSNData& data);
