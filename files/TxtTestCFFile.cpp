/*
 * Configures the base text file for .mcf files: extension, filter, asking, dialog kind and mode.
 */
#include "TxtTestCFFile.h"

CTxtTestCFFile::CTxtTestCFFile() {
  m_defaultExt = "MeasureCF";
  m_filter = "MeasureCF Files(*.mcf)|*.mcf|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
