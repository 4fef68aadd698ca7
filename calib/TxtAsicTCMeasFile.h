// CTxtAsicTCMeasFile: ASIC temperature compensation measurements (.atm).
#pragma once

#include "TxtFile.h"

class CTxtAsicTCMeasFile : public CTxtFile {
 public:
  CTxtAsicTCMeasFile();
};
