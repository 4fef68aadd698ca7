// kavra-line: the read-only web page of the production line over the probe
// history of a serial number store.
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cmdline/OptionParser.h"
#include "line/LineServer.h"
#include "pgsql/PgProbeHistory.h"

namespace {

constexpr const char* kHelp =
    "Usage: kavra-line --sn-db LOCATION [--listen ADDR:PORT]\n"
    "A read-only web page of the production line: per station the probes passed and\n"
    "failed today and in the last hour, failures by step, the last probes, each\n"
    "probe's birth records and events, as HTML and as JSON (/api/...).\n"
    "\n"
    "Options:\n"
    "  --sn-db LOCATION      the store: a PostgreSQL connection string, or\n"
    "                        folder:PATH (the serial number folder, read only)\n"
    "  --listen ADDR:PORT    where to serve (default 127.0.0.1:8470)\n"
    "  --help, -h            show this text\n"
    "  --version             show the program's version\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "kavra-line: %s\n%s", why.c_str(), kHelp);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  static const cmdline::Option options[] = {
      {"sn-db", true}, {"listen", true}, {"help", false, 'h'}, {"version", false}};
  const cmdline::ParsedArgs args = cmdline::ParseArgs(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!args.error.empty()) return Usage(args.error);
  if (!args.operands.empty()) return Usage("unexpected argument '" + args.operands[0] + "'");
  std::string location, listen = "127.0.0.1:8470";
  for (const auto& [name, value] : args.options) {
    if (name == "help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (name == "version") {
      std::printf("kavra-line %s\n", KAVRA_VERSION);
      return 0;
    }
    if (name == "sn-db") location = value;
    if (name == "listen") listen = value;
  }
  if (location.empty()) return Usage("--sn-db LOCATION is needed (folder:PATH or a PostgreSQL connection string)");
  std::string address;
  int port = 0;
  if (!line::ParseListen(listen, address, port)) return Usage("--listen takes ADDR:PORT, not '" + listen + "'");

  // SIGINT and SIGTERM end the service through a thread of their own, which
  // every thread started later inherits the blocked set from.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const std::string where = location.rfind("folder:", 0) == 0 ? location : pgsql::MaskPassword(location);
  // Four connections: a probe's page does not wait for another's.
  std::vector<std::unique_ptr<history::IProbeHistory>> stores;
  for (int i = 0; i < 4; ++i) stores.push_back(pgsql::OpenProbeHistoryAt(location, 5));
  line::CLineService service(std::move(stores));
  std::string error;
  if (!service.Bind(address, port, error)) {
    std::fprintf(stderr, "kavra-line: %s\n", error.c_str());
    return 1;
  }
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    service.Stop();
  });
  std::fprintf(stderr, "kavra-line: serving http://%s:%d/ from %s\n", address.c_str(), service.Port(), where.c_str());
  const bool served = service.Serve();
  // Serve also ends when the socket fails; the signal thread then still waits.
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return served ? 0 : 1;
}
