// CTxtTDRAnalyse: TDR curve analysis (.ana).
#pragma once

#include "TxtFile.h"

class CTxtTDRAnalyse : public CTxtFile {
 public:
  CTxtTDRAnalyse();
};
