// CTxtSNFile: the text export of the serial number database, "SerialNum.txt".
#pragma once

#include "files/TxtFile.h"

class CTxtSNFile : public CTxtFile {
 public:
  static constexpr const char* kFileName = "SerialNum.txt";
  CTxtSNFile();
};
