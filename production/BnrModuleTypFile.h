// CBnrModuleTypFile: "ModuleType.dat" in the serial number folder, the list of
// module types: a 32-bit count, then per type its code (byte) and name
// (string). The issued counts are not stored; loading sets them to 0. An
// empty list is not written ("#1701"); the file on disk then stays.
#pragma once

#include <string>

#include "files/BnrFile.h"
#include "production/ModuleTyp.h"

class CBnrModuleTypFile : public CBnrFile {
 public:
  static constexpr const char* kFileName = "ModuleType.dat";
  static constexpr const char* kMsgNoData = "#1701,No Data in Array!";

  void Serialize(CBnrArchive& ar) override;

  CModuleTyp m_Types;
};

// "ModuleType.dat" in the folder into types (counts 0). 1 when read whole; 0
// when missing ("#4001") or damaged (reported): types then receives the file
// object's empty list.
int LoadModuleTypes(const std::string& folder, CModuleTyp& types);
// Writes the list into the folder; 0 when it is empty or cannot be written.
int SaveModuleTypes(const std::string& folder, const CModuleTyp& types);
