#include "production/TxtModuleTypFile.h"

// A fixed name; the caller gives the folder (SetFolder).
CTxtModuleTypFile::CTxtModuleTypFile() {
  m_name = kFileName;
  m_path = kFileName;
}
