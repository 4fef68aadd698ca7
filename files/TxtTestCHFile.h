// CTxtTestCHFile: results of the test in measuring mode CH (.mch).
#pragma once

#include "TxtFile.h"

class CTxtTestCHFile : public CTxtFile {
 public:
  CTxtTestCHFile();
};
