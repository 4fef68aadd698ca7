#include "production/SNDatabase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>

#include "files/AtomicSave.h"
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
    // A program killed between a record and the note's rewrite leaves the
    // recorded number in the note: it is recorded, not noted (the next write
    // takes it out of the note).
    std::erase_if(c.noted, [&](uint32_t n) { return c.records.Holds(n); });
    return c;
  }

  bool Note(uint32_t serialNo) override {
    error_.clear();
    return CSNIssueNote(folder_).Add(serialNo, error_);
  }

  bool Save(const CSNData& records, CModuleTyp& types) override {
    if (!WriteAll(records, types)) return false;
    // Every number noted is in the database now (or was deleted on purpose):
    // the save of the serial number dialog settles the numbers it reported.
    std::string error;
    (void)CSNIssueNote(folder_).Clear(error);
    return true;
  }

  // The dialog's number is in the database now; numbers other stations noted stay noted.
  bool Record(uint32_t serialNo, const CSNData& records, CModuleTyp& types) override {
    if (!WriteAll(records, types)) return false;
    std::vector<CSNIssueNote::TEntry> notes;
    std::string error;
    if (CSNIssueNote(folder_).Read(notes, error)) (void)Unnote(notes, records, serialNo);
    return true;
  }

  EWrite Issue(uint32_t fromList, const TSNIssuer& by, uint32_t& serialNo) override {
    error_.clear();
    serialNo = 0;
    if (!TakeWaiting(issueTook_)) return EWrite::Failed;
    const TSNContent c = Load();
    if (!c.Readable()) {
      error_ = !c.recordsError.empty() ? c.recordsError : !c.typesError.empty() ? c.typesError : c.notesError;
      EndIssue();
      return EWrite::Failed;
    }
    const uint32_t n = Propose(fromList, c);
    std::vector<CSNIssueNote::TEntry> notes;
    CSNIssueNote note(folder_);
    bool written = note.Read(notes, error_);
    if (written) {
      std::erase_if(notes, [&](const CSNIssueNote::TEntry& e) { return c.records.Holds(e.serialNo); });
      notes.push_back({n, by.Record()});
      written = note.Write(notes, error_);
    }
    if (!written) {
      EndIssue();
      return EWrite::Failed;
    }
    serialNo = n;
    // Nothing changes these files while the permit stays held: the record
    // that follows works on what was read here.
    cached_ = true;
    cache_ = c;
    cacheNotes_ = std::move(notes);
    return EWrite::Done;
  }

  EWrite RecordIssued(const TSNRecord& record, const TSNIssuer& by) override {
    error_.clear();
    bool took = false;
    if (!TakeWaiting(took)) return EWrite::Failed;
    const EWrite w = Rewrite(record.SerialNo, false, [&](CSNData& records, int at, const CSNIssueNote::TEntry* noted) {
      const std::string sn = "serial number " + std::to_string(record.SerialNo);
      const bool notedByMe = noted && noted->by == by.Record();
      if (at < 0 && notedByMe) {
        records.Append(record);
        return EWrite::Done;
      }
      if (at >= 0 && (notedByMe || (!noted && records.m_Tester[static_cast<size_t>(at)] == by.station))) {
        records.RemoveAt(at);
        records.Append(record);
        return EWrite::Done;
      }
      error_ = noted ? sn + " was noted by " + NotedBy(*noted) + ", not by this station (" + by.Describe() + ")"
               : at >= 0 ? sn + " is recorded already by tester " + records.m_Tester[static_cast<size_t>(at)] + ", not by this station (" + by.Describe() + ")"
                         : sn + " is not noted in " + folder_;
      return EWrite::Refused;
    });
    Finish(took);
    return w;
  }

  EWrite SetVerdict(uint32_t serialNo, const std::string& verdict, const TSNIssuer& by) override {
    error_.clear();
    bool took = false;
    if (!TakeWaiting(took)) return EWrite::Failed;
    const EWrite w = Rewrite(serialNo, true, [&](CSNData& records, int at, const CSNIssueNote::TEntry*) {
      const std::string sn = "serial number " + std::to_string(serialNo);
      if (at < 0) {
        error_ = sn + " is not recorded in " + folder_;
        return EWrite::Refused;
      }
      const auto k = static_cast<size_t>(at);
      if (records.m_Tester[k] != by.station) {
        error_ = sn + " was recorded by tester " + records.m_Tester[k] + ", not by this station (" + by.Describe() + ")";
        return EWrite::Refused;
      }
      records.m_User[k] = verdict;
      return EWrite::Done;
    });
    Finish(took);
    return w;
  }

  void EndIssue() override { Finish(false); }

  bool SaveModuleTypes(const CModuleTyp& types) override { return ::SaveModuleTypes(folder_, types) != 0; }

 private:
  // The database written whole: the records, their text, the summary of the
  // module types and the four copies. A station's write (quick, with `later`
  // to end the batch) flushes the records and their folder first; what is
  // made from them follows as one batch: their text and the summary flushed
  // each, the copies unflushed (every write makes them again from the
  // records), and the folder flushed once for all of them when `later`
  // syncs. It leaves the summary as it is when its counts cannot have
  // changed (sumSame: a verdict).
  bool WriteAll(const CSNData& records, CModuleTyp& types, files::FolderSyncLater* later = nullptr,
                bool sumSame = false) {
    const bool quick = later != nullptr;
    Recount(types, records);
    sumSame = sumSame && Exists(CBnrFile::PathInFolder(folder_, "ModuleSum.txt"));
    // Copies are made only of a database that is on disk whole.
    if (!SaveSNDatabase(folder_, records)) return false;
    if (later) later->Start();
    if (!WriteSNText(folder_, records)) return false;
    if (!sumSame && !WriteModuleSum(folder_, types)) return false;
    const std::string dat = CBnrFile::PathInFolder(folder_, CBnrSNFile::kFileName);
    const std::string txt = CBnrFile::PathInFolder(folder_, CTxtSNFile::kFileName);
    const std::pair<const std::string*, const char*> copies[] = {
        {&dat, "SerialNum1.bak"}, {&dat, "SerialNum2.bak"}, {&txt, "SerialNum3.bak"}, {&txt, "SerialNum4.bak"}};
    for (const auto& [source, target] : copies) {
      const std::string path = CBnrFile::PathInFolder(folder_, target);
      std::string why;
      if (quick ? !CopyFileUnflushed(*source, path, why) : !CopyFileKeepingTimes(*source, path, kBackupCopyBuffer)) {
        if (quick) error_ = why;
        return false;
      }
    }
    return true;
  }

  // Takes the permit for a station's write unless this store holds it,
  // waiting while another program holds it (SetPermitWait). took: taken here.
  bool TakeWaiting(bool& took) {
    took = false;
    if (permit_.Held()) return true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(std::max(0, permitWait_));
    // Stations hold the permit for a few flushed writes: it is looked at
    // again within milliseconds (a wait of 100 ms each time it was found held
    // made three stations take turns), the waiting hook told ten times a
    // second.
    auto pause = std::chrono::milliseconds(1);
    Clock::time_point told{};
    for (;;) {
      switch (Take()) {
        case ETake::Taken:
        case ETake::TakenOver: took = true; return true;
        case ETake::WriteFailed:
          error_ = CBnrFile::PathInFolder(folder_, "SerialNum.pmt") + " cannot be written";
          return false;
        case ETake::LockFailed: return false;
        case ETake::RefusedByte:
        case ETake::RefusedHolder: break;
      }
      const TPermitHolder& h = permit_.Holder();
      const std::string held =
          "the permit of " + folder_ +
          (h.Empty() ? std::string(" is not free (no running program is named as its holder)")
                     : " is held by " + h.Describe() + " " + h.Since(std::time(nullptr)));
      const auto now = Clock::now();
      if (waiting_ && now - told >= std::chrono::milliseconds(100)) {
        told = now;
        if (!waiting_(h)) {
          error_ = "the wait was cancelled: " + held;
          return false;
        }
      }
      if (now >= deadline) {
        error_ = held + "; waited " + std::to_string(permitWait_) + " s";
        return false;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(8));
    }
  }

  // Gives the permit back when this write or the Issue before it took it.
  void Finish(bool took) {
    if (took || issueTook_) permit_.Release();
    issueTook_ = false;
    cached_ = false;
  }

  // Reads the records under the permit, lets `change` change them (at: the
  // number's place, -1 none; noted: its note, null none) and writes them
  // whole, the number out of the note.
  // sameCounts: the change keeps every record's module code.
  template <typename Changer>
  EWrite Rewrite(uint32_t serialNo, bool sameCounts, Changer change) {
    TSNContent c;
    std::vector<CSNIssueNote::TEntry> notes;
    std::string notesError;
    if (cached_ && permit_.Held()) {
      c = std::move(cache_);
      notes = std::move(cacheNotes_);
    } else {
      c = Load();
      if (c.Readable() && !CSNIssueNote(folder_).Read(notes, notesError)) c.notesError = notesError;
    }
    cached_ = false;
    if (!c.Readable()) {
      error_ = !c.recordsError.empty() ? c.recordsError
               : !c.typesError.empty() ? c.typesError
               : !c.notesError.empty() ? c.notesError
                                       : notesError;
      return EWrite::Failed;
    }
    const CSNIssueNote::TEntry* noted = nullptr;
    for (const auto& e : notes)
      if (e.serialNo == serialNo) noted = &e;
    int at = -1;
    for (int i = 0; i < c.records.Count(); ++i)
      if (c.records.m_SerialNo[static_cast<size_t>(i)] == serialNo) at = i;
    const EWrite w = change(c.records, at, noted);
    if (w != EWrite::Done) return w;
    files::FolderSyncLater later;
    if (!WriteAll(c.records, c.types, &later, sameCounts)) {
      error_ = folder_ + ": the records could not be saved" + (error_.empty() ? "" : ": " + error_);
      return EWrite::Failed;
    }
    // The record is on disk: a note that could not be taken out names a
    // number the records hold, which every reader passes over. Its rewrite
    // joins the batch: the old note and the new one hold the same numbers
    // that are not recorded.
    (void)Unnote(notes, c.records, serialNo);
    (void)later.Sync();
    return EWrite::Done;
  }

  // Rewrites the note without `serialNo` and without the numbers the records
  // hold (left there by a program killed after their record); left as it is
  // when nothing changes.
  bool Unnote(std::vector<CSNIssueNote::TEntry> notes, const CSNData& records, uint32_t serialNo) {
    const size_t before = notes.size();
    std::erase_if(notes, [&](const CSNIssueNote::TEntry& e) {
      return e.serialNo == serialNo || records.Holds(e.serialNo);
    });
    std::string error;
    return notes.size() == before || CSNIssueNote(folder_).Write(notes, error);
  }

  static std::string NotedBy(const CSNIssueNote::TEntry& e) {
    TSNIssuer other;
    return TSNIssuer::Parse(e.by, other) ? other.Describe() : std::string("the serial number dialog");
  }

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
  bool issueTook_ = false;  // Issue took the permit; the record gives it back
  // What Issue read and noted, for the record that follows under the same permit.
  bool cached_ = false;
  TSNContent cache_;
  std::vector<CSNIssueNote::TEntry> cacheNotes_;
};

}  // namespace

std::string TSNIssuer::Describe() const {
  return "station " + (station.empty() ? std::string("?") : station) + " on host " + (host.empty() ? "?" : host) +
         ", process " + std::to_string(pid);
}

TSNIssuer TSNIssuer::Self(const std::string& name) {
  const TPermitHolder self = TPermitHolder::Self(0);
  return {name, self.host, self.pid};
}

std::string TSNIssuer::Record() const {
  return EscapeTabField(station) + "\t" + EscapeTabField(host) + "\t" + std::to_string(pid);
}

bool TSNIssuer::Parse(const std::string& record, TSNIssuer& issuer) {
  const size_t a = record.find('\t');
  const size_t b = a == std::string::npos ? a : record.find('\t', a + 1);
  if (b == std::string::npos || record.find('\t', b + 1) != std::string::npos) return false;
  const std::string pid = record.substr(b + 1);
  if (pid.empty() || pid.size() > 18 || pid.find_first_not_of("0123456789") != std::string::npos) return false;
  issuer.pid = std::stol(pid);
  return UnescapeTabField(record.substr(0, a), issuer.station) &&
         UnescapeTabField(record.substr(a + 1, b - a - 1), issuer.host);
}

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
