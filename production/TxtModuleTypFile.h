// CTxtModuleTypFile: the module type summary, "ModuleSum.txt".
#pragma once

#include "files/TxtFile.h"

class CTxtModuleTypFile : public CTxtFile {
 public:
  static constexpr const char* kFileName = "ModuleSum.txt";
  CTxtModuleTypFile();
};
