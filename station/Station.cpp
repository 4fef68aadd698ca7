/*
 * Runs the end-of-line station. Station::RunProbe takes one probe through the recipe's steps in
 * order via RunStep, and each handler fills its TStepResult and a Context shared for that probe:
 * the probe's address, the system parameters the bus scan read, the TProbeResult, and flags saying
 * whether the probe carries an issued number and whether the database holds it. Account then
 * writes the verdict to the serial number database, or appends it to a tab-separated outbox
 * guarded by a lock file, which Deliver replays and rewrites later. StationLog appends each result
 * to an English and a German CSV file. StartStation reports database and outbox state once,
 * RunStation loops over probes, and RunStationOnPort ties both to a serial port and an exit code.
 */
#include "station/Station.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>

#include "buslink/BusLinkHooks.h"
#include "buslink/NeloProtocol.h"
#include "buslink/QRBWire.h"
#include "calib/BalancingCore.h"
#include "calib/ProbeWrite.h"
#include "files/AtomicSave.h"
#include "kit/ProbeAccess.h"
#include "kit/Configuration.h"
#include "kit/QRBBus.h"
#include "probemath/Calculate.h"
#include "production/BnrEPRImageFile.h"
#include "production/EpromImageWrite.h"
#include "production/SNDatabase.h"
#include "production/SNFiles.h"
#include "production/SNModuleWrite.h"
#include "production/SelfTest.h"
#include "production/TDRScanRun.h"
#include "station/ProbeReport.h"
#include "station/StationHistory.h"
#include "ui/Host.h"

namespace station {

namespace {

// Marks a result value that was not measured; Number() turns it into an empty log field, so a
// probe that failed before the TDR scan logs no reflect level.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kFirstSerialNo = 1000;  // the serial number dialog's first proposal

// Formats one double with a printf pattern into a 64-byte buffer; snprintf cuts a longer text to
// 63 characters. For example, Format("%.2f", 1.5) gives "1.50".
std::string Format(const char* pattern, double v) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

// Local time through strftime; strftime returns 0 when the text does not fit in 64 bytes, so the
// result is then an empty string.
std::string TimeText(std::time_t when, const char* pattern) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, pattern, &local));
}

// The probe's own status wins over the receive status, and the text names only one of them; both
// zero means the probe sent nothing back.
std::string ProbeStatusText(kit::ProbeAccess& probe, uint8_t rxStat, uint8_t addrBLStat) {
  if (addrBLStat != 0) return "probe status " + std::to_string(addrBLStat) + " " + probe.StatusText(rxStat, addrBLStat);
  if (rxStat != 0) return "receive status " + probe.StatusText(rxStat, 0);
  return "no answer";
}

// How far a bus scan has come, in percent: the six rates, the range search
// level by level, then the serial numbers of the probes found.
int ScanPercent(const buslink::ScanProgress& p) {
  // Maps the stage's step count into its slice of the bar with integer division: RangeSearch at
  // step 3 of 6 gives 10 + 80 * 3 / 6 = 50. A stage that reports 0 steps shows the start of its
  // slice.
  const auto share = [&p](int from, int width) { return from + (p.steps > 0 ? width * p.step / p.steps : 0); };
  switch (p.stage) {
    case buslink::ScanStage::BaudRate: return share(0, 10);
    case buslink::ScanStage::RangeSearch: return share(10, 80);
    case buslink::ScanStage::SerialNumbers: return share(90, 10);
    // TDR chunks belong to the TDR step's own progress, not to a bus scan, so they count as 0
    // here.
    case buslink::ScanStage::TDRChunks: break;
  }
  return 0;
}

}  // namespace

// For example, step 3 "record" gives "unfinished at step 3 record". Record writes this into the
// user column, and Account's verdict replaces it.
std::string UnfinishedVerdict(int step, const std::string& name) {
  return "unfinished at step " + std::to_string(step) + " " + name;
}

// The state of one probe's run, made fresh by each RunProbe and handed to every step handler. The
// probe accessor starts addressed at serial number 0, the address of a new probe, and Find and
// Serial readdress it.
struct Station::Context {
  explicit Context(CQRBBus& bus) : probe(bus, 0) {}
  kit::ProbeAccess probe;
  TSysPara sys{};
  TProbeResult* result = nullptr;
  bool carries = false;   // the probe took the number result->serialNo
  bool recorded = false;  // and the database holds it
  int stepNumber = 0;     // 1-based, the step running
  bool cancelled = false; // the operator cancelled during the step
};

Station::Station(CQRBBus& bus, ISNDatabase& db, TRecipe recipe, std::string stationName)
    : bus_(bus), db_(db), recipe_(std::move(recipe)), name_(std::move(stationName)), by_(TSNIssuer::Self(name_)) {}

// Shows the progress text for the running step, using a 0-based step index; an empty text shows
// nothing. Then it polls the operator's cancel. Once set, the cancel stays set and the callback is
// not asked again. The result is false when the step has to stop.
bool Station::GoesOn(Context& c, const std::string& progress) {
  if (progress_ && !progress.empty()) progress_(static_cast<size_t>(c.stepNumber - 1), progress);
  if (!c.cancelled && cancelled_ && cancelled_()) c.cancelled = true;
  return !c.cancelled;
}

// Turns a cancel into the step's failure reason. Without a cancel it returns false and leaves r
// untouched, so callers can use it after any wait.
bool Station::Aborted(Context& c, TStepResult& r) {
  if (!c.cancelled) return false;
  r.reason = "aborted at step " + std::to_string(c.stepNumber);
  return true;
}

// Scans the whole bus address range, takes the probe with the step's serial number, and checks its
// name, module code and firmware against the recipe's probe table.
bool Station::Find(const TStep& s, Context& c, TStepResult& r) {
  CQRBBus& bus = bus_;
  uint16_t found = 0;
  {
    // The operator's cancel ends the scan before its next question on the
    // bus, and the window shows how far it has come.
    int shown = -1;
    // The observer's answer is GoesOn's, so a cancel stops the scan. Text goes out only when the
    // percentage changes, not on every question the scan asks.
    buslink::ScopedScanObserver watch([this, &c, &shown](const buslink::ScanProgress& p) {
      const int percent = ScanPercent(p);
      std::string text;
      if (percent != shown) text = "scanning the bus: " + std::to_string(shown = percent) + " %";
      return GoesOn(c, text);
    });
    // The scan is the bus's own work (every probe in the range), not an
    // exchange with one probe.
    bus.Line().Scan(bus.m_Baudrate, 0, 99999, &found, bus.m_SysPara);
  }
  bus.m_ProbeCount = found;
  if (Aborted(c, r)) return false;
  int at = -1, matches = 0;
  // Only the first 256 entries of the scan table are looked at. The first match is kept, and every
  // match is counted.
  for (int i = 0; i < std::min<int>(found, 256); ++i)
    if (bus.m_SysPara[i].SerialNo == s.serialNo) {
      at = at < 0 ? i : at;
      ++matches;
    }
  r.limit = "serial number " + std::to_string(s.serialNo);
  if (matches == 0) {
    r.reason = "no probe with serial number " + std::to_string(s.serialNo) + " on the bus (" + std::to_string(found) +
               " found)";
    return false;
  }
  // Duplicates of a nonzero number pass, and the first is taken. Duplicates of 0 are refused
  // because the serial number step writes to address 0.
  if (matches > 1 && s.serialNo == 0) {
    r.reason = std::to_string(matches) + " new probes on the bus; a number written to 0 reaches them all";
    return false;
  }
  c.sys = bus.m_SysPara[at];
  c.probe.Readdress(s.serialNo);
  // ProbeName holds up to 16 name characters, with no terminator needed when all 16 are used; byte
  // 16 is the module code.
  const std::string name(c.sys.ProbeName, strnlen(c.sys.ProbeName, 16));
  const uint8_t code = static_cast<uint8_t>(c.sys.ProbeName[16]);
  const double fw = c.sys.FWVersion;
  c.result->moduleCode = code;
  c.result->moduleType = name;
  c.result->hwVersion = Format("%.2f", c.sys.HWVersion);
  c.result->fwVersion = Format("%f", fw);
  r.value = "\"" + name + "\" code " + std::to_string(code) + " HW " + Format("%.2f", c.sys.HWVersion) + " FW " +
            Format("%f", fw);
  // A recipe without a name or firmware range takes any.
  const bool anyFirmware = recipe_.firmware.low <= 0 && recipe_.firmware.high >= 1e9;
  r.limit = (recipe_.name.empty() ? std::string() : "\"" + recipe_.name + "\" ") + "code " +
            std::to_string(recipe_.moduleCode) + " FW " + (anyFirmware ? std::string("any") : recipe_.firmware.Text());
  if (!recipe_.name.empty() && name != recipe_.name) {
    r.reason = "probe name \"" + name + "\" is not \"" + recipe_.name + "\"";
    return false;
  }
  if (code != recipe_.moduleCode) {
    r.reason = "module code " + std::to_string(code) + " is not " + std::to_string(recipe_.moduleCode);
    return false;
  }
  // Holds rounds both the value and the band's ends to float, so a probe reporting 2.2 passes a
  // band that ends at 2.2.
  if (!recipe_.firmware.Holds(static_cast<float>(fw))) {
    r.reason = "firmware " + Format("%f", fw) + " outside " + recipe_.firmware.Text();
    return false;
  }
  return true;
}

// Issues a number from the database and writes it into the probe. The accessor is then readdressed
// to whatever number the writer reports the probe has, so later steps still reach the probe after
// a half-done write.
bool Station::Serial(Context& c, TStepResult& r) {
  uint32_t number = 0;
  if (db_.Issue(kFirstSerialNo, by_, number) != ISNDatabase::EWrite::Done) {
    r.reason = "no serial number issued by " + db_.Where() + ": " + db_.Error();
    return false;
  }
  CSNModuleWrite writer(bus_, c.probe.SerialNo());
  // WriteSerialNo reports success as nonzero.
  const bool written = writer.WriteSerialNo(number) != 0;
  c.probe.Readdress(writer.SerialNo());
  r.value = std::to_string(number);
  // carries is set only when the probe answers under the new number. Account records nothing for a
  // probe that does not carry it.
  if (writer.SerialNo() == number) {
    c.result->serialNo = number;
    c.carries = true;
  }
  // A failed write can still leave the probe carrying the number (only the read-back failed); the
  // reason tells the two cases apart.
  if (!written) {
    r.reason = c.carries ? "serial number " + std::to_string(number) + " written, its read-back failed"
                         : "serial number " + std::to_string(number) + " could not be written";
    return false;
  }
  return true;
}

// Builds the database record from the scanned system parameters and the host's clock, with the
// date as DD.MM.YYYY, the time as HH:MM:SS and the station name as tester. The user column is left
// empty for callers to fill.
TSNRecord Station::MakeRecord(const Context& c) const {
  const std::time_t now = ui::CurrentHost().Now();
  return {c.result->serialNo, static_cast<uint8_t>(c.sys.ProbeName[16]),
          std::string(c.sys.ProbeName, strnlen(c.sys.ProbeName, 16)), Format("%.2f", c.sys.HWVersion),
          Format("%f", c.sys.FWVersion), TimeText(now, "%d.%m.%Y"), TimeText(now, "%H:%M:%S"), name_, ""};
}

// Needs the serial number step to have run first, since it records result->serialNo. It writes the
// record with an "unfinished" user column, which Account replaces with the verdict.
bool Station::Record(Context& c, TStepResult& r) {
  const uint32_t sn = c.result->serialNo;
  r.value = std::to_string(sn);
  // The record says that the probe's run has not ended until its verdict
  // replaces this (a station killed meanwhile leaves it so).
  TSNRecord record = MakeRecord(c);
  // stepNumber is 1-based, so this indexes the record step itself.
  record.User = UnfinishedVerdict(c.stepNumber, recipe_.steps[static_cast<size_t>(c.stepNumber - 1)].name);
  const ISNDatabase::EWrite w = db_.RecordIssued(record, by_);
  if (w != ISNDatabase::EWrite::Done) {
    r.reason = "serial number " + std::to_string(sn) +
               (w == ISNDatabase::EWrite::Refused ? " refused by " : " could not be recorded in ") + db_.Where() +
               ": " + db_.Error();
    return false;
  }
  // Tells Account to update the verdict with SetVerdict instead of recording the probe anew.
  c.recorded = true;
  return true;
}

// Reads the probe's EEPROM, checks that it matches the golden image in length and module type,
// saves a backup, writes the golden image and verifies it, then puts the probe's serial number
// back.
bool Station::Eeprom(const TStep& s, Context& c, TStepResult& r) {
  const uint32_t sn = c.probe.SerialNo();
  const TEprImage& golden = *s.image;
  const std::string type(c.sys.ProbeName, strnlen(c.sys.ProbeName, 16));
  r.limit = s.file + ", " + std::to_string(golden.Length) + " bytes of module type " + golden.ModuleType;
  auto present = std::make_unique<CEpromImage>();
  if (!production::ReadProbeImage(bus_, sn, *present)) {
    r.reason = "the EEPROM of probe " + std::to_string(sn) + " could not be read";
    return false;
  }
  // Both mismatches end the step before anything is saved or written.
  if (present->Length != golden.Length) {
    r.reason = "the image " + s.file + " holds " + std::to_string(golden.Length) + " bytes, the probe's EEPROM " +
               std::to_string(present->Length) + " bytes";
    return false;
  }
  if (golden.ModuleType != type) {
    r.reason = "the image " + s.file + " is of module type " + golden.ModuleType + ", the probe of module type " + type;
    return false;
  }
  // The probe's own image is kept before anything is written.
  const size_t slash = s.file.rfind('/');
  const std::string backup = production::ImageBackupPath(slash == std::string::npos ? "." : s.file.substr(0, slash), sn,
                                                         ui::CurrentHost().Now());
  present->Comment = "Saved before writing " + s.file;
  present->ModuleType = type;
  present->FWVersion = c.sys.FWVersion;
  std::error_code made;
  // A folder that cannot be made is not reported here; it shows up as Save failing, which stops
  // the step with nothing written.
  std::filesystem::create_directories(std::filesystem::path(backup).parent_path(), made);
  CBnrEPRImageFile file;
  if (!file.Save(backup, *present)) {
    r.reason = "the probe's present image could not be saved to " + backup + "; nothing written";
    return false;
  }
  // With the backup saved, the same object takes the golden image for the write.
  present->CopyImage(golden);
  const kit::TVerifiedWrite written = production::WriteProbeImage(bus_, sn, *present);
  if (!written.Stored()) {
    r.reason = (written.outcome == kit::TVerifiedWrite::Outcome::Differs ? "the image read back differs: " +
                                                                              written.Difference()
                                                                        : std::string("writing the image failed")) +
               "; the probe's old image is in " + backup;
    return false;
  }
  // The probe keeps its own number whatever the image carried.
  CSNModuleWrite keep(bus_, sn);
  if (!keep.WriteSerialNo(sn)) {
    r.reason = "the image is written, the serial number " + std::to_string(sn) + " could not be restored";
    return false;
  }
  c.result->imageFile = s.file;
  r.value = std::to_string(golden.Length) + " bytes written and read back; old image " + backup;
  return true;
}

// Unlocks the service level, then writes every value in file order and verifies it. The first
// value not stored ends the step, giving the file, its line and the line's text. Values already
// written stay in the probe.
bool Station::Parameters(const TStep& s, Context& c, TStepResult& r) {
  r.value = std::to_string(s.writes.size()) + " values";
  r.limit = s.file;
  if (!c.probe.Unlock(true)) {
    r.reason = "probe " + std::to_string(c.probe.SerialNo()) + " refused the service unlock";
    return false;
  }
  for (size_t i = 0; i < s.writes.size(); ++i) {
    const TParamWrite& w = s.writes[i];
    // The cancel is polled before each write, so a cancel falls between two writes.
    if (!GoesOn(c, "value " + std::to_string(i + 1) + " of " + std::to_string(s.writes.size()))) {
      Aborted(c, r);
      return false;
    }
    const kit::TVerifiedWrite v = c.probe.WriteVerified(w.group, w.para, w.item, static_cast<uint16_t>(w.bytes.size()),
                                                        w.bytes.data());
    if (v.Stored()) continue;
    std::string why = v.outcome == kit::TVerifiedWrite::Outcome::WriteFailed      ? "the write failed"
                      : v.outcome == kit::TVerifiedWrite::Outcome::ReadBackFailed ? "its read-back failed"
                                                                                   : v.Difference();
    r.reason = s.file + ":" + std::to_string(w.line) + ": \"" + w.text + "\" not stored: " + why;
    return false;
  }
  return true;
}

// Scans the full TDR curve into the probe's result, showing chunk progress 1-based, then checks
// the reflect level and time against the step's optional bands.
bool Station::Tdr(const TStep& s, Context& c, TStepResult& r) {
  std::string error;
  bool scanned = false;
  {
    int shown = -1;
    buslink::ScopedScanObserver watch([this, &c, &shown](const buslink::ScanProgress& p) {
      std::string text;
      if (p.stage == buslink::ScanStage::TDRChunks && p.step != shown)
        text = "TDR chunk " + std::to_string((shown = p.step) + 1) + " of " + std::to_string(p.steps);
      return GoesOn(c, text);
    });
    scanned = production::ScanTdrCurve(c.probe, production::kFullTdrScan, c.result->curve, error);
  }
  // A cancel is reported before any scan error.
  if (Aborted(c, r)) return false;
  if (!scanned) {
    r.reason = error;
    return false;
  }
  const TTDRScanCurve& curve = c.result->curve;
  // The curve and its values are stored before the bands are checked, so a probe that fails here
  // still logs its level and time.
  c.result->hasCurve = true;
  c.result->reflectLevel = curve.ReflectLevel;
  c.result->reflectTime = curve.ReflectTime;
  r.value = "level " + std::to_string(curve.ReflectLevel) + ", time " + std::to_string(curve.ReflectTime) + " ps";
  r.limit = "level " + (s.reflectLevel ? s.reflectLevel->Text() : "any") + ", time " +
            (s.reflectTime ? s.reflectTime->Text() : "any");
  if (s.reflectLevel && !s.reflectLevel->Holds(curve.ReflectLevel)) {
    r.reason = "reflect level " + std::to_string(curve.ReflectLevel) + " outside " + s.reflectLevel->Text();
    return false;
  }
  if (s.reflectTime && !s.reflectTime->Holds(curve.ReflectTime)) {
    r.reason = "reflect time " + std::to_string(curve.ReflectTime) + " ps outside " + s.reflectTime->Text();
    return false;
  }
  return true;
}

// Puts the probe into event 4, then runs each listed test in recipe order: it writes the test
// request, reads the power voltage and keeps one entry per test. The first failure ends the step.
// Leave is reached only after every test has passed.
bool Station::SelfTests(const TStep& s, Context& c, TStepResult& r) {
  r.limit = "PASS, voltage " + (s.voltage ? s.voltage->Text() : "any");
  kit::EventScope event(c.probe, 4);
  if (!event.Entered()) {
    r.reason = "probe " + std::to_string(c.probe.SerialNo()) + " did not enter event 4 (self test)";
    return false;
  }
  for (size_t i = 0; i < s.tests.size(); ++i) {
    const int n = s.tests[i];
    if (!GoesOn(c, "self test " + std::to_string(i + 1) + " of " + std::to_string(s.tests.size()))) {
      Aborted(c, r);
      return false;
    }
    // The preset supplies the test's three parameters and its text.
    const auto& preset = buslink::kSelfTests[n];
    CSelfTest test;
    test.m_Request = {static_cast<uint8_t>(n), preset.para1, preset.para2, preset.para3};
    uint8_t rxStat = 0, addrBLStat = 0;
    const std::string which = "self test " + std::to_string(n) + " (" + preset.text + ")";
    // A probe status other than 0 fails the test even when the write itself returned success.
    if (!test.Write(bus_, c.probe.SerialNo(), rxStat, addrBLStat) || addrBLStat != 0) {
      r.value = "FAIL";
      r.reason = which + " FAIL: " + ProbeStatusText(c.probe, rxStat, addrBLStat);
      c.result->selfTests.push_back({n, preset.text, false, kNone, r.reason});
      return false;
    }
    float volts = 0;
    if (!CSelfTest::ReadPowerVoltage(bus_, c.probe.SerialNo(), volts)) {
      r.reason = which + ": the power voltage could not be read";
      // Here the test itself passed, but its voltage could not be read, so the entry is marked
      // passed with a NaN voltage.
      c.result->selfTests.push_back({n, preset.text, true, kNone, r.reason});
      return false;
    }
    c.result->selfTests.push_back({n, preset.text, true, volts, ""});
    // After several tests, the result keeps the last test's voltage.
    c.result->voltage = volts;
    r.value = "PASS, " + Format("%.2f", volts) + " V";
    if (s.voltage && !s.voltage->Holds(volts)) {
      r.reason = which + ": power voltage " + Format("%.2f", volts) + " V outside " + s.voltage->Text();
      c.result->selfTests.back().reason = r.reason;
      return false;
    }
  }
  if (!event.Leave()) {
    r.reason = "probe " + std::to_string(c.probe.SerialNo()) + " could not be returned to event 0";
    return false;
  }
  return true;
}

// With no prompt callback set, the station goes on without asking. A refusal counts as a cancel,
// and the probe's result is marked cancelled.
bool Station::AskMedium(const std::string& medium, Context& c, TStepResult& r) {
  const std::string text = "Put probe " + std::to_string(c.probe.SerialNo()) + " into " + medium + ", then press Enter";
  if (prompt_ && !prompt_(text, medium, c.probe.SerialNo())) {
    c.cancelled = true;
    r.reason = "aborted at step " + std::to_string(c.stepNumber) + " (" + medium + " not confirmed)";
    c.result->cancelled = true;
    return false;
  }
  return true;
}

// Builds one balancing point per medium from its reference tp, asks the operator for each medium
// in turn, measures t there, fits the line, checks b0 and b1 against their bands, then writes the
// coefficients into the probe and verifies them.
bool Station::Balance(const TStep& s, Context& c, TStepResult& r) {
  const uint32_t sn = c.probe.SerialNo();
  const auto band = [](const std::optional<TBand>& b) { return b ? b->Text() : std::string("any"); };
  r.limit = "b0 " + band(s.b0) + ", b1 " + band(s.b1);
  // The balancing of the basic balancing page: a point per medium with its
  // reference tp and the t the probe measures in it, fitted to a line.
  const TConfiguration config;
  CBalancingCore core(bus_, sn, config);
  std::vector<CBalancingCore::TPoint> points;
  // The points follow the recipe's media order; SetMeasured below numbers them from 1 in that
  // order.
  for (size_t i = 0; i < s.media.size(); ++i) points.push_back({s.refTp[i], 0.0, 1.0, s.media[i], s.refTp[i]});
  core.LoadPoints(points);
  std::string measured;
  for (size_t i = 0; i < s.media.size(); ++i) {
    if (!AskMedium(s.media[i], c, r)) return false;
    if (!GoesOn(c, "measuring in " + s.media[i])) {
      Aborted(c, r);
      return false;
    }
    TMeasureData data{};
    // Measures through a fresh accessor addressed at the probe's present number.
    if (!kit::ProbeAccess(bus_, sn).Run(&CNeloProtocol::GetMeasureData_NoErrShow, &data)) {
      r.reason = "the measurement in " + s.media[i] + " failed";
      return false;
    }
    core.SetMeasured(static_cast<int>(i) + 1, data.t);
    c.result->balancing.push_back({s.media[i], s.refTp[i], data.t});
    measured += (i ? ", t " : "t ") + Format("%.1f", data.t) + " in " + s.media[i];
  }
  // A failed fit reports every t measured, so the operator sees which medium gave an odd reading.
  if (!core.Calculate(1, 1)) {
    r.reason = "no line fits the points (" + measured + ")";
    return false;
  }
  // The first two calculated coefficients are the recipe's b0 and b1 of tp = b0 + b1 * t.
  const double b0 = core.m_Calculated[0], b1 = core.m_Calculated[1];
  r.value = "b0 " + Format("%.3f", b0) + ", b1 " + Format("%.5f", b1) + " (" + measured + ")";
  if (s.b0 && !s.b0->Holds(b0)) {
    r.reason = "b0 " + Format("%.3f", b0) + " outside " + s.b0->Text();
    return false;
  }
  if (s.b1 && !s.b1->Holds(b1)) {
    r.reason = "b1 " + Format("%.5f", b1) + " outside " + s.b1->Text();
    return false;
  }
  // Written and read back as "<In File> --> Probe" writes them.
  const TCoeffsSingle single = CCalculate().CoeffsToSingle(core.m_Calculated);
  if (!calib::WriteAndVerify(bus_, sn, calib::ProbeGroup::ProbeCali, 1, sizeof single, single.data())) {
    r.reason = "the coefficients could not be written into probe " + std::to_string(sn) + " and read back";
    return false;
  }
  // The result keeps the coefficients only once the probe has stored them.
  c.result->coefficients.assign(std::begin(core.m_Calculated), std::end(core.m_Calculated));
  return true;
}

// Optionally asks for a reference medium, then takes the given number of readings and checks each
// against all three optional bands. The first value out of its band ends the step. Averages are
// stored only when every reading passes: moisture readings of 0.1, 0.2 and 0.3 give 0.20.
bool Station::Measure(const TStep& s, Context& c, TStepResult& r) {
  const auto band = [](const std::optional<TBand>& b) { return b ? b->Text() : std::string("any"); };
  r.limit = "moisture " + band(s.moisture) + ", temperature " + band(s.temperature) + ", EC " + band(s.ec) + " over " +
            std::to_string(s.readings);
  if (!s.medium.empty()) {
    r.limit += ", in " + s.medium;
    if (!AskMedium(s.medium, c, r)) return false;
  }
  double sums[3] = {0, 0, 0};
  for (int i = 1; i <= s.readings; ++i) {
    if (!GoesOn(c, "reading " + std::to_string(i) + " of " + std::to_string(s.readings))) {
      Aborted(c, r);
      return false;
    }
    TMeasurePara m{};
    if (!c.probe.Run(&CNeloProtocol::GetAllMeasData_NoErrShow, &m)) {
      r.reason = "reading " + std::to_string(i) + " of " + std::to_string(s.readings) + " failed";
      return false;
    }
    // Every reading is kept in the result before it is checked, including the one that fails.
    c.result->readings.push_back({c.stepNumber, i, m.Moist, m.CompMatTemp, m.EC});
    // A table in the order of sums, so that index k adds up and checks the same quantity; each
    // entry holds a reference to the step's band.
    const struct {
      const char* what;
      double value;
      const std::optional<TBand>& band;
    } checks[] = {{"moisture", m.Moist, s.moisture}, {"temperature", m.CompMatTemp, s.temperature}, {"EC", m.EC, s.ec}};
    for (int k = 0; k < 3; ++k) {
      sums[k] += checks[k].value;
      if (checks[k].band && !checks[k].band->Holds(checks[k].value)) {
        // On a failure the value shown is only the one that was out of its band.
        r.value = Format("%.2f", checks[k].value);
        r.reason = std::string(checks[k].what) + " " + Format("%.2f", checks[k].value) + " of reading " +
                   std::to_string(i) + " outside " + checks[k].band->Text();
        return false;
      }
    }
  }
  c.result->moisture = sums[0] / s.readings;
  c.result->temperature = sums[1] / s.readings;
  c.result->ec = sums[2] / s.readings;
  r.value = "moisture " + Format("%.2f", c.result->moisture) + ", temperature " + Format("%.2f", c.result->temperature) +
            ", EC " + Format("%.3f", c.result->ec);
  return true;
}

// Writes the probe's verdict. A probe that never carried its issued number is skipped. A probe
// already recorded only gets its verdict set; any other gets the full record. A refusal is added
// to the reason. Any other failure moves the record to the outbox, with its pass flag, and marks
// the result pending.
void Station::Account(Context& c) {
  TProbeResult& res = *c.result;
  if (!c.carries) return;
  using EWrite = ISNDatabase::EWrite;
  const std::string sn = "serial number " + std::to_string(res.serialNo);
  // A failed probe's record names the failure in its user column, a
  // cancelled one's says it was aborted; a passed one's is empty (the record
  // step's "unfinished" goes).
  TSNRecord record = MakeRecord(c);
  // A probe the operator cancelled is recorded as aborted, not as failed.
  record.User = res.passed ? ""
                           : (res.cancelled ? "aborted at step " : "FAIL at step ") + std::to_string(res.failedStep) +
                                 " " + res.failedName;
  // RecordIssued covers a probe that took its number but whose record step failed or was never
  // reached.
  const EWrite w = c.recorded ? db_.SetVerdict(res.serialNo, record.User, by_) : db_.RecordIssued(record, by_);
  if (w == EWrite::Done) {
    res.recorded = true;
    return;
  }
  if (w == EWrite::Refused) {
    res.reason += c.recorded ? "; the verdict of " + sn + " is refused by " + db_.Where() + ": " + db_.Error()
                             : "; " + sn + " left noted: " + db_.Error();
    return;
  }
  // The database cannot take it now: the outbox keeps it until it can.
  const std::string why = db_.Error();
  std::string error;
  // Without an outbox path, the result ends up in neither place; the reason below says so.
  if (outbox_.empty()) error = "the station has no outbox";
  else if (StationOutbox(outbox_).Append({record, by_, res.passed}, error)) {
    res.pending = true;
    res.reason += "; result pending in outbox " + outbox_ + ": " + why;
    return;
  }
  res.reason += "; the result of " + sn + " is in neither " + db_.Where() + " (" + why + ") nor the outbox (" +
                error + ")";
}

// Sends the step to its handler. A kind not listed fails the step.
bool Station::RunStep(const TStep& s, Context& c, TStepResult& r) {
  switch (s.kind) {
    case StepKind::Find: return Find(s, c, r);
    case StepKind::SerialNumber: return Serial(c, r);
    case StepKind::Record: return Record(c, r);
    case StepKind::EepromImage: return Eeprom(s, c, r);
    case StepKind::Parameters: return Parameters(s, c, r);
    case StepKind::BasicBalancing: return Balance(s, c, r);
    case StepKind::TdrScan: return Tdr(s, c, r);
    case StepKind::SelfTest: return SelfTests(s, c, r);
    case StepKind::Measure: return Measure(s, c, r);
    case StepKind::EventZero: return EventZero(s, c, r);
  }
  return false;
}

// Returns the probe to event 0. When the step names a working rate that differs from the
// station's, it writes that rate in hundreds of baud, switches the port, reads the rate and event
// back, and restores the port. For example, baud 19200 gives rate 192, which differs from a
// station at 96.
bool Station::EventZero(const TStep& s, Context& c, TStepResult& r) {
  const uint32_t sn = c.probe.SerialNo();
  r.limit = s.baud ? "event 0, " + std::to_string(s.baud) + " baud" : "event 0";
  if (!c.probe.ReturnToEventZero()) {
    r.reason = "probe " + std::to_string(sn) + " could not be returned to event 0";
    return false;
  }
  r.value = "event 0";
  const uint16_t station = bus_.m_Baudrate;
  // The rate is kept in hundreds of baud, so the part of a baud below 100 is dropped before it is
  // compared or written.
  const uint16_t rate = static_cast<uint16_t>(s.baud / 100);
  if (!s.baud || rate == station) return true;
  // The probe answers at its new rate as soon as it has taken it: the rate is
  // read back at that rate, and the port goes back to the station's for the
  // next probe.
  if (!c.probe.Unlock(true)) {
    r.reason = "probe " + std::to_string(sn) + " refused the service unlock";
    return false;
  }
  // The write's own answer is not checked, because the probe answers at the new rate; the
  // read-back below decides.
  c.probe.Write(buslink::kGroupSysPara, 4, 0, sizeof rate, &rate, kit::Show::Nothing);
  bus_.m_SerialPort.SetBaudRate(rate * 100u);
  uint16_t back = 0;
  uint8_t event = 0xFF;
  const bool read = c.probe.Read(buslink::kGroupSysPara, 4, 0, sizeof back, &back, kit::Show::Nothing) != 0 &&
                    c.probe.Read(buslink::kGroupActionPara, 3, 0, 1, &event, kit::Show::Nothing) != 0;
  // The port goes back to the station's rate whether or not the read-back worked, so the next
  // probe is found at that rate.
  bus_.m_SerialPort.SetBaudRate(station * 100u);
  if (!read) {
    r.reason = "probe " + std::to_string(sn) + " does not answer at " + std::to_string(s.baud) + " baud";
    return false;
  }
  // Only the low seven bits of the event byte are taken as the event number, and they must be 0.
  r.value = "event " + std::to_string(event & 0x7F) + ", " + std::to_string(back * 100u) + " baud";
  if (back != rate || (event & 0x7F) != 0) {
    r.reason = "probe " + std::to_string(sn) + " reads back " + r.value;
    return false;
  }
  return true;
}

// Runs one probe through the recipe. The observer is called before each step with no result and
// after it with the result. The first step that fails ends the run, and failedStep stays 0 only
// when every step passed. Then come the verdict, the release of the database's hold, and the end
// time.
TProbeResult Station::RunProbe(int number) {
  TProbeResult res;
  res.number = number;
  res.label = label_;
  res.when = ui::CurrentHost().Now();
  // Values the run never reaches stay NaN and log as empty fields.
  res.reflectLevel = res.reflectTime = res.voltage = res.moisture = res.temperature = res.ec = kNone;
  Context c(bus_);
  c.result = &res;
  bool found = false;
  for (size_t i = 0; i < recipe_.steps.size(); ++i) {
    const TStep& s = recipe_.steps[i];
    TStepResult r;
    r.name = s.name;
    c.stepNumber = static_cast<int>(i) + 1;
    if (observer_) observer_(i, nullptr);
    // The number written is recorded whatever the operator does meanwhile.
    res.stepKinds.push_back(s.name);
    // A cancel pending before a step fails that step without running it.
    if (s.kind != StepKind::Record && !GoesOn(c, {})) {
      Aborted(c, r);
    } else {
      r.passed = RunStep(s, c, r);
      // Records whether a probe was addressed, so only then is a failed one sent back to event 0.
      found = found || (s.kind == StepKind::Find && r.passed);
    }
    res.steps.push_back(r);
    if (observer_) observer_(i, &res.steps.back());
    if (!r.passed) {
      res.failedStep = static_cast<int>(i) + 1;
      res.failedName = s.name;
      res.reason = r.reason;
      break;
    }
  }
  res.passed = res.failedStep == 0;
  // A run counts as cancelled only when it failed and the operator's cancel was registered.
  res.cancelled = !res.passed && c.cancelled;
  // A probe that failed on the way is left measuring normally.
  if (!res.passed && found) c.probe.ReturnToEventZero();
  Account(c);
  // Nothing of the database stays held (the folder's permit of a number that
  // no probe took).
  db_.EndIssue();
  res.ended = ui::CurrentHost().Now();
  return res;
}

namespace {

// Quotes a CSV field only when it holds the separator, a quote or a newline, doubling each inner
// quote. For example, with ';' the text a;b becomes "a;b", and say "x" becomes "say ""x""".
std::string Field(const std::string& text, char separator) {
  if (text.find_first_of(std::string(1, separator) + "\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

// Gives an empty field for NaN. The German form swaps the decimal point for a comma: 12.50 becomes
// 12,50.
std::string Number(double v, const char* pattern, bool german) {
  if (std::isnan(v)) return "";
  std::string text = Format(pattern, v);
  if (german) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

}  // namespace

// One log line of 16 fields. The German form uses ';' as separator because the comma is its
// decimal mark, puts the day first in the date and writes decimal commas. The serial number and
// failed step are left empty when 0.
std::string StationLog::Line(const TProbeResult& r, const std::string& station, const std::string& recipe,
                             bool german) {
  const char sep = german ? ';' : ',';
  const std::vector<std::string> fields = {
      std::to_string(r.number),
      TimeText(r.when, german ? "%d.%m.%Y %H:%M:%S" : "%Y-%m-%d %H:%M:%S"),
      Field(station, sep),
      Field(recipe, sep),
      r.serialNo ? std::to_string(r.serialNo) : "",
      Field(r.label, sep),
      r.passed ? "PASS" : "FAIL",
      r.failedStep ? std::to_string(r.failedStep) : "",
      Field(r.failedName, sep),
      Field(r.reason, sep),
      Number(r.reflectLevel, "%.0f", german),
      Number(r.reflectTime, "%.0f", german),
      Number(r.voltage, "%.2f", german),
      Number(r.moisture, "%.2f", german),
      Number(r.temperature, "%.2f", german),
      Number(r.ec, "%.3f", german)};
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? std::string(1, sep) : std::string()) + fields[i];
  return line;
}

bool StationLog::Append(const TProbeResult& r, const std::string& station, const std::string& recipe,
                        std::string& error) {
  // English first, then German; the first failure stops, so the German line is not written when
  // the English one was not.
  for (const bool german : {false, true}) {
    const std::string path = german ? GermanPath() : EnglishPath();
    struct stat st {};
    // The header is written when the file is missing or empty. Lines end with CR LF.
    const bool fresh = ::stat(path.c_str(), &st) != 0 || st.st_size == 0;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (fresh) out << (german ? kGermanHeader : kEnglishHeader) << "\r\n";
    out << Line(r, station, recipe, german) << "\r\n";
    out.flush();
    if (!out) {
      error = "cannot write the station log " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Makes the outbox default to the log's, then loads the database. An unreadable database is
// reported with its first non-empty error, checked records first, then types, then notes. Numbers
// noted for a probe but never recorded are listed. Pending outbox results and kept probe histories
// are then delivered or counted.
void StartStation(Station& station, ISNDatabase& db, StationLog& log) {
  if (station.Outbox().empty()) station.SetOutbox(log.OutboxPath());
  const TSNContent c = db.Load();
  if (!c.Readable())
    station.Say("the serial number database " + db.Where() + " cannot be read: " +
                (!c.recordsError.empty() ? c.recordsError : !c.typesError.empty() ? c.typesError : c.notesError));
  for (uint32_t n : c.noted)
    if (!c.records.Holds(n)) station.Say("serial number " + std::to_string(n) + " was noted for a probe but not recorded");
  std::string error;
  StationOutbox outbox(station.Outbox());
  // A store that could not be read just now (a server out of reach, after a
  // wait as long as its time-out) is not waited for a second time: the
  // results are counted and go before the first probe.
  const int pending = outbox.Deliver(db, [&](const std::string& line) { station.Say(line); }, error, c.Readable());
  if (pending < 0) station.Say(error);
  if (pending > 0)
    station.Say(std::to_string(pending) + (pending == 1 ? " result waits" : " results wait") + " in the outbox " +
                outbox.Path() + (error.empty() ? std::string() : ": " + error));
  // Probe histories the history store could not take, kept beside the log
  // (not when that store is the server just found out of reach).
  if (!c.Readable() && station.History() && station.History()->Where() == db.Where()) return;
  const int runs = DeliverHistory(station, log.EnglishPath(), [&](const std::string& line) { station.Say(line); }, error);
  if (runs < 0) station.Say(error);
  if (runs > 0)
    station.Say(std::to_string(runs) + (runs == 1 ? " probe history waits" : " probe histories wait") +
                " beside the station log for " + station.History()->Where() +
                (error.empty() ? std::string() : ": " + error));
}

// Writes 13 tab-separated, escaped fields: the serial number, PASS or FAIL, the issuer's station,
// host and pid, then the remaining record fields. Parse reads the same order back.
std::string StationOutbox::Line(const TEntry& e) {
  const TSNRecord& r = e.record;
  const std::string fields[] = {std::to_string(r.SerialNo), e.passed ? "PASS" : "FAIL", e.by.station, e.by.host,
                                std::to_string(e.by.pid), std::to_string(r.ModuleCode), r.ModuleType, r.HWVersion,
                                r.FWVersion, r.Date, r.Time, r.Tester, r.User};
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + EscapeTabField(f);
  return line;
}

// Splits the line on tabs and unescapes each field. It needs exactly 13 fields, PASS or FAIL, and
// plain decimal numbers within range: serial number up to 4294967295, pid up to 2147483647, module
// code up to 255. Leading zeros are taken, so "0012" reads as 12.
bool StationOutbox::Parse(const std::string& line, TEntry& e) {
  std::vector<std::string> f;
  for (size_t at = 0;;) {
    const size_t tab = line.find('\t', at);
    std::string text;
    if (!UnescapeTabField(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at), text)) return false;
    f.push_back(std::move(text));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  const auto number = [](const std::string& text, unsigned long long max, unsigned long long& v) {
    // At most 19 digits keeps stoull below 2^64, whose largest value has 20 digits; an empty field
    // or a sign is refused.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    v = std::stoull(text);
    return v <= max;
  };
  unsigned long long sn = 0, pid = 0, code = 0;
  if (f.size() != 13 || (f[1] != "PASS" && f[1] != "FAIL") || !number(f[0], 0xFFFFFFFFull, sn) ||
      !number(f[4], 0x7FFFFFFFull, pid) || !number(f[5], 255, code))
    return false;
  e.passed = f[1] == "PASS";
  e.by = {f[2], f[3], static_cast<long>(pid)};
  e.record = {static_cast<uint32_t>(sn), static_cast<uint8_t>(code), f[6], f[7], f[8], f[9], f[10], f[11], f[12]};
  return true;
}

namespace {

// The lock of an outbox ("PATH.lock"), so that a station that appends and
// one that delivers never work on it at once.
class OutboxLock {
 public:
  // Opens or creates PATH.lock and holds an exclusive flock on it, retrying after a signal. The
  // lock lasts while the object lives, because closing the descriptor releases it.
  explicit OutboxLock(const std::string& path) : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~OutboxLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutboxLock(const OutboxLock&) = delete;
  OutboxLock& operator=(const OutboxLock&) = delete;
  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Writes until the whole text is out, going on after short writes and signals. Any other error
// returns false with errno set.
bool WriteWhole(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Syncs the folder so that a file created or removed in it survives a power loss; failures here
// are not reported.
void SyncFolderOf(const std::string& path) {
  const int dir = ::open(files::AtomicSave::FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

// Appends one entry under the outbox lock with O_APPEND and syncs it to disk. The folder is synced
// too when the file was new, so the file's entry survives as well.
bool StationOutbox::Append(const TEntry& e, std::string& error) const {
  OutboxLock lock(path_);
  if (!lock.Locked()) {
    error = "cannot lock the outbox " + path_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool fresh = ::stat(path_.c_str(), &st) != 0;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write the outbox " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // A line that a killed station left without its end is ended first, so
  // that it stays one refused line and the new one stands on its own.
  std::string text = Line(e) + "\n";
  if (!fresh && st.st_size > 0) {
    char last = '\n';
    const int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in >= 0) {
      // An unreadable last byte is treated as an ended line.
      if (::pread(in, &last, 1, st.st_size - 1) != 1) last = '\n';
      ::close(in);
    }
    if (last != '\n') text = "\n" + text;
  }
  const bool ok = WriteWhole(fd, text) && ::fsync(fd) == 0;
  // errno is saved before close can change it.
  const int saved = errno;
  ::close(fd);
  if (!ok) {
    error = "cannot write the outbox " + path_ + ": " + std::strerror(saved);
    return false;
  }
  if (fresh) SyncFolderOf(path_);
  return true;
}

// Replays outbox lines into the database under the lock and returns how many lines remain, 0 when
// there is no file, or -1 when the file cannot be read. Lines that cannot be parsed and lines the
// database refuses are kept, and each is told once. The first write that fails stops any further
// tries for the rest of the file.
int StationOutbox::Deliver(ISNDatabase& db, const std::function<void(const std::string&)>& tell, std::string& error,
                           bool reachable) {
  error.clear();
  struct stat st {};
  // No file means no pending results, and no lock file is made.
  if (::stat(path_.c_str(), &st) != 0) return 0;  // nothing pending
  OutboxLock lock(path_);
  std::ifstream in(path_, std::ios::binary);
  if (!lock.Locked() || !in) {
    error = "cannot read the outbox " + path_ + ": " + std::strerror(errno);
    return -1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  in.close();
  std::vector<std::string> kept;
  if (!reachable) error = "not tried: " + db.Where() + " could not be read";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    TEntry e;
    // told_ lasts as long as this object, so RunStation's delivery before each probe tells a kept
    // line only the first time.
    const bool once = std::find(told_.begin(), told_.end(), line) == told_.end();
    if (!StationOutbox::Parse(line, e)) {
      if (once && tell) tell(path_ + ": line " + std::to_string(i + 1) + " is no outbox line; it is kept there");
      if (once) told_.push_back(line);
      kept.push_back(line);
      continue;
    }
    const std::string sn = "result of serial number " + std::to_string(e.record.SerialNo);
    const ISNDatabase::EWrite w = reachable ? db.RecordIssued(e.record, e.by) : ISNDatabase::EWrite::Failed;
    if (w == ISNDatabase::EWrite::Done) {
      if (tell) tell(sn + " delivered to " + db.Where());
      continue;
    }
    if (w == ISNDatabase::EWrite::Refused) {
      if (once && tell) tell(sn + " refused by " + db.Where() + ": " + db.Error() + "; it is kept in " + path_);
      if (once) told_.push_back(line);
    } else if (reachable) {
      // After one failed write the remaining lines are kept without being tried, so an outage
      // costs only one wait.
      reachable = false;
      error = db.Error();
    }
    kept.push_back(line);
  }
  // When nothing was delivered, the file is left untouched.
  if (kept.size() == lines.size()) return static_cast<int>(kept.size());
  // What was delivered leaves the file: the rest replaces it whole, or the
  // file goes.
  if (kept.empty()) {
    if (::unlink(path_.c_str()) == 0) SyncFolderOf(path_);
    return 0;
  }
  std::string text;
  for (const std::string& line : kept) text += line + "\n";
  files::AtomicSave save;
  // The rest is written to a temporary file that replaces the outbox whole, so a crash leaves
  // either the old list or the new one.
  if (!save.Begin(path_) || !WriteWhole(save.Fd(), text) || !save.Commit())
    error = "cannot rewrite the outbox " + path_ + ": " + std::strerror(errno ? errno : EIO);
  return static_cast<int>(kept.size());
}

// Numbers the probes from first. Before each probe it polls stop and delivers the outbox, ignoring
// how many lines remain. After each probe it writes the log, keeps the history and writes the
// report. A log or report error ends the run after that probe, with the probe still counted and
// passed to each.
TRunSummary RunStation(Station& station, ISNDatabase& db, int count, StationLog& log,
                       const std::function<void(const TProbeResult&)>& each, int first,
                       const std::function<bool()>& stop) {
  TRunSummary sum;
  if (station.Outbox().empty()) station.SetOutbox(log.OutboxPath());
  StationOutbox outbox(station.Outbox());
  for (int i = first; i < first + count; ++i) {
    if (stop && stop()) break;
    // Results an outage kept back go first, once the database takes them.
    std::string pendingWhy;
    (void)outbox.Deliver(db, [&](const std::string& line) { station.Say(line); }, pendingWhy);
    TProbeResult r = station.RunProbe(i);
    (r.passed ? sum.passed : sum.failed)++;
    std::string error;
    if (!log.Append(r, station.Name(), station.Recipe().path, error)) sum.error = error;
    if (station.History()) {
      // A result the server could not take just now: its history, on the
      // same server, is not waited for a second time.
      const bool away = r.pending && station.History()->Where() == db.Where();
      // Runs kept beside the log go to the store once it has taken this one.
      std::string why;
      // Histories kept earlier are delivered only after the store has taken this run's history.
      if (KeepHistory(station, r, log.EnglishPath(), sum.warnings, away ? db.Error() : std::string()))
        (void)DeliverHistory(station, log.EnglishPath(), [&](const std::string& line) { station.Say(line); }, why);
    }
    std::string report;
    if (!station.ReportFolder().empty() &&
        !WriteProbeReport(station.ReportFolder(), r, station.Recipe().path, station.Name(), report, error))
      sum.error = error;
    if (each) each(r);
    sum.probes.push_back(std::move(r));
    if (!sum.error.empty()) break;
  }
  return sum;
}

// Loads the recipe, opens the port and runs the given number of probes, printing one line per
// probe to out and messages to err. It returns 2 for a refused recipe or count, 3 for a port that
// will not open, 0 when every probe passed with no error, and 1 otherwise.
int RunStationOnPort(const TStationRun& run, ISNDatabase& db, std::ostream& out, std::ostream& err) {
  TRecipe recipe;
  std::string error;
  if (!LoadRecipe(run.recipe, recipe, error)) {
    err << "station: recipe refused: " << error << "\n";
    return 2;
  }
  if (run.count < 1) {
    err << "station: the count must be at least 1\n";
    return 2;
  }
  CQRBBus bus;
  if (!bus.m_SerialPort.OpenSerialPort(run.port.c_str())) {
    err << "station: cannot open port '" << run.port << "': " << bus.m_SerialPort.LastOpenError().text << "\n";
    return 3;
  }
  Station station(bus, db, recipe, run.station);
  if (run.prompt) station.SetPrompt(run.prompt);
  station.SetHistory(run.history);
  station.SetReportFolder(run.reports);
  station.SetTell([&err](const std::string& line) { err << "station: " << line << "\n" << std::flush; });
  // A folder's permit held by another program is waited for, and its holder
  // told once each time the station starts waiting.
  auto lastLook = std::chrono::steady_clock::time_point{};
  // A negative permitWait means the database's default wait.
  db.SetPermitWait(run.permitWait < 0 ? ISNDatabase::kDefaultPermitWait : run.permitWait,
                   [&](const TPermitHolder& h) {
                     const auto now = std::chrono::steady_clock::now();
                     // lastLook moves on every call, so a message appears only after a gap of more
                     // than a second: a holder reported every half second is told once, at the
                     // start of that wait.
                     if (now - lastLook > std::chrono::seconds(1))
                       err << "station: waiting for the serial number database " << db.Where() << ": its permit is held by "
                           << (h.Empty() ? std::string("a program that is not named") : h.Describe() + " " + h.Since(std::time(nullptr)))
                           << "\n" << std::flush;
                     lastLook = now;
                     return true;
                   });
  StationLog log(run.log);
  StartStation(station, db, log);
  const TRunSummary sum = RunStation(
      station, db, run.count, log,
      [&](const TProbeResult& r) {
        out << "probe " << r.number << " serial " << r.serialNo << (r.passed ? " PASS" : " FAIL");
        if (!r.passed) out << " step " << r.failedStep << " " << r.failedName << ": " << r.reason;
        out << "\n";
        out.flush();
      },
      1, run.inputEnded);
  db.SetPermitWait(ISNDatabase::kDefaultPermitWait, {});  // the hook above ends with this function
  for (const std::string& w : sum.warnings) err << "station: " << w << "\n";
  if (!sum.error.empty()) err << "station: " << sum.error << "\n";
  // Fewer probes without an error means the stop callback ended the run early.
  if (sum.error.empty() && static_cast<int>(sum.probes.size()) < run.count)
    err << "station: the input has ended: no probe after probe " << sum.probes.size() << "\n";
  out << sum.passed << " passed, " << sum.failed << " failed; log " << log.EnglishPath() << "\n";
  // A run cut short by the input ending returns 1 even when every probe tested passed.
  return sum.error.empty() && sum.failed == 0 && sum.passed == run.count ? 0 : 1;
}

}  // namespace station
