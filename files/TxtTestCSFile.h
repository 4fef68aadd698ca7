// CTxtTestCSFile: results of the test in measuring mode CS (.mcs).
#pragma once

#include "TxtFile.h"

class CTxtTestCSFile : public CTxtFile {
 public:
  CTxtTestCSFile();
};
