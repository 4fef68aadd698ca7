/*
 * Stores the calibration-name register through CBnrArchive and provides the load and save helpers
 * for a folder. When storing an empty register, the archive is discarded. When loading, entries go
 * into a temporary register, which replaces m_Register only after the whole file has been read.
 */
#include "calib/BnrCalNameFile.h"

#include "ui/Host.h"

namespace {
// Smallest entry: an ID, three empty names and three IDs.
constexpr uint64_t kMinEntryBytes = 2 + 1 + 1 + 1 + 2 + 2 + 2;
}  // namespace

void CBnrCalNameFile::Serialize(CBnrArchive& ar) {
  if (ar.IsStoring()) {
    if (m_Register.empty()) {
      ui::MessageBox(kMsgNoData);
      ar.Discard();
      return;
    }
    ar << static_cast<int32_t>(m_Register.size());
    for (const TCalNameEntry& e : m_Register)
      ar << e.CalID << e.NameEN << e.NameDE << e.NameCN << e.MatID << e.TemID << e.DenID;
    return;
  }
  int32_t count = 0;
  ar >> count;
  // The count is checked against the smallest possible entry size before allocating. This keeps a
  // damaged count from reserving a huge vector.
  ar.CheckCount(count, kMinEntryBytes);
  TCalNameRegister read(static_cast<size_t>(count));
  for (TCalNameEntry& e : read) ar >> e.CalID >> e.NameEN >> e.NameDE >> e.NameCN >> e.MatID >> e.TemID >> e.DenID;
  // Extra bytes count as damage, so m_Register keeps its old entries.
  if (ar.Remaining() != 0) throw CBnrReadError("bytes after the last entry");
  m_Register = std::move(read);
}

int LoadCalNames(const std::string& folder, TCalNameRegister& reg) {
  CBnrCalNameFile file;
  const int ok = file.LoadFile(CBnrFile::PathInFolder(folder, CBnrCalNameFile::kFileName));
  reg = file.m_Register;
  return ok;
}

int SaveCalNames(const std::string& folder, const TCalNameRegister& reg) {
  CBnrCalNameFile file;
  file.m_Register = reg;
  return file.StoreFile(CBnrFile::PathInFolder(folder, CBnrCalNameFile::kFileName));
}
