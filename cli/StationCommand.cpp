#include "cli/StationCommand.h"

#include <unistd.h>

#include <cstring>
#include <fstream>

#include "cli/Kavractl.h"
#include "files/FileProblem.h"
#include "pgsql/PgSNDatabase.h"
#include "production/SNDatabase.h"
#include "sim/SimLine.h"
#include "station/Station.h"

namespace kavractl {

namespace {

int Usage(std::ostream& err, const std::string& why) {
  err << "kavractl: " << why << " (see kavractl --help)\n";
  return kUsage;
}

}  // namespace

int StationCommand(const std::vector<std::string>& a, const TStationOptions& o, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  if (a.size() != 2 || a[0] != "run") return Usage(err, "station takes run RECIPE");
  if (o.snDb.empty()) return Usage(err, "station run needs --sn-db URI (folder:PATH or a PostgreSQL connection)");
  station::TStationRun run;
  run.recipe = a[1];
  run.port = o.port;
  char* end = nullptr;
  const long count = o.count.empty() ? 1 : std::strtol(o.count.c_str(), &end, 10);
  if ((end && *end != '\0') || count < 1 || count > 100000) return Usage(err, "--count: bad count '" + o.count + "'");
  run.count = static_cast<int>(count);
  if (!o.log.empty()) {
    run.log = o.log;
  } else {
    const size_t slash = run.recipe.rfind('/');
    run.log = (slash == std::string::npos ? std::string() : run.recipe.substr(0, slash + 1)) + "station";
  }
  if (!o.station.empty()) {
    // The name goes into the records and the station log, a line each.
    if (const std::string what = LineBreakingCharacter(o.station); !what.empty())
      return Usage(err, "--station: the name holds " + what + ", which a record or a line of the station log cannot hold");
    run.station = o.station;
  } else {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    run.station = host;
  }
  // Operator prompts: a line of standard input, or the next medium of the
  // bench's file; on a simulated bus that medium is then put around the probe.
  std::ifstream media;
  if (!o.mediaFrom.empty()) {
    std::string why;
    if (files::ReadableFile(o.mediaFrom, why)) media.open(o.mediaFrom);
    if (!media.is_open() || !media)
      return Usage(err, "--media-from: cannot read '" + o.mediaFrom + "': " + (why.empty() ? std::strerror(errno) : why));
  }
  if (!o.snWait.empty()) {
    const long wait = std::strtol(o.snWait.c_str(), &end, 10);
    if (*end != '\0' || o.snWait.empty() || wait < 0 || wait > 3600)
      return Usage(err, "--sn-wait: takes 0 to 3600 seconds, not '" + o.snWait + "'");
    run.permitWait = static_cast<int>(wait);
  }
  // Input that has ended (standard input closed, the media file at its end)
  // ends the run before the next probe: no number is issued for a probe that
  // no one can answer for.
  bool inputEnded = false;
  run.inputEnded = [&inputEnded] { return inputEnded; };
  run.prompt = [&](const std::string& text, const std::string& medium, uint32_t serialNo) {
    if (o.mediaFrom.empty()) {
      err << text << "\n";
      std::string line;
      if (std::getline(in, line)) return true;
      inputEnded = true;
      err << "kavractl: standard input has ended\n";
      return false;
    }
    std::string line;
    if (!std::getline(media, line)) {
      inputEnded = true;
      err << "kavractl: " << o.mediaFrom << " has no medium left for: " << text << "\n";
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != medium) {
      err << "kavractl: " << o.mediaFrom << " gives " << line << " where the recipe asks for " << medium << "\n";
      return false;
    }
    if (o.port.rfind("sim:", 0) == 0) {
      sim::Medium m;
      auto bus = sim::SimBusForPort(o.port);
      sim::Probe* p = bus ? bus->FindProbe(serialNo) : nullptr;
      if (!p || !sim::Medium::Parse(medium, m)) {
        err << "kavractl: the simulated bench cannot put probe " << serialNo << " into " << medium << "\n";
        return false;
      }
      p->SetMedium(m);
    }
    return true;
  };
  auto db = pgsql::OpenSNDatabaseAt(o.snDb);
  return station::RunStationOnPort(run, *db, out, err);
}

}  // namespace kavractl
