/*
 * Configures the base text file for .mch files: extension, filter, asking, dialog kind and mode.
 */
#include "TxtTestCHFile.h"

CTxtTestCHFile::CTxtTestCHFile() {
  m_defaultExt = "MeasureCH";
  m_filter = "MeasureCH Files(*.mch)|*.mch|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
