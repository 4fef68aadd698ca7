// CTxtSDI12TestFile: SDI-12 test results (.mes).
#pragma once

#include "TxtFile.h"

class CTxtSDI12TestFile : public CTxtFile {
 public:
  CTxtSDI12TestFile();
};
