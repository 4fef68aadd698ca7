// CTxtTestMeasFile: results of the test page (.mes).
#pragma once

#include "TxtFile.h"

class CTxtTestMeasFile : public CTxtFile {
 public:
  CTxtTestMeasFile();
};
