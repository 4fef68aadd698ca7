// CTxtTestCKFile: results of the test in measuring mode CK (.mck).
#pragma once

#include "TxtFile.h"

class CTxtTestCKFile : public CTxtFile {
 public:
  CTxtTestCKFile();
};
