#include "TxtTestCCFile.h"

CTxtTestCCFile::CTxtTestCCFile() {
  m_defaultExt = "MeasureCC";
  // The description reads "MeasureCA": the text the dialog has always shown for .mcc files.
  m_filter = "MeasureCA Files(*.mcc)|*.mcc|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
