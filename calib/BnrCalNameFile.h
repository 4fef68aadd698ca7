// CBnrCalNameFile: "CalName.dat", the laboratory's register of calibration IDs
// and names.
//
// The file is a 32-bit count and, per entry in ascending order of calibration
// ID: the ID (word), the English, German and Chinese names (strings) and the
// material, temperature and density IDs (words). Names are kept byte for
// byte as 8-bit text. A register without entries is not written ("#1001");
// the file on disk then stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/BnrFile.h"

struct TCalNameEntry {
  uint16_t CalID = 0;
  std::string NameEN;
  std::string NameDE;
  std::string NameCN;
  uint16_t MatID = 0;
  uint16_t TemID = 0;
  uint16_t DenID = 0;

  bool operator==(const TCalNameEntry&) const = default;
};

// The register: entries in ascending order of calibration ID.
using TCalNameRegister = std::vector<TCalNameEntry>;

class CBnrCalNameFile : public CBnrFile {
 public:
  static constexpr const char* kFileName = "CalName.dat";
  static constexpr const char* kMsgNoData = "#1001,No Data in Array!";

  void Serialize(CBnrArchive& ar) override;

  TCalNameRegister m_Register;
};

// "CalName.dat" in the folder into reg. 1 when the file was read whole; 0
// when it is missing ("#4001") or damaged (reported), and reg then receives
// what the file object holds (the empty register of a new object).
int LoadCalNames(const std::string& folder, TCalNameRegister& reg);
// Writes reg as "CalName.dat" into the folder; 0 when it could not be written
// or is empty.
int SaveCalNames(const std::string& folder, const TCalNameRegister& reg);
