// kavractl's "station run": the end-of-line station without a display.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kavractl {

struct TStationOptions {
  std::string port;       // as the program opens it (sim: names already virtual)
  std::string snDb;       // --sn-db: folder:PATH or a PostgreSQL connection
  std::string count;      // --count N
  std::string mediaFrom;  // --media-from FILE: one medium a line, in prompt order
  std::string log;        // --log BASE (default "station" beside the recipe)
  std::string station;    // --station NAME (default the host name)
  std::string snWait;     // --sn-wait SECONDS: how long a folder's permit is waited for (default 30)
};

// "station run RECIPE": 0 when every probe passed, 1 when one failed, 2 bad
// usage or a refused recipe, 3 the port.
int StationCommand(const std::vector<std::string>& args, const TStationOptions& o, std::istream& in,
                   std::ostream& out, std::ostream& err);

}  // namespace kavractl
