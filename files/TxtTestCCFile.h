// CTxtTestCCFile: results of the test in measuring mode CC (.mcc).
#pragma once

#include "TxtFile.h"

class CTxtTestCCFile : public CTxtFile {
 public:
  CTxtTestCCFile();
};
