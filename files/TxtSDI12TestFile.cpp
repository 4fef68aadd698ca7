/*
 * Configures the base text file for .mes files: extension, filter, asking, dialog kind and mode.
 */
#include "TxtSDI12TestFile.h"

CTxtSDI12TestFile::CTxtSDI12TestFile() {
  m_defaultExt = "SDI12Test";
  m_filter = "SDI12Test Files(*.mes)|*.mes|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
