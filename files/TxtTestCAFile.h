// CTxtTestCAFile: results of the test in measuring mode CA (.mca).
#pragma once

#include "TxtFile.h"

class CTxtTestCAFile : public CTxtFile {
 public:
  CTxtTestCAFile();
};
