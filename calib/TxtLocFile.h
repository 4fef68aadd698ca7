// CTxtLocFile: calibration location file (.loc).
#pragma once

#include "TxtFile.h"

class CTxtLocFile : public CTxtFile {
 public:
  CTxtLocFile();
};
