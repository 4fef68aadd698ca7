// CBnrConfigFile: KavraTool.con, the 21 configuration values in the binary
// file encodings (no header).
#pragma once

#include <string>

#include "files/BnrFile.h"
#include "kit/Configuration.h"

class CBnrConfigFile : public CBnrFile {
 public:
  // programFolder (ending with the separator) gives the folder defaults.
  explicit CBnrConfigFile(const std::string& programFolder);

  void SetProgramFolder(const std::string& programFolder) { m_ProgramFolder = programFolder; }
  const std::string& ProgramFolder() const { return m_ProgramFolder; }

  // Reads the file and hands the file object's configuration to the caller,
  // also when the file could not be opened (then the caller gets what this
  // object held before). A file that ends early is not taken over: 0, and the
  // caller's configuration stays as it was.
  int Load(const std::string& path, TConfiguration& config);
  // Takes the caller's configuration over and writes all 21 values.
  int Save(const std::string& path, const TConfiguration& config);

  void Serialize(CBnrArchive& ar) override;

  const TConfiguration& Config() const { return m_Config; }

 private:
  TConfiguration m_Config;
  std::string m_ProgramFolder;
};

// The name of the configuration file.
inline constexpr const char* kConfigFileName = "KavraTool.con";
