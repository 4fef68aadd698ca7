// kavractl's commands on the serial number database through its interface
// (production/SNDatabase.h), on the store --sn-db names: "folder:PATH" or a
// libpq connection string (URI, key=value pairs or a service name).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kavractl {

// "permit show" and "permit free".
int SnDbPermit(const std::vector<std::string>& args, const std::string& where, std::ostream& out, std::ostream& err);
// "sn-db import FOLDER", "sn-db export FOLDER", "sn-db issue CODE TYPE [TESTER [USER]]".
int SnDbCommand(const std::vector<std::string>& args, const std::string& where, std::ostream& out, std::ostream& err);

}  // namespace kavractl
