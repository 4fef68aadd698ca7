#include "production/TxtSNFile.h"

// A fixed name; the caller gives the folder (SetFolder).
CTxtSNFile::CTxtSNFile() {
  m_name = kFileName;
  m_path = kFileName;
}
