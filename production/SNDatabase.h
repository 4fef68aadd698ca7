// ISNDatabase: the serial number database as dialog 160, dialog 161, the probe
// list and kavractl use it, whichever store keeps it. Two stores implement it:
// the serial number folder (SerialNum.dat, SerialNum.pmt and their companions,
// OpenFolderSNDatabase below) and a PostgreSQL server (pgsql/PgSNDatabase.h).
// The files of the folder stay the exchange format: every store can export
// them and import them.
//
// A station works on the database under its permit: Take before anything is
// read for editing, Release at the end. A number goes to a probe in two steps:
// Note before it is written into the probe (a station that dies then leaves
// the number noted, and the next station reports it and never proposes it
// again), Record once the probe has confirmed it.
#pragma once

#include <cstdint>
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
};

// The database of a serial number folder, byte for byte as dialog 160 has
// always kept it.
std::unique_ptr<ISNDatabase> OpenFolderSNDatabase(const std::string& folder);
