#include "TxtAsicTCMeasFile.h"

CTxtAsicTCMeasFile::CTxtAsicTCMeasFile() {
  ApplySettings({"AsicTC Meas", "AsicTC Meas Files(*.atm)|*.atm|All(*.*)|*.*||", 1, kindOpen, modeRead});
}
