// kavractl: see Kavractl.h and kavractl --help.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Kavractl.h"
#include "serialcom/SerialPort.h"

namespace {

// Ending by a signal must not leave the port taken: its exclusive flag belongs
// to the terminal and outlives this process when another one (a simulator)
// keeps the terminal open. Drop it, then end as the signal would have. (A scan
// or TDR scan catches Ctrl+C itself and ends in order.)
extern "C" void EndBySignal(int signal) {
  serialcom::ReleasePortsForSignal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, EndBySignal);
  return kavractl::RunKavractl(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
