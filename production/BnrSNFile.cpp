/*
 * Reads and writes the serial number database record by record, with the same field order in both
 * directions. A read builds a separate database and takes it over only when the announced number
 * of records used the file exactly. The load and save helpers go through a temporary file object.
 */
#include "production/BnrSNFile.h"

#include "ui/Host.h"

void CBnrSNFile::Serialize(CBnrArchive& ar) {
  if (ar.IsStoring()) {
    if (m_Data.Count() == 0) {
      ui::MessageBox(kMsgNoData);
      ar.Discard();
      return;
    }
    ar << m_Data.Count();
    for (int i = 0; i < m_Data.Count(); ++i) {
      const TSNRecord r = m_Data.At(i);
      ar << r.SerialNo << r.ModuleCode << r.ModuleType << r.HWVersion << r.FWVersion << r.Date << r.Time << r.Tester
         << r.User;
    }
    return;
  }
  int32_t count = 0;
  ar >> count;
  ar.CheckCount(count, 4 + 1 + 7);  // a number, a code and seven empty strings
  CSNData read;
  for (int32_t i = 0; i < count; ++i) {
    TSNRecord r;
    ar >> r.SerialNo >> r.ModuleCode >> r.ModuleType >> r.HWVersion >> r.FWVersion >> r.Date >> r.Time >> r.Tester >>
        r.User;
    read.Append(r);
  }
  if (ar.Remaining() != 0) throw CBnrReadError("bytes after the last record");
  m_Data = std::move(read);
}

int LoadSNDatabase(const std::string& folder, CSNData& data) {
  CBnrSNFile file;
  const int ok = file.LoadFile(CBnrFile::PathInFolder(folder, CBnrSNFile::kFileName));
  // This is copied even when loading failed, so the caller then gets the file object's database
  // rather than keeping its own.
  data = file.m_Data;
  return ok;
}

int SaveSNDatabase(const std::string& folder, const CSNData& data) {
  CBnrSNFile file;
  file.m_Data = data;
  return file.StoreFile(CBnrFile::PathInFolder(folder, CBnrSNFile::kFileName));
}
