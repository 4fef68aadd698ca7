/*
 * Stores and loads the permit file as exactly one byte; LoadPermit and SavePermit wrap a load or
 * store of that file in the given folder.
 */
#include "files/BnrSNPermitFile.h"

void CBnrSNPermitFile::Serialize(CBnrArchive& ar) {
  if (ar.IsStoring()) {
    ar << m_Permit;
    return;
  }
  uint8_t permit = 0;
  ar >> permit;
  // A file longer than one byte fails the load instead of being read by its first byte.
  if (ar.Remaining() != 0) throw CBnrReadError("more than the permit byte");
  m_Permit = permit;
}

int LoadPermit(const std::string& folder, uint8_t& permit) {
  CBnrSNPermitFile file;
  if (!file.LoadFile(CBnrFile::PathInFolder(folder, CBnrSNPermitFile::kFileName))) return 0;
  permit = file.m_Permit;
  return 1;
}

int SavePermit(const std::string& folder, uint8_t permit) {
  CBnrSNPermitFile file;
  file.m_Permit = permit;
  return file.StoreFile(CBnrFile::PathInFolder(folder, CBnrSNPermitFile::kFileName));
}
