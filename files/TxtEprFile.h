// CTxtEprFile: EEPROM image as text (.ept).
#pragma once

#include "TxtFile.h"

class CTxtEprFile : public CTxtFile {
 public:
  CTxtEprFile();
};
