#include "cmdline/OptionParser.h"

#include <getopt.h>

#include <cstring>

namespace cmdline {

namespace {

// Long options come back from getopt_long as kFirstLongValue + their place.
constexpr int kFirstLongValue = 0x100;

// "--name=value" or "--name" of the argument getopt_long refused.
std::string OptionText(const char* arg) {
  std::string text = arg ? arg : "";
  const size_t eq = text.find('=');
  return eq == std::string::npos ? text : text.substr(0, eq);
}

}  // namespace

ParsedArgs ParseArgs(const std::vector<std::string>& args, std::span<const Option> options) {
  ParsedArgs out;
  // getopt_long reorders argv, so it works on copies of the texts.
  std::vector<std::string> texts;
  texts.reserve(args.size() + 1);
  texts.emplace_back("program");
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  std::vector<option> table;
  std::string shortNames = ":";  // a leading ':' reports a missing value as ':'
  for (size_t i = 0; i < options.size(); ++i) {
    const Option& o = options[i];
    table.push_back({o.name, o.takesValue ? required_argument : no_argument, nullptr,
                     kFirstLongValue + static_cast<int>(i)});
    if (o.shortName) {
      shortNames += o.shortName;
      if (o.takesValue) shortNames += ':';
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});

  auto indexOfShort = [&](int c) -> int {
    for (size_t i = 0; i < options.size(); ++i)
      if (options[i].shortName == c) return static_cast<int>(i);
    return -1;
  };
  auto nameOf = [&](int index) { return std::string("--") + options[static_cast<size_t>(index)].name; };

  // optind 0 makes glibc start afresh (a program may parse more than once).
  optind = 0;
  opterr = 0;
  const int argc = static_cast<int>(texts.size());
  for (;;) {
    const int c = getopt_long(argc, argv.data(), shortNames.c_str(), table.data(), nullptr);
    if (c == -1) break;
    if (c == ':') {
      const int index = optopt >= kFirstLongValue ? optopt - kFirstLongValue : indexOfShort(optopt);
      out.error = "option '" + (index >= 0 ? nameOf(index) : OptionText(argv[optind - 1])) + "' needs a value";
      return out;
    }
    if (c == '?') {
      if (optopt >= kFirstLongValue) {
        out.error = "option '" + nameOf(optopt - kFirstLongValue) + "' takes no value";
      } else if (optopt != 0) {
        out.error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
      } else {
        out.error = "unknown option '" + OptionText(argv[optind - 1]) + "'";
      }
      return out;
    }
    const int index = c >= kFirstLongValue ? c - kFirstLongValue : indexOfShort(c);
    out.options.emplace_back(options[static_cast<size_t>(index)].name,
                             options[static_cast<size_t>(index)].takesValue && optarg ? optarg : "");
  }
  for (int i = optind; i < argc; ++i) out.operands.emplace_back(argv[static_cast<size_t>(i)]);
  return out;
}

}  // namespace cmdline
