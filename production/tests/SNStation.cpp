// kavra_sn_test_station: one production station for the multi-process tests of
// the serial number database. It has its own simulated bench of new probes
// and issues serial numbers into a shared serial number database (a folder,
// or a PostgreSQL server) through the probe list and dialog 160 as a technician does: "Add Serial Number", "Add a
// Serial Number", "Next Module", rescan, and again. A station that finds the
// database held by another waits a moment and scans again.
//
//   kavra_sn_test_station FOLDER|CONNINFO COUNT SEED [WRITE_MS]
//
// CONNINFO: a libpq connection string ("host=... dbname=..." or a URI).
// WRITE_MS: after a number is noted, the station prints "noted N" and waits
// this long before it writes the number into the probe (as a slow line
// would), so that the time between noting and recording is long enough to
// be hit.
// Prints each number it issued on a line of standard output as soon as the
// database holding it is saved ("issued N"), each number reported to it as
// noted by a station that did not record it ("reported N"), and every message
// box that is not one of the expected refusals on standard error ("box: TEXT").
// A probe whose number was written but could not be recorded is set aside
// and replaced by one more new probe, so that COUNT numbers are still issued.
// Exit 0 when COUNT numbers were issued, 1 otherwise.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "production/Operations.h"
#include "production/SerialNum.h"
#include "kit/testing/SimProbeBus.h"
#include "pgsql/PgSNDatabase.h"

namespace {

// Runs every modal dialog by the script of its resource number, kept for
// every opening.
class StationHost : public ui::testing::ScriptedHost {
 public:
  std::map<int, std::function<void(ui::Dialog&)>> scripts;
  int RunModal(ui::Dialog& dialog) override {
    dialog.OpenWindow(nullptr);
    if (!dialog.Ended()) {
      auto it = scripts.find(dialog.ResourceId());
      if (it != scripts.end()) it->second(dialog);
      if (!dialog.Ended()) dialog.EndDialog(ui::IDCANCEL);
    }
    const int result = dialog.Result();
    dialog.CloseWindow();
    return result;
  }
  int MessageBox(const ui::MessageBoxRequest& r) override {
    const std::string& t = r.text;
    const bool expected = t.rfind("The serial file doesn't permit to be read!", 0) == 0 ||
                          t.rfind("#1507,", 0) == 0 || t.rfind("#4001,Can not open the binary file!", 0) == 0 ||
                          (t.rfind("The serial number folder ", 0) == 0 &&
                           t.ends_with(ISNDatabase::FirstUseText("").substr(std::string("The serial number folder ").size()))) ||
                          t.rfind("#1512,", 0) == 0 || t.rfind("#1518,", 0) == 0;
    if (!expected) std::fprintf(stderr, "box: %s\n", t.c_str());
    if (t.rfind("#1512,Serial number ", 0) == 0) {
      // "#1512,Serial number 1000, 1001 was written ..."
      std::string numbers = t.substr(20, t.find(" was written") - 20);
      for (size_t at = 0; at < numbers.size();) {
        size_t end = numbers.find(", ", at);
        if (end == std::string::npos) end = numbers.size();
        std::printf("reported %s\n", numbers.substr(at, end - at).c_str());
        at = end + 2;
      }
    }
    return ui::testing::ScriptedHost::MessageBox(r);
  }
};

// The database as it is, with a pause after each number noted.
class SlowWrite : public ISNDatabase {
 public:
  SlowWrite(std::unique_ptr<ISNDatabase> db, int ms) : db_(std::move(db)), ms_(ms) {}
  std::string Where() const override { return db_->Where(); }
  ETake Take() override { return db_->Take(); }
  bool Held() const override { return db_->Held(); }
  bool Release() override { return db_->Release(); }
  const TPermitHolder& Holder() const override { return db_->Holder(); }
  const std::string& Error() const override { return db_->Error(); }
  bool Inspect(TSNPermitState& state) override { return db_->Inspect(state); }
  EFree Free(TPermitHolder& holder) override { return db_->Free(holder); }
  TSNContent Load() override { return db_->Load(); }
  bool Note(uint32_t serialNo) override {
    if (!db_->Note(serialNo)) return false;
    std::printf("noted %u\n", static_cast<unsigned>(serialNo));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
    return true;
  }
  bool Save(const CSNData& records, CModuleTyp& types) override { return db_->Save(records, types); }
  bool Record(uint32_t serialNo, const CSNData& records, CModuleTyp& types) override {
    return db_->Record(serialNo, records, types);
  }
  bool SaveModuleTypes(const CModuleTyp& types) override { return db_->SaveModuleTypes(types); }
  EWrite Issue(uint32_t fromList, const TSNIssuer& by, uint32_t& serialNo) override {
    return db_->Issue(fromList, by, serialNo);
  }
  EWrite RecordIssued(const TSNRecord& record, const TSNIssuer& by) override { return db_->RecordIssued(record, by); }
  EWrite SetVerdict(uint32_t serialNo, const std::string& verdict, const TSNIssuer& by) override {
    return db_->SetVerdict(serialNo, verdict, by);
  }
  void EndIssue() override { db_->EndIssue(); }

 private:
  std::unique_ptr<ISNDatabase> db_;
  int ms_;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: kavra_sn_test_station FOLDER|CONNINFO COUNT SEED [WRITE_MS]\n");
    return 2;
  }
  const std::string where = argv[1];
  const bool server = where.find('=') != std::string::npos || where.find("://") != std::string::npos;
  const int count = std::atoi(argv[2]);
  std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  kit::testing::SimProbeBus t(std::vector<uint32_t>{});
  const int writeMs = argc == 5 ? std::atoi(argv[4]) : 0;
  StationHost host;
  std::vector<sim::ProbeSetup> bench;
  std::string error;
  if (!sim::ParseNewProbes(std::to_string(count) + ":3:PICO64", bench, error)) return 2;
  t.simBus->QueueNewProbes(bench);
  std::vector<sim::ProbeSetup> spare;
  if (!sim::ParseNewProbes("1:3:PICO64", spare, error)) return 2;
  TConfiguration config;
  config.SerialNumberFolder = server ? std::string() : where;
  kit::ClearOperations();
  production::RegisterSerialNumberOperation();
  production::SetSNDatabaseOpener([&](const TConfiguration&) -> std::unique_ptr<ISNDatabase> {
    auto db = server ? pgsql::OpenPgSNDatabase(where, 20) : OpenFolderSNDatabase(where);
    if (writeMs <= 0) return db;
    return std::make_unique<SlowWrite>(std::move(db), writeMs);
  });

  int issued = 0;
  host.scripts[CSerialNum::IDD] = [&](ui::Dialog& d) {
    auto& dlg = static_cast<CSerialNum&>(d);
    if (!dlg.Writable()) {  // another station got in first
      d.PressEscape();
      return;
    }
    const std::string number = d.GetDlgItemText(CSerialNum::IDC_SERIAL_NO);
    d.SetText(CSerialNum::IDC_TESTER, "station " + std::to_string(::getpid()));
    d.Click(CSerialNum::IDC_ADD);
    if (dlg.Unsaved() || std::to_string(dlg.LastWritten()) != number) {
      std::fprintf(stderr, "number %s was not issued (last written %u)\n", number.c_str(), dlg.LastWritten());
      // A probe that took its number when the database could not record it
      // (the server went away) is set aside as a technician would: it leaves
      // the bench at the next scan, its number is reported to the next
      // station as noted, and one more new probe comes in its place.
      if (std::to_string(dlg.LastWritten()) == number) t.simBus->QueueNewProbes(spare);
      return;  // Close
    }
    std::printf("issued %s\n", number.c_str());
    ++issued;
    d.PressEnter();  // "Next Module"
  };
  CModulelistDialog list(t.bus, config);
  host.scripts[CModulelistDialog::IDD] = [&](ui::Dialog& d) {
    if (!list.m_bNextModule) d.Command(CModulelistDialog::ID_ADD_SERIAL_NUMBER);
    if (!d.Ended()) d.PressEnter();  // refused: scan again
  };
  // A station refused by the server waits a little longer: each try is a new connection.
  std::uniform_int_distribution<int> pause(server ? 5 : 0, server ? 25 : 3);
  for (int round = 0; issued < count && round < 100 * count + 1000; ++round) {
    uint16_t found = 0;
    if (!t.bus.m_Protocol.ScanModul(&t.bus.m_SerialPort, 96, 0, 99999, &found, t.bus.m_SysPara)) {
      std::fprintf(stderr, "scan failed\n");
      return 1;
    }
    t.bus.m_ProbeCount = found;
    t.bus.m_SelectedIndex = 0;
    list.m_SelectedRow = 0;
    list.DoModal();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
  }
  kit::ClearOperations();
  return issued == count ? 0 : 1;
}
