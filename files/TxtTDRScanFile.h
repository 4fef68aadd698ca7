// CTxtTDRScanFile: TDR scan curves (.trp).
#pragma once

#include "TxtFile.h"

class CTxtTDRScanFile : public CTxtFile {
 public:
  CTxtTDRScanFile();
};
