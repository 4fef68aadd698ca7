// ISNDatabase: the serial number database as dialog 160, dialog 161, the probe
// list and kavractl use it, whichever store keeps it. Two stores implement it:
// the serial number folder (SerialNum.dat, SerialNum.pmt and their companions,
// OpenFolderSNDatabase below) and a PostgreSQL server (pgsql/PgSNDatabase.h).
// The files of the folder stay the exchange format: every store can export
// them and import them.
//
// The serial number dialog works on the database under its permit: Take
// before anything is read for editing, Release at the end; a number goes to a
// probe in two steps there: Note before it is written into the probe, Record
// with the whole list once the probe has confirmed it.
//
// End-of-line stations work side by side and hold nothing between probes:
// Issue notes the next number as the station's (durably, one short write),
// RecordIssued records the probe under it, SetVerdict marks a recorded probe's
// failure. A station that dies in between leaves the number noted: it stays
// noted, reported by every station at its start and never proposed again,
// until a person settles it with the dialog's save. Every write advances what
// the dialog's optimistic check compares, so that a dialog's save of a list
// read before a station's write is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/SNPermit.h"
#include "production/ModuleTyp.h"
#include "production/SNData.h"

// What a station reads when it opens the database.
struct TSNContent {
  CSNData records;                // in database order
  CModuleTyp types;               // counts 0
  std::vector<uint32_t> noted;    // noted for a probe, not recorded, oldest first
  // Noted by a station and settled unrecorded (the server store keeps them
  // as lost; the folder forgets them): a probe may carry them, they are
  // never issued again.
  std::vector<uint32_t> lost;
  uint32_t highest = 0;           // the highest number the store has ever held (0 none)
  // Why a part could not be read; empty when it was read or is missing (a
  // new database). A part that could not be read is handed over empty.
  std::string recordsError, typesError, notesError;
  bool Readable() const { return recordsError.empty() && typesError.empty() && notesError.empty(); }
};

// The permit without taking it, for the probe list and kavractl.
struct TSNPermitState {
  bool held = false;      // a living station holds it
  bool free = false;      // whether a Take would succeed now
  TPermitHolder holder;   // the station named as holder (held, or left by one that ended)
  // Store-specific lines for "kavractl permit show", in their order.
  std::vector<std::pair<std::string, std::string>> facts;
};

// Who issued a number: the station's name, its host and its process. A
// number is recorded, and its verdict marked, only by the station that
// issued it (or by its outbox, which keeps these fields).
struct TSNIssuer {
  std::string station;
  std::string host;
  long pid = 0;

  bool operator==(const TSNIssuer&) const = default;
  // "station line 1 on host bench2, process 4242"
  std::string Describe() const;
  // This process as the station `name`.
  static TSNIssuer Self(const std::string& name);
  // The fields as a note keeps them ("line 1\tbench2\t4242", each escaped by
  // EscapeTabField), and back; Parse is false for anything else.
  std::string Record() const;
  static bool Parse(const std::string& record, TSNIssuer& issuer);
};

class ISNDatabase {
 public:
  enum class ETake {
    Taken,          // free, now held
    TakenOver,      // its holder had ended (Holder() names it); now held
    RefusedByte,    // refused without a holder that can be named
    RefusedHolder,  // a living station holds it (Holder() names it)
    WriteFailed,    // the permit could not be written ("#4001" shown); not held
    LockFailed,     // the permit could not be locked (Error() says why); not held
  };
  enum class EFree { Freed, AlreadyFree, InUse, Failed };

  virtual ~ISNDatabase() = default;

  // The store for messages: a folder, or a server without its password.
  virtual std::string Where() const = 0;

  virtual ETake Take() = 0;
  virtual bool Held() const = 0;
  // Gives back a permit this object holds; true when it held none.
  virtual bool Release() = 0;
  // The holder found by the last Take (refused or taken over).
  virtual const TPermitHolder& Holder() const = 0;
  // Why the last operation failed.
  virtual const std::string& Error() const = 0;

  virtual bool Inspect(TSNPermitState& state) = 0;
  // Frees a permit that no living station holds.
  virtual EFree Free(TPermitHolder& holder) = 0;

  // The line a folder store shows once when its folder holds no serial
  // number database yet (a folder's first use).
  static std::string FirstUseText(const std::string& folder) {
    return "The serial number folder " + folder +
           " holds no serial numbers yet: its files are created with the first one saved.";
  }

  virtual TSNContent Load() = 0;
  // The highest of the proposal from the list and what the store holds
  // beyond it (noted numbers, numbers of ended stations): the number to
  // propose never lies at or below one that a probe may carry.
  static uint32_t Propose(uint32_t fromList, const TSNContent& content);

  // Notes a number durably before it reaches a probe.
  virtual bool Note(uint32_t serialNo) = 0;
  // Saves the records in the order given and recounts the types for the
  // summary; notes of numbers the records hold are settled, the others stay
  // known (the folder clears its note, as it always has). Messages shown.
  virtual bool Save(const CSNData& records, CModuleTyp& types) = 0;
  // Records the number a probe has confirmed, with the records as they stand.
  virtual bool Record(uint32_t serialNo, const CSNData& records, CModuleTyp& types) = 0;
  virtual bool SaveModuleTypes(const CModuleTyp& types) = 0;

  // The outcome of a station's write: done; refused for good (Error() says
  // why; the same write will be refused again); or failed for now (the store
  // could not be reached, read or written, or its permit was not free in
  // time; Error() says why): the same write may be tried again later and does
  // what it would have done.
  enum class EWrite { Done, Refused, Failed };

  // Issues the next serial number to a station: above every number the store
  // holds (recorded, noted, or settled as lost) and at least fromList, noted
  // durably as by's before it returns. Shows no messages. The server does it
  // in one short transaction and holds nothing afterwards; the folder takes
  // its permit (waiting for it, SetPermitWait) and keeps it until
  // RecordIssued or EndIssue.
  virtual EWrite Issue(uint32_t fromList, const TSNIssuer& by, uint32_t& serialNo) = 0;
  // Records a probe under a number by noted: appended after every record,
  // the number no longer noted; the other noted numbers stay as they are.
  // A number by has recorded already gets these fields again (a retry after
  // an unconfirmed write, a result delivered from an outbox). Refused, naming
  // the other, for a number another station (or process) noted or recorded,
  // and for a number not noted at all.
  virtual EWrite RecordIssued(const TSNRecord& record, const TSNIssuer& by) = 0;
  // Writes a recorded probe's verdict ("FAIL at step 6 self_test") into its
  // record's user column, alone; refused as RecordIssued is for a number by
  // has not recorded.
  virtual EWrite SetVerdict(uint32_t serialNo, const std::string& verdict, const TSNIssuer& by) = 0;
  // Gives back what Issue holds when no RecordIssued follows (the folder's
  // permit, when Issue took it).
  virtual void EndIssue() {}

  // How long the folder store waits for the permit that another program
  // holds before Issue, RecordIssued or SetVerdict fail, and who hears of it:
  // `waiting` is told the holder when the permit is found held, at most ten
  // times a second, and returns false to stop waiting. The server store
  // waits for no permit.
  static constexpr int kDefaultPermitWait = 30;
  using PermitWait = std::function<bool(const TPermitHolder& holder)>;
  void SetPermitWait(int seconds, PermitWait waiting) {
    permitWait_ = seconds;
    waiting_ = std::move(waiting);
  }

  // Writes "SerialNum.dat", "SerialNum.txt", "ModuleType.dat" and
  // "ModuleSum.txt" into a folder, as the folder database writes them, and
  // the numbers noted or lost and not recorded into its note
  // ("SerialNum.note"; it has no word for lost: they are noted there).
  bool Export(const std::string& folder);
  // Adds the records and module types of a folder's "SerialNum.dat" and
  // "ModuleType.dat" under the permit (taken and given back here when not
  // held), and notes the numbers of its note that the database does not
  // hold. Refuses serial numbers the database holds already or the files
  // hold twice, and module codes of another name, naming them. A folder
  // without "ModuleType.dat" adds no module types.
  bool Import(const std::string& folder);

 protected:
  std::string error_;
  int permitWait_ = kDefaultPermitWait;
  PermitWait waiting_;
};

// The database of a serial number folder, byte for byte as dialog 160 has
// always kept it.
std::unique_ptr<ISNDatabase> OpenFolderSNDatabase(const std::string& folder);
