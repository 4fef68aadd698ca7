// Both option forms, options around the operands, and the refusals.
#include <gtest/gtest.h>

#include "cmdline/OptionParser.h"

namespace {

using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The table used by every case. "probe" and "probes" share a prefix, so the cases can check that
// an exact name wins and that an abbreviation matching both is refused. Only "help" has a
// one-letter alias.
const cmdline::Option kOptions[] = {
    {"port", true}, {"probe", true}, {"probes", true}, {"unlock", false}, {"help", false, 'h'},
};

// One row of the table. what labels a failure through SCOPED_TRACE, args are the words after the
// program name, and options, operands and error are what ParseArgs must return.
struct Case {
  const char* what;
  Strings args;
  Pairs options;
  Strings operands;
  std::string error;
};

TEST(OptionParser, FormsPlacesAndRefusals) {
  const Case cases[] = {
      {"value apart", {"--port", "com7", "scan", "1", "2"}, {{"port", "com7"}}, {"scan", "1", "2"}, ""},
      {"value joined", {"--port=sim:1,2;seed=3", "scan"}, {{"port", "sim:1,2;seed=3"}}, {"scan"}, ""},
      {"after the command", {"scan", "1", "--unlock", "2", "--port", "com1"},
       {{"unlock", ""}, {"port", "com1"}}, {"scan", "1", "2"}, ""},
      {"repeated, in order", {"--probe", "1", "--probe=2"}, {{"probe", "1"}, {"probe", "2"}}, {}, ""},
      {"exact name beats a longer one", {"--probes", "1,2", "--probe", "3"}, {{"probes", "1,2"}, {"probe", "3"}}, {}, ""},
      {"short alias", {"-h"}, {{"help", ""}}, {}, ""},
      {"-- ends the options", {"set", "--", "--unlock"}, {}, {"set", "--unlock"}, ""},
      {"empty joined value", {"--port="}, {{"port", ""}}, {}, ""},
      {"unknown long", {"--frob", "scan"}, {}, {}, "unknown option '--frob'"},
      {"unknown long with value", {"--frob=1"}, {}, {}, "unknown option '--frob'"},
      {"unknown short", {"-x"}, {}, {}, "unknown option '-x'"},
      {"missing value", {"scan", "--port"}, {}, {}, "option '--port' needs a value"},
      {"value where none is taken", {"--unlock=yes"}, {}, {}, "option '--unlock' takes no value"},
      {"ambiguous abbreviation", {"--prob", "1"}, {}, {}, "unknown option '--prob'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const cmdline::ParsedArgs p = cmdline::ParseArgs(c.args, kOptions);
    EXPECT_EQ(p.error, c.error);
    // A refused row checks only the message. Options or operands collected before the refusal are
    // not compared, so those rows leave them empty.
    if (!c.error.empty()) continue;
    EXPECT_EQ(p.options, c.options);
    EXPECT_EQ(p.operands, c.operands);
  }
}

}  // namespace
