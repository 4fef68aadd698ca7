#include "production/SNDatabase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "files/BnrFile.h"
#include "files/BnrSNPermitFile.h"
#include "files/DataFolders.h"
#include "ui/Host.h"
#include "files/FileProblem.h"
#include "production/BnrModuleTypFile.h"
#include "production/BnrSNFile.h"
#include "production/SNFiles.h"
#include "production/TxtSNFile.h"

namespace {

// "PATH cannot be read", with the reason when it lies outside the file (what
// stands there instead of a file, no permission); a damaged file is told by
// the message of its load.
std::string Unreadable(const std::string& path) {
  std::string problem;
  files::ReadableFile(path, problem, 0);
  return path + " cannot be read" + (problem.empty() ? "" : " (" + problem + ")");
}

// Whether a file is there (also one that cannot be read).
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string NumberList(const std::vector<uint32_t>& numbers) {
  std::string text;
  for (uint32_t n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return text;
}

// The folder database: the files of dialog 160 and the permit of CSNPermit.
class FolderSNDatabase : public ISNDatabase {
 public:
  explicit FolderSNDatabase(std::string folder) : folder_(std::move(folder)), permit_(folder_) {}

  std::string Where() const override { return folder_; }

  ETake Take() override {
    error_.clear();
    const CSNPermit::ETake taken = permit_.Take();
    if (taken == CSNPermit::ETake::LockFailed)
      error_ = CSNPermit::LockPath(folder_) + ": " + std::strerror(permit_.Error());
    switch (taken) {
      case CSNPermit::ETake::Taken: return ETake::Taken;
      case CSNPermit::ETake::TakenOver: return ETake::TakenOver;
      case CSNPermit::ETake::RefusedByte: return ETake::RefusedByte;
      case CSNPermit::ETake::RefusedHolder: return ETake::RefusedHolder;
      case CSNPermit::ETake::WriteFailed: return ETake::WriteFailed;
      case CSNPermit::ETake::LockFailed: break;
    }
    return ETake::LockFailed;
  }
  bool Held() const override { return permit_.Held(); }
  bool Release() override { return permit_.Release(); }
  const TPermitHolder& Holder() const override { return permit_.Holder(); }
  const std::string& Error() const override { return error_; }

  bool Inspect(TSNPermitState& state) override {
    const CSNPermit::TState s = CSNPermit::Inspect(folder_);
    state.held = s.held;
    state.free = s.Free();
    state.holder = s.holder;
    state.facts = {{"byte", s.byte == -1   ? std::string("none (no SerialNum.pmt: free)")
                            : s.byte == -2 ? std::string("unreadable")
                                           : std::to_string(s.byte)},
                   {"held", s.held ? "yes" : "no"}};
    return true;
  }
  EFree Free(TPermitHolder& holder) override {
    switch (CSNPermit::Free(folder_, holder)) {
      case CSNPermit::EFree::Freed: return EFree::Freed;
      case CSNPermit::EFree::AlreadyFree: return EFree::AlreadyFree;
      case CSNPermit::EFree::InUse: return EFree::InUse;
      case CSNPermit::EFree::Failed: break;
    }
    error_ = "SerialNum.pmt or " + std::string(CSNPermit::kLockName) + " cannot be written";
    return EFree::Failed;
  }

  TSNContent Load() override {
    // A missing file starts empty; one that is there but cannot be read must
    // not be replaced by a database that lacks its records.
    TSNContent c;
    const std::string dat = CBnrFile::PathInFolder(folder_, CBnrSNFile::kFileName);
    const std::string types = CBnrFile::PathInFolder(folder_, CBnrModuleTypFile::kFileName);
    // A file that is not there yet is read as empty without a message.
    const bool haveDat = Exists(dat), haveTypes = Exists(types);
    if (!haveDat) SayFirstUse();
    if (haveDat && !LoadSNDatabase(folder_, c.records)) {
      c.recordsError = Unreadable(dat) + ".";
      c.records.Clear();
    }
    if (haveTypes && !LoadModuleTypes(folder_, c.types)) {
      c.typesError = Unreadable(types) + ".";
      c.types = CModuleTyp();
    }
    if (!CSNIssueNote(folder_).Read(c.noted, c.notesError)) c.noted.clear();
    // The folder knows no more than its records and its note.
    for (uint32_t n : c.noted) c.highest = std::max(c.highest, n);
    for (uint32_t n : c.records.m_SerialNo) c.highest = std::max(c.highest, n);
    return c;
  }

  bool Note(uint32_t serialNo) override {
    error_.clear();
    return CSNIssueNote(folder_).Add(serialNo, error_);
  }

  bool Save(const CSNData& records, CModuleTyp& types) override {
    Recount(types, records);
    // Copies are made only of a database that is on disk whole.
    if (!SaveSNDatabase(folder_, records)) return false;
    if (!WriteSNText(folder_, records)) return false;
    if (!WriteModuleSum(folder_, types)) return false;
    const std::string dat = CBnrFile::PathInFolder(folder_, CBnrSNFile::kFileName);
    const std::string txt = CBnrFile::PathInFolder(folder_, CTxtSNFile::kFileName);
    const std::pair<const std::string*, const char*> copies[] = {
        {&dat, "SerialNum1.bak"}, {&dat, "SerialNum2.bak"}, {&txt, "SerialNum3.bak"}, {&txt, "SerialNum4.bak"}};
    for (const auto& [source, target] : copies)
      if (!CopyFileKeepingTimes(*source, CBnrFile::PathInFolder(folder_, target), kBackupCopyBuffer)) return false;
    // Every number noted is in the database now (or was deleted on purpose).
    std::string error;
    (void)CSNIssueNote(folder_).Clear(error);
    return true;
  }

  bool Record(uint32_t, const CSNData& records, CModuleTyp& types) override { return Save(records, types); }

  bool SaveModuleTypes(const CModuleTyp& types) override { return ::SaveModuleTypes(folder_, types) != 0; }

 private:
  // A folder without its database yet has not issued a serial number: its
  // files are created with the first one. Said once by each store (not when
  // the program has just created the folder and said so).
  void SayFirstUse() {
    if (toldFirstUse_ || files::IsNewFolder(folder_)) return;
    toldFirstUse_ = true;
    ui::MessageBox(FirstUseText(folder_), ui::Buttons::Ok, ui::Icon::Information);
  }

  std::string folder_;
  CSNPermit permit_;
  bool toldFirstUse_ = false;
};

}  // namespace

uint32_t ISNDatabase::Propose(uint32_t fromList, const TSNContent& content) {
  uint32_t n = fromList;
  for (uint32_t noted : content.noted)
    if (noted >= n) n = noted + 1;
  if (content.highest >= n) n = content.highest + 1;
  return n;
}

bool ISNDatabase::Export(const std::string& folder) {
  error_.clear();
  TSNContent c = Load();
  if (!c.Readable()) {
    error_ = !c.recordsError.empty() ? c.recordsError : !c.typesError.empty() ? c.typesError : c.notesError;
    return false;
  }
  Recount(c.types, c.records);
  const std::string where = folder + ": ";
  if (c.records.Count() > 0 && !SaveSNDatabase(folder, c.records)) {
    error_ = where + CBnrSNFile::kFileName + " cannot be written";
    return false;
  }
  if (!WriteSNText(folder, c.records)) {
    error_ = where + CTxtSNFile::kFileName + " cannot be written";
    return false;
  }
  if (c.types.Count() > 0 && !::SaveModuleTypes(folder, c.types)) {
    error_ = where + CBnrModuleTypFile::kFileName + " cannot be written";
    return false;
  }
  if (!WriteModuleSum(folder, c.types)) {
    error_ = where + "ModuleSum.txt cannot be written";
    return false;
  }
  // Numbers that a probe may carry without a record: a database rebuilt
  // from the export must never issue them again. The note knows only
  // noted numbers, so the lost ones are noted there too.
  std::vector<uint32_t> unrecorded;
  std::set<uint32_t> taken(c.records.m_SerialNo.begin(), c.records.m_SerialNo.end());
  for (const std::vector<uint32_t>* numbers : {&c.noted, &c.lost})
    for (uint32_t n : *numbers)
      if (taken.insert(n).second) unrecorded.push_back(n);
  CSNIssueNote note(folder);
  std::string why;
  if (!(unrecorded.empty() ? note.Clear(why) : note.Write(unrecorded, why))) {
    error_ = why;
    return false;
  }
  return true;
}

bool ISNDatabase::Import(const std::string& folder) {
  error_.clear();
  // The numbers the exporting database had handed out without a record.
  std::vector<uint32_t> noted;
  if (!CSNIssueNote(folder).Read(noted, error_)) return false;
  CBnrSNFile datFile;
  const std::string dat = CBnrFile::PathInFolder(folder, CBnrSNFile::kFileName);
  // An export of a database that had only noted numbers has no records.
  const bool onlyNoted = !noted.empty() && !Exists(dat);
  if (!onlyNoted && !datFile.LoadFile(dat)) {
    error_ = Unreadable(dat);
    return false;
  }
  // The export of a database without module types has no ModuleType.dat:
  // nothing to add, and nothing to say.
  CModuleTyp types;
  const std::string typesPath = CBnrFile::PathInFolder(folder, CBnrModuleTypFile::kFileName);
  if (Exists(typesPath) && !LoadModuleTypes(folder, types)) {
    error_ = Unreadable(typesPath);
    return false;
  }
  const bool took = !Held();
  if (took) {
    const ETake t = Take();
    if (t != ETake::Taken && t != ETake::TakenOver) {
      // "Not free" only when another station holds it; any other failure keeps its reason.
      if (t == ETake::RefusedHolder)
        error_ = Where() + ": the permit is not free, it is held by " + Holder().Describe() + " " +
                 Holder().Since(std::time(nullptr));
      else if (t == ETake::RefusedByte)
        error_ = Where() + ": the permit is taken by a station that does not name itself";
      else if (error_.empty())
        error_ = Where() + ": the permit cannot be taken";
      return false;
    }
  }
  auto finish = [&](bool ok) {
    if (took) Release();
    return ok;
  };
  TSNContent c = Load();
  if (!c.Readable()) {
    error_ = !c.recordsError.empty() ? c.recordsError : !c.typesError.empty() ? c.typesError : c.notesError;
    return finish(false);
  }
  // Numbers the database holds or has handed out, and numbers the file holds twice.
  std::set<uint32_t> known(c.records.m_SerialNo.begin(), c.records.m_SerialNo.end());
  known.insert(c.noted.begin(), c.noted.end());
  std::vector<uint32_t> duplicates;
  std::set<uint32_t> seen;
  for (uint32_t n : datFile.m_Data.m_SerialNo)
    if ((known.count(n) || !seen.insert(n).second) &&
        std::find(duplicates.begin(), duplicates.end(), n) == duplicates.end())
      duplicates.push_back(n);
  if (!duplicates.empty()) {
    error_ = "serial numbers already in " + Where() + " or twice in " + dat + ": " + NumberList(duplicates);
    return finish(false);
  }
  CModuleTyp merged = c.types;
  std::vector<uint32_t> clashing;
  for (int i = 0; i < types.Count(); ++i) {
    const auto k = static_cast<size_t>(i);
    const int at = merged.Find(types.m_Codes[k]);
    if (at < 0) merged.Append(types.m_Codes[k], types.m_Names[k]);
    else if (merged.m_Names[static_cast<size_t>(at)] != types.m_Names[k]) clashing.push_back(types.m_Codes[k]);
  }
  if (!clashing.empty()) {
    error_ = "module codes of another name in " + Where() + ": " + NumberList(clashing);
    return finish(false);
  }
  CSNData records = c.records;
  for (int i = 0; i < datFile.m_Data.Count(); ++i) records.Append(datFile.m_Data.At(i));
  if (merged.Count() > c.types.Count() && !SaveModuleTypes(merged)) {
    if (error_.empty()) error_ = Where() + ": the module types could not be saved";
    return finish(false);
  }
  if (records.Count() > c.records.Count() && !Save(records, merged)) {
    if (error_.empty()) error_ = Where() + ": the records could not be saved";
    return finish(false);
  }
  // Noted after the records are saved: a save settles the notes it finds.
  std::set<uint32_t> held(records.m_SerialNo.begin(), records.m_SerialNo.end());
  held.insert(c.noted.begin(), c.noted.end());
  for (uint32_t n : noted) {
    if (!held.insert(n).second) continue;
    if (!Note(n)) {
      error_ = "serial number " + std::to_string(n) + " of " + CSNIssueNote(folder).Path() +
               " cannot be noted in " + Where() + (Error().empty() ? std::string() : ": " + Error());
      return finish(false);
    }
  }
  return finish(true);
}

std::unique_ptr<ISNDatabase> OpenFolderSNDatabase(const std::string& folder) {
  return std::make_unique<FolderSNDatabase>(folder);
}
