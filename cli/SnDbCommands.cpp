/*
 * Carries out the sn-db and permit commands on the store opened from the --sn-db location.
 * SnDbCommand sends "issue" with a code to Issue, and import and export straight to the database.
 * Issue checks the arguments and loads the database, warning about numbers that were noted but
 * never recorded. It then installs a permit-wait hook, issues one number and records it with
 * today's date and time, and removes the hook again. SnDbPermit either prints the permit's facts,
 * its holder and whether it is free, or tries to free it.
 */
#include "cli/SnDbCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "cli/Kavractl.h"
#include "pgsql/PgSNDatabase.h"
#include "production/SNDatabase.h"

namespace kavractl {

namespace {

int Usage(std::ostream& err, const std::string& why) {
  err << "kavractl: " << why << " (see kavractl --help)\n";
  return kUsage;
}

// The result holds at most 31 characters; the caller's formats give day.month.year and
// hours:minutes:seconds.
std::string Now(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  char text[32] = {};
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

int Issue(ISNDatabase& db, const std::vector<std::string>& a, std::ostream& out, std::ostream& err) {
  char* end = nullptr;
  // a[1] is read before the size check; SnDbCommand passes only vectors of two or more entries. An
  // end pointing at a non-digit refuses the code, so "12x" fails, and an empty text is refused
  // separately.
  const unsigned long code = std::strtoul(a[1].c_str(), &end, 10);
  if (a.size() < 3 || a.size() > 5 || *end != 0 || a[1].empty() || code > 255)
    return Usage(err, "sn-db issue takes CODE (0 to 255) TYPE [TESTER [USER]]");
  // A record of SerialNum.txt is one line of fields.
  const char* const fields[] = {"TYPE", "TESTER", "USER"};
  // a[2], a[3] and a[4] map to TYPE, TESTER and USER through i - 2.
  for (size_t i = 2; i < a.size(); ++i)
    if (const std::string what = LineBreakingCharacter(a[i]); !what.empty())
      return Usage(err, std::string("sn-db issue: ") + fields[i - 2] + " holds " + what +
                            ", which a record of SerialNum.txt cannot hold");
  TSNContent c = db.Load();
  if (!c.Readable()) {
    err << "kavractl: the serial number database cannot be read: "
        << (!c.recordsError.empty() ? c.recordsError : !c.typesError.empty() ? c.typesError : c.notesError) << "\n";
    return kFailed;
  }
  // These are warnings only; the issue goes ahead.
  for (uint32_t n : c.noted)
    if (!c.records.Holds(n)) err << "kavractl: serial number " << n << " was noted for a probe but not recorded\n";
  // Issued and recorded as a station does it, beside running stations; a
  // folder's permit held by another program is waited for.
  bool told = false;
  // The hook names the holder once however often it is called, and returning true keeps the wait
  // going.
  db.SetPermitWait(ISNDatabase::kDefaultPermitWait, [&](const TPermitHolder& h) {
    if (!told)
      err << "kavractl: waiting for the serial number database " << db.Where() << ": its permit is held by "
          << (h.Empty() ? std::string("a program that is not named") : h.Describe() + " " + h.Since(std::time(nullptr)))
          << "\n";
    told = true;
    return true;
  });
  const TPermitHolder self = TPermitHolder::Self(0);
  const TSNIssuer by = TSNIssuer::Self(self.program + " of user " + self.user);
  uint32_t n = 0;
  if (db.Issue(1000, by, n) != ISNDatabase::EWrite::Done) {
    err << "kavractl: no serial number issued by " << db.Where() << ": " << db.Error() << "\n";
    return kFailed;
  }
  const TSNRecord record{n, static_cast<uint8_t>(code), a[2], "", "", Now("%d.%m.%Y"), Now("%H:%M:%S"),
                         a.size() > 3 ? a[3] : std::string(), a.size() > 4 ? a[4] : std::string()};
  // The same issuer is passed here as to Issue, so the record is made under the name that took the
  // number.
  const bool recorded = db.RecordIssued(record, by) == ISNDatabase::EWrite::Done;
  db.SetPermitWait(ISNDatabase::kDefaultPermitWait, {});  // the hook above ends with this function
  if (!recorded) {
    err << "kavractl: serial number " << n << " is noted but not recorded: " << db.Error() << "\n";
    // EndIssue is called only on this path, after the number was issued but its record failed.
    db.EndIssue();
    return kFailed;
  }
  out << n << "\n";
  return kSuccess;
}

}  // namespace

int SnDbPermit(const std::vector<std::string>& a, const std::string& where, std::ostream& out, std::ostream& err) {
  if (a.size() != 1 || (a[0] != "show" && a[0] != "free"))
    return Usage(err, "with --sn-db, permit takes show or free");
  auto db = pgsql::OpenSNDatabaseAt(where);
  const std::time_t now = std::time(nullptr);
  if (a[0] == "show") {
    TSNPermitState s;
    if (!db->Inspect(s)) {
      err << "kavractl: " << db->Error() << "\n";
      return kFailed;
    }
    for (const auto& [name, value] : s.facts) out << name << "=" << value << "\n";
    // The holder and since lines appear only when the permit names a holder.
    if (!s.holder.Empty()) out << "holder=" << s.holder.Describe() << "\nsince=" << s.holder.Since(now) << "\n";
    out << "free=" << (s.free ? "yes" : "no") << "\n";
    return kSuccess;
  }
  TPermitHolder holder;
  switch (db->Free(holder)) {
    case ISNDatabase::EFree::Freed:
      out << "freed" << (holder.Empty() ? std::string() : " (it named " + holder.Describe() + ")") << "\n";
      return kSuccess;
    case ISNDatabase::EFree::AlreadyFree: out << "already free\n"; return kSuccess;
    case ISNDatabase::EFree::InUse:
      err << "kavractl: the permit of " << db->Where() << " is in use"
          << (holder.Empty() ? std::string() : " by " + holder.Describe() + " " + holder.Since(now)) << "; not freed\n";
      return kFailed;
    // Failed leaves the switch and reaches the generic error below, which includes the database's
    // own error text.
    case ISNDatabase::EFree::Failed: break;
  }
  err << "kavractl: the permit of " << db->Where() << " could not be freed (" << db->Error() << ")\n";
  return kFailed;
}

int SnDbCommand(const std::vector<std::string>& a, const std::string& where, std::ostream& out, std::ostream& err) {
  if (where.empty()) return Usage(err, "sn-db needs --sn-db URI (folder:PATH or a PostgreSQL connection)");
  if (a.empty()) return Usage(err, "sn-db takes import FOLDER, export FOLDER or issue CODE TYPE");
  auto db = pgsql::OpenSNDatabaseAt(where);
  // "issue" with no code falls through to the usage message below.
  if (a[0] == "issue" && a.size() >= 2) return Issue(*db, a, out, err);
  if (a.size() != 2 || (a[0] != "import" && a[0] != "export"))
    return Usage(err, "sn-db takes import FOLDER, export FOLDER or issue CODE TYPE [TESTER [USER]]");
  if (a[0] == "import") {
    // Numbers a station noted and did not record are told before the import settles them.
    for (uint32_t n : db->Load().noted)
      err << "kavractl: serial number " << n << " was noted for a probe but not recorded\n";
    if (!db->Import(a[1])) {
      err << "kavractl: nothing imported into " << db->Where() << ": " << db->Error() << "\n";
      return kFailed;
    }
    out << "imported " << a[1] << " into " << db->Where() << "\n";
    return kSuccess;
  }
  if (!db->Export(a[1])) {
    err << "kavractl: " << db->Where() << " not exported: " << db->Error() << "\n";
    return kFailed;
  }
  out << "exported " << db->Where() << " to " << a[1] << "\n";
  return kSuccess;
}

}  // namespace kavractl
