// CTxtTestCFFile: results of the test in measuring mode CF (.mcf).
#pragma once

#include "TxtFile.h"

class CTxtTestCFFile : public CTxtFile {
 public:
  CTxtTestCFFile();
};
