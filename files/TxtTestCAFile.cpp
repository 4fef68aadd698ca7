/*
 * Configures the base text file for .mca files: extension, filter, asking, dialog kind and mode.
 */
#include "TxtTestCAFile.h"

CTxtTestCAFile::CTxtTestCAFile() {
  m_defaultExt = "MeasureCA";
  m_filter = "MeasureCA Files(*.mca)|*.mca|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
