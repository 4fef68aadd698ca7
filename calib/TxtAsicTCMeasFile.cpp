#include "TxtAsicTCMeasFile.h"

CTxtAsicTCMeasFile::CTxtAsicTCMeasFile() {
  m_defaultExt = "AsicTC Meas";
  m_filter = "AsicTC Meas Files(*.atm)|*.atm|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 0;
}
