#include "TxtLocFile.h"

CTxtLocFile::CTxtLocFile() {
  m_defaultExt = "Loc";
  m_filter = "Loc Files(*.loc)|*.loc|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 0;
}
