/*
 * Configures the base text file for .mes files: extension, filter, asking, dialog kind and mode.
 */
#include "TxtTestMeasFile.h"

CTxtTestMeasFile::CTxtTestMeasFile() {
  m_defaultExt = "TestMeasure";
  m_filter = "TestMeasure Files(*.mes)|*.mes|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
