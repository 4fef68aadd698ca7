/*
 * Configures the base text file for .trp files, with open mode 0 rather than 2.
 */
#include "TxtTDRScanFile.h"

CTxtTDRScanFile::CTxtTDRScanFile() {
  m_defaultExt = "TDRScan";
  m_filter = "TDRScan Files(*.trp)|*.trp|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 0;
}
