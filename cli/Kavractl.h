// kavractl: the scriptable command-line front end on BusLink.
//
// RunKavractl takes the arguments after the program name and writes results to
// out, failures (with BusLink's status texts) to err. Exit statuses:
//   0 success, 1 the bus operation failed, 2 bad usage, 3 the port cannot be opened,
//   4 the probe answered with a warning status (100 to 199), 130 ended by Ctrl+C.
#pragma once

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace kavractl {

enum ExitStatus { kSuccess = 0, kFailed = 1, kUsage = 2, kNoPort = 3, kWarning = 4, kInterrupted = 130 };

// errIsTerminal: err is a terminal, where long waits (a TDR scan) show a line
// per step.
// in: where "service-password" reads the new password.
int RunKavractl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                bool errIsTerminal = false, std::istream& in = std::cin);

// kavractl --help: the options, the commands (one block per command, in the
// order of the command table) and the exit statuses.
const std::string& HelpText();

}  // namespace kavractl
