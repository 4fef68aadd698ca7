/*
 * Configures the base text file for .mck files: extension, filter, asking, dialog kind and mode.
 */
#include "TxtTestCKFile.h"

CTxtTestCKFile::CTxtTestCKFile() {
  m_defaultExt = "MeasureCK";
  m_filter = "MeasureCK Files(*.mck)|*.mck|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
