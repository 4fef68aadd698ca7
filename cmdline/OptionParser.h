// The command-line options of kavractl and kavra-probesim, read with
// getopt_long: "--name value" and "--name=value" alike, options before and
// after the operands (up to a "--"), and an error that names the option.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace cmdline {

struct Option {
  const char* name;       // the long name, without the dashes
  bool takesValue;
  char shortName = 0;     // a one-letter alias such as 'h', or 0
};

struct ParsedArgs {
  // The options in the order given, by long name; the value is empty for an
  // option that takes none.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
  // Empty, or why the arguments were refused, naming the option.
  std::string error;
};

// args are the arguments after the program name.
ParsedArgs ParseArgs(const std::vector<std::string>& args, std::span<const Option> options);

}  // namespace cmdline
