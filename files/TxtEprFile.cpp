/*
 * Sets up .ept EEPROM text files: chosen in an open dialog, written in create mode.
 */
#include "TxtEprFile.h"

CTxtEprFile::CTxtEprFile() {
  m_defaultExt = "EEPROMText";
  m_filter = "EEPROM Text Files(*.ept)|*.ept|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 2;
}
