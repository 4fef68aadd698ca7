/*
 * Reads and writes the module type list as a count followed by code and name pairs. A read fills a
 * fresh list and takes it over only when no bytes are left, and the two free functions wrap a
 * temporary file object around the folder's file.
 */
#include "production/BnrModuleTypFile.h"

#include "ui/Host.h"

void CBnrModuleTypFile::Serialize(CBnrArchive& ar) {
  if (ar.IsStoring()) {
    if (m_Types.Count() == 0) {
      ui::MessageBox(kMsgNoData);
      ar.Discard();
      return;
    }
    ar << m_Types.Count();
    for (int i = 0; i < m_Types.Count(); ++i)
      ar << m_Types.m_Codes[static_cast<size_t>(i)] << m_Types.m_Names[static_cast<size_t>(i)];
    return;
  }
  int32_t count = 0;
  ar >> count;
  ar.CheckCount(count, 2);  // a code and an empty name
  CModuleTyp read;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t code = 0;
    std::string name;
    ar >> code >> name;
    read.Append(code, name);
  }
  if (ar.Remaining() != 0) throw CBnrReadError("bytes after the last module type");
  m_Types = std::move(read);
}

int LoadModuleTypes(const std::string& folder, CModuleTyp& types) {
  CBnrModuleTypFile file;
  const int ok = file.LoadFile(CBnrFile::PathInFolder(folder, CBnrModuleTypFile::kFileName));
  types = file.m_Types;
  // Issued counts are not part of the file, so each loaded code gets a count of 0, one entry per
  // code.
  types.m_Counts.assign(types.m_Codes.size(), 0);
  return ok;
}

int SaveModuleTypes(const std::string& folder, const CModuleTyp& types) {
  CBnrModuleTypFile file;
  file.m_Types = types;
  return file.StoreFile(CBnrFile::PathInFolder(folder, CBnrModuleTypFile::kFileName));
}
