/*
 * Configures the base text file for .mcs files: extension, filter, asking, dialog kind and mode.
 */
#include "TxtTestCSFile.h"

CTxtTestCSFile::CTxtTestCSFile() {
  m_defaultExt = "MeasureCS";
  m_filter = "MeasureCS Files(*.mcs)|*.mcs|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
