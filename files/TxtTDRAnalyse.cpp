/*
 * Configures the base text file for .ana files: extension, filter, asking, dialog kind and mode.
 */
#include "TxtTDRAnalyse.h"

CTxtTDRAnalyse::CTxtTDRAnalyse() {
  m_defaultExt = "TDRAna";
  m_filter = "TDRAna Files(*.ana)|*.ana|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
