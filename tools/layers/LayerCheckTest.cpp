// The layer rule of the tree, checked on the sources and on what the build
// links. The rule itself is the table tools/layers/layers.txt; the README
// shows the same table, and a test here keeps the two alike.
//  - every include names its file by its path from the repository's root, so
//    the folder an include reaches is its first component;
//  - a folder's product code includes only its own files and those of the
//    folders it may use, with the narrower "only" rules of the table;
//  - Qt is included only where the table says and in tests named "Qt*";
//  - a probe is reached through the probe session (probe/) alone: no feature
//    folder calls the protocol object, no class outside buslink/ derives from
//    it, and kavractl runs the session's event changes, TDR scan, self test and
//    unlock rather than its own;
//  - every product library and program links only the folders it may use and
//    what they may use in turn (its reach), Qt and the simulator only where the
//    table says, and a library with a "target" rule stays within it.
// Each failure names the file and line or the target and what it must not use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Folders = std::set<std::string>;

const std::string kSource = KAVRA_SOURCE_DIR;

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    if (w != "-") words.push_back(w);
  return words;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  const auto e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

struct Rules {
  std::vector<std::string> order;                        // folders, lowest first
  std::map<std::string, Folders> uses;                   // folder -> folders it may use
  std::map<std::string, std::string> what;               // folder -> what it holds
  std::map<std::pair<std::string, std::string>, Folders> only;  // (folder, used) -> the only parts
  std::map<std::string, Folders> targets;                // library -> folders it may reach
  Folders qt, simulator;

  // The folders that folder may reach: those it uses and, in turn, theirs.
  Folders Reachable(const Folders& start) const {
    Folders seen;
    std::vector<std::string> todo(start.begin(), start.end());
    while (!todo.empty()) {
      const std::string f = todo.back();
      todo.pop_back();
      if (!seen.insert(f).second) continue;
      auto it = uses.find(f);
      if (it != uses.end()) todo.insert(todo.end(), it->second.begin(), it->second.end());
    }
    return seen;
  }
};

Rules ParseRules(std::istream& in) {
  Rules r;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto bar = line.find('|');
    if (bar != std::string::npos) {
      const auto bar2 = line.find('|', bar + 1);
      const std::string folder = Trim(line.substr(0, bar));
      r.order.push_back(folder);
      const auto used = Words(line.substr(bar + 1, bar2 - bar - 1));
      r.uses[folder] = Folders(used.begin(), used.end());
      r.what[folder] = bar2 == std::string::npos ? "" : Trim(line.substr(bar2 + 1));
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto head = Words(line.substr(0, colon));
    const auto list = Words(line.substr(colon + 1));
    const Folders values(list.begin(), list.end());
    if (head.size() == 3 && head[0] == "only") r.only[{head[1], head[2]}] = values;
    if (head.size() == 2 && head[0] == "target") r.targets[head[1]] = values;
    if (head.size() == 1 && head[0] == "qt") r.qt = values;
    if (head.size() == 1 && head[0] == "simulator") r.simulator = values;
  }
  return r;
}

const Rules& TheRules() {
  static const Rules rules = [] {
    std::ifstream in(kSource + "/tools/layers/layers.txt");
    return ParseRules(in);
  }();
  return rules;
}

struct SourceFile {
  std::string path;    // relative to the source folder
  std::string folder;  // its top-level folder
  bool test = false;   // tests/, testing/, bench/ or a test-only folder
};

bool IsTestPath(const std::string& rel) {
  return rel.find("/tests/") != std::string::npos || rel.find("/testing/") != std::string::npos ||
         rel.find("/bench/") != std::string::npos || rel.rfind("fuzz/", 0) == 0 || rel.rfind("tools/", 0) == 0;
}

std::vector<SourceFile> Sources(const Rules& rules) {
  std::vector<SourceFile> files;
  Folders folders(rules.order.begin(), rules.order.end());
  folders.insert({"fuzz", "tools"});
  for (const auto& folder : folders) {
    if (!fs::is_directory(kSource + "/" + folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(kSource + "/" + folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string rel = fs::relative(e.path(), kSource).generic_string();
      files.push_back({rel, folder, IsTestPath(rel)});
    }
  }
  return files;
}

struct Include {
  int line;
  bool angle;
  std::string name;
};

std::vector<Include> Includes(const std::string& root, const std::string& rel) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> out;
  std::ifstream in(root + "/" + rel);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::smatch m;
    if (std::regex_search(line, m, kInclude)) out.push_back({number, m[1] == "<", m[2]});
  }
  return out;
}

bool IsQtHeader(const std::string& name) {
  return (name.size() > 1 && name[0] == 'Q' && std::isupper(static_cast<unsigned char>(name[1]))) ||
         name.rfind("Qt", 0) == 0;
}

// The headers (paths) or the libraries (names) of an "only" rule.
std::string OnlyList(const Folders& only, bool headers) {
  std::string s;
  for (const auto& o : only)
    if ((o.find('/') != std::string::npos) == headers) s += (s.empty() ? "" : ", ") + o;
  return s.empty() ? "nothing" : s;
}

// The violations of one file under root; empty when it keeps the rule.
std::vector<std::string> Check(const std::string& root, const SourceFile& f, const Rules& rules) {
  std::vector<std::string> problems;
  const std::string fileName = fs::path(f.path).filename().string();
  const bool qtAllowed = rules.qt.count(f.folder) || (f.test && fileName.rfind("Qt", 0) == 0);
  for (const Include& inc : Includes(root, f.path)) {
    const std::string where = f.path + ":" + std::to_string(inc.line) + ": ";
    if (inc.angle) {
      if (IsQtHeader(inc.name) && !qtAllowed)
        problems.push_back(where + "includes Qt (<" + inc.name + ">): Qt belongs in gui/, program/ and tests named Qt*");
      continue;
    }
    if (!fs::is_regular_file(root + "/" + inc.name)) {
      problems.push_back(where + "includes \"" + inc.name +
                         "\", which is not a path from the repository's root (\"folder/File.h\")");
      continue;
    }
    if (f.test) continue;
    const std::string used = inc.name.substr(0, inc.name.find('/'));
    if (used == f.folder) continue;
    auto uses = rules.uses.find(f.folder);
    if (uses == rules.uses.end() || !uses->second.count(used)) {
      problems.push_back(where + "includes \"" + inc.name + "\" of " + used + "/, which " + f.folder +
                         "/ may not use");
      continue;
    }
    auto only = rules.only.find({f.folder, used});
    if (only != rules.only.end() && !only->second.count(inc.name))
      problems.push_back(where + "includes \"" + inc.name + "\": of " + used + "/, " + f.folder + "/ may include only " +
                         OnlyList(only->second, true));
  }
  return problems;
}

// The folders of features and the program's shell: they reach a probe through
// kit::ProbeAccess and the bus object's line, never the protocol object.
bool IsFeatureFolder(const std::string& folder) {
  static const Folders kFeatures = {"chart", "calib", "params", "measure", "production", "pgsql",
                                    "station", "sdi12", "shell", "program", "gui"};
  return kFeatures.count(folder) != 0;
}

// The uses of the protocol that belong to the probe session (probe/) alone:
// each rule refuses a pattern in the product code of some folders.
struct CallRule {
  std::regex pattern;
  bool (*applies)(const std::string& folder);
  const char* why;
};

const std::vector<CallRule>& CallRules() {
  static const std::vector<CallRule> rules = {
      {std::regex(R"(\bm_Protocol\s*\.|\bProtocol\(\)\s*\.)"), IsFeatureFolder,
       "calls the protocol object: a feature reaches a probe through kit::ProbeAccess (probe::ProbeSession) and the "
       "bus object's Line()"},
      {std::regex(R"(\bC(Nelo)?Protocol\s*[&*]\s*\w+\s*=)"), IsFeatureFolder,
       "holds the protocol object: a feature reaches a probe through kit::ProbeAccess (probe::ProbeSession)"},
      {std::regex(R"(:\s*(public|protected|private)?\s*(virtual\s+)?C(Nelo)?Protocol\b\s*[,{])"),
       [](const std::string& folder) { return folder != "buslink"; },
       "derives from the protocol: only buslink/ does; bus I/O goes through probe::ProbeSession"},
      {std::regex(R"(\b(SetModulToEvent|DoTDRScan|kActionParaSelfTest|kActionParaPowerVoltage|WriteServiceUnlock))"),
       [](const std::string& folder) { return folder == "cli"; },
       "re-implements a probe session operation: kavractl runs the event changes, the TDR scan, the self test and "
       "the unlock of probe/"},
  };
  return rules;
}

// The protocol uses of one product file that belong to the probe session.
std::vector<std::string> CheckCalls(const std::string& root, const SourceFile& f) {
  std::vector<std::string> problems;
  if (f.test) return problems;
  std::ifstream in(root + "/" + f.path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const auto comment = line.find("//");
    const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
    for (const CallRule& rule : CallRules())
      if (rule.applies(f.folder) && std::regex_search(code, rule.pattern))
        problems.push_back(f.path + ":" + std::to_string(number) + ": " + rule.why);
  }
  return problems;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST(Layers, TheTableNamesEveryFolderOnceAndOnlyFoldersBelowIt) {
  const Rules& rules = TheRules();
  ASSERT_GE(rules.order.size(), 10u) << "no layer table read from " << kSource << "/tools/layers/layers.txt";
  Folders seen;
  for (const auto& folder : rules.order) {
    EXPECT_TRUE(seen.insert(folder).second) << folder << " stands twice";
    EXPECT_TRUE(fs::is_directory(kSource + "/" + folder)) << "no folder " << folder << "/";
    for (const auto& used : rules.uses.at(folder))
      EXPECT_TRUE(seen.count(used)) << folder << "/ uses " << used << "/, which does not stand above it in the table";
    EXPECT_FALSE(rules.Reachable(rules.uses.at(folder)).count(folder)) << folder << "/ reaches itself (a cycle)";
  }
}

TEST(Layers, SourcesIncludeOnlyWhatTheirLayerMayUse) {
  const auto files = Sources(TheRules());
  ASSERT_FALSE(files.empty()) << "no sources found under " << kSource;
  std::vector<std::string> problems;
  for (const auto& f : files)
    for (auto& p : Check(kSource, f, TheRules())) problems.push_back(std::move(p));
  EXPECT_TRUE(problems.empty()) << Join(problems);
}

TEST(Layers, ProbesAreReachedThroughTheProbeSessionAlone) {
  const auto files = Sources(TheRules());
  ASSERT_FALSE(files.empty()) << "no sources found under " << kSource;
  std::vector<std::string> problems;
  for (const auto& f : files)
    for (auto& p : CheckCalls(kSource, f)) problems.push_back(std::move(p));
  EXPECT_TRUE(problems.empty()) << Join(problems);
}

// A scratch tree with made-up files, and the rules of a made-up table.
class LayerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("kavra-layers-" + std::to_string(::getpid()));
    for (const char* header : {"sim/SimLine.h", "kit/QRBBus.h", "buslink/QRBWire.h", "buslink/Crc8.h", "calib/Calc.h"})
      Write(header, "");
    std::istringstream table(
        "buslink | - | the library\n"
        "sim | buslink | the simulator\n"
        "kit | buslink | the kit\n"
        "calib | kit | calibration\n"
        "params | kit | parameters\n"
        "sdi12 | kit calib | SDI-12\n"
        "cli | buslink sdi12 | kavractl\n"
        "program | params calib sim | the program\n"
        "only sim buslink: buslink/Crc8.h\n"
        "only cli sdi12: sdi12/Link.h kavra_sdi12link\n"
        "target kavra_sdi12link: buslink\n"
        "qt: program\n"
        "simulator: sim program\n");
    rules_ = ParseRules(table);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }
  std::vector<std::string> CheckFile(const SourceFile& f, const std::string& text) {
    Write(f.path, text);
    return Check(root_.string(), f, rules_);
  }
  fs::path root_;
  Rules rules_;
};

// Each made-up file breaks the rule once, and the check says how.
TEST_F(LayerCheck, RefusesEachKindOfWrongInclude) {
  struct Case {
    SourceFile file;
    std::string text;
    std::string expected;  // part of the problem reported
  };
  const Case cases[] = {
      {{"params/Bad.cpp", "params"}, "#include <QString>\n", "includes Qt (<QString>)"},
      {{"params/tests/BadTest.cpp", "params", true}, "#include <QtWidgets/QWidget>\n", "includes Qt"},
      {{"params/Bad.cpp", "params"}, "#include \"sim/SimLine.h\"\n", "of sim/, which params/ may not use"},
      {{"buslink/src/Bad.cpp", "buslink"}, "#include \"kit/QRBBus.h\"\n", "of kit/, which buslink/ may not use"},
      {{"params/Bad.cpp", "params"}, "#include \"calib/Calc.h\"\n", "of calib/, which params/ may not use"},
      {{"sim/Bad.cpp", "sim"}, "#include \"buslink/QRBWire.h\"\n", "sim/ may include only buslink/Crc8.h"},
      {{"params/Bad.cpp", "params"}, "#include \"QRBBus.h\"\n", "not a path from the repository's root"},
      {{"params/tests/BadTest.cpp", "params", true}, "#include \"Calc.h\"\n", "not a path from the repository's root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.path + ": " + c.text);
    const auto problems = CheckFile(c.file, c.text);
    ASSERT_EQ(problems.size(), 1u) << Join(problems);
    EXPECT_NE(problems[0].find(c.expected), std::string::npos) << problems[0];
  }
  // What the rule allows: a Qt test beside a dialog, the program with the
  // simulator and Qt, the frame format in the simulator, any folder in a test.
  const Case allowed[] = {
      {{"params/tests/QtDialogsTest.cpp", "params", true}, "#include <QApplication>\n", ""},
      {{"program/main.cpp", "program"}, "#include \"sim/SimLine.h\"\n#include <QApplication>\n", ""},
      {{"sim/Good.cpp", "sim"}, "#include \"buslink/Crc8.h\"\n", ""},
      {{"params/tests/GoodTest.cpp", "params", true}, "#include \"sim/SimLine.h\"\n#include \"calib/Calc.h\"\n", ""},
  };
  for (const Case& c : allowed) EXPECT_TRUE(CheckFile(c.file, c.text).empty()) << Join(CheckFile(c.file, c.text));
}

// Each made-up file reaches a probe beside the session once, and the check
// says how; the session itself, buslink/ and tests may.
TEST_F(LayerCheck, RefusesEachWayAroundTheProbeSession) {
  struct Case {
    SourceFile file;
    std::string text;
    std::string expected;  // part of the problem reported; "" when allowed
  };
  const Case cases[] = {
      {{"shell/Bad.cpp", "shell"}, "  m_Bus.m_Protocol.ScanModul(&port, 96, 0, 9, &n, t);\n", "calls the protocol object"},
      {{"params/Bad.cpp", "params"}, "  probe.Protocol().GetPara(port, sn);\n", "calls the protocol object"},
      {{"production/Bad.cpp", "production"}, "  CNeloProtocol& p = bus.m_Protocol;\n", "holds the protocol object"},
      {{"probemath/Bad.h", "probemath"}, "class CReader : public CNeloProtocol {\n", "derives from the protocol"},
      {{"production/Bad.h", "production"}, "class CImage : public CProtocol, public TEprImage {\n",
       "derives from the protocol"},
      {{"cli/Bad.cpp", "cli"}, "  proto_.SetModulToEvent(&port_, sn, 4);\n", "re-implements a probe session operation"},
      {{"cli/Bad.cpp", "cli"}, "  proto_.DoTDRScan_NoErrShow(&port_, sn, p, rx, st, points);\n",
       "re-implements a probe session operation"},
      {{"buslink/src/Good.cpp", "buslink"}, "class CNeloProtocol : public CProtocol {\n", ""},
      {{"probe/Good.cpp", "probe"}, "  return Protocol().SetModulToEvent(Port(), serialNo_, 0);\n", ""},
      {{"shell/tests/GoodTest.cpp", "shell", true}, "  bus.m_Protocol.ScanModul(&port, 96, 0, 9, &n, t);\n", ""},
      {{"shell/Good.cpp", "shell"}, "  // not m_Protocol.ScanModul but the line's Scan\n  bus.Line().Scan(96, 0, 9, &n, t);\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.path + ": " + c.text);
    Write(c.file.path, c.text);
    const auto problems = CheckCalls(root_.string(), c.file);
    if (c.expected.empty()) {
      EXPECT_TRUE(problems.empty()) << Join(problems);
      continue;
    }
    ASSERT_EQ(problems.size(), 1u) << Join(problems);
    EXPECT_NE(problems[0].find(c.expected), std::string::npos) << problems[0];
  }
}

// --- what the build links (written by the root CMake file at configure time) ---

struct Target {
  std::string folder, name, type;
  std::vector<std::string> links;
};

using LinkMap = std::map<std::string, Target>;

LinkMap ParseLinkMap(std::istream& in) {
  LinkMap targets;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Target t;
    std::string links;
    std::getline(fields, t.folder, '\t');
    std::getline(fields, t.name, '\t');
    std::getline(fields, t.type, '\t');
    std::getline(fields, links);
    std::istringstream parts(links);
    std::string part;
    while (std::getline(parts, part, ';')) {
      // A static library's private links show as $<LINK_ONLY:name>.
      const std::string linkOnly = "$<LINK_ONLY:";
      if (part.rfind(linkOnly, 0) == 0 && part.back() == '>') part = part.substr(linkOnly.size(), part.size() - linkOnly.size() - 1);
      if (!part.empty() && part.find("NOTFOUND") == std::string::npos) t.links.push_back(part);
    }
    targets[t.name] = t;
  }
  return targets;
}

// Libraries and programs of the product: not tests, testing helpers or benchmarks.
bool IsProduct(const Target& t, const Rules& rules) {
  if (t.type.find("LIBRARY") == std::string::npos && t.type != "EXECUTABLE") return false;
  return t.name.find("test") == std::string::npos && t.name.find("bench") == std::string::npos &&
         t.name.find("fuzz") == std::string::npos && rules.uses.count(t.folder) != 0;
}

// Every target and outside library that t reaches through its links.
std::set<std::string> Reach(const LinkMap& targets, const std::string& from) {
  std::set<std::string> seen;
  std::vector<std::string> todo = {from};
  while (!todo.empty()) {
    const std::string n = todo.back();
    todo.pop_back();
    auto it = targets.find(n);
    if (it == targets.end()) continue;
    for (const auto& l : it->second.links)
      if (seen.insert(l).second) todo.push_back(l);
  }
  return seen;
}

std::vector<std::string> CheckLinks(const LinkMap& targets, const Rules& rules) {
  std::vector<std::string> problems;
  for (const auto& [name, t] : targets) {
    if (!IsProduct(t, rules)) continue;
    auto narrow = rules.targets.find(name);
    const Folders allowed = rules.Reachable(narrow != rules.targets.end() ? narrow->second : rules.uses.at(t.folder));
    const bool ownFolder = narrow == rules.targets.end();
    for (const auto& r : Reach(targets, name)) {
      if (r.rfind("Qt6::", 0) == 0 && !rules.qt.count(t.folder))
        problems.push_back(name + " (" + t.folder + "/) reaches Qt (" + r + ")");
      // Qt Charts is the chart benchmark's peer, never part of the product.
      if (r == "Qt6::Charts") problems.push_back(name + " (" + t.folder + "/) reaches Qt Charts (" + r + ")");
      auto dep = targets.find(r);
      if (dep == targets.end()) continue;
      const std::string& f = dep->second.folder;
      if (f == "sim" && !rules.simulator.count(t.folder))
        problems.push_back(name + " (" + t.folder + "/) reaches the simulator " + r);
      else if ((f != t.folder || !ownFolder) && !allowed.count(f))
        problems.push_back(name + " (" + t.folder + "/) reaches " + r + " of " + f + "/, which it may not use");
      auto only = rules.only.find({t.folder, f});
      if (only != rules.only.end() && !only->second.count(r))
        problems.push_back(name + " (" + t.folder + "/) reaches " + r + ": of " + f + "/ it may link only " +
                           OnlyList(only->second, false));
    }
  }
  return problems;
}

TEST(Layers, ProductLibrariesAndProgramsLinkOnlyWhatTheirLayerMayUse) {
  std::ifstream in(KAVRA_LINK_MAP);
  const LinkMap targets = ParseLinkMap(in);
  ASSERT_TRUE(targets.count("buslink")) << "no link map at " << KAVRA_LINK_MAP;
  const auto problems = CheckLinks(targets, TheRules());
  EXPECT_TRUE(problems.empty()) << Join(problems);
}

// A made-up link map: each product target that reaches too far is named.
TEST_F(LayerCheck, RefusesEachKindOfWrongLink) {
  std::istringstream map(
      "buslink\tbuslink\tSHARED_LIBRARY\t\n"
      "sim\tkavra_sim\tSTATIC_LIBRARY\t\n"
      "kit\tkavra_kit\tSTATIC_LIBRARY\tbuslink\n"
      "calib\tkavra_calib\tSTATIC_LIBRARY\tkavra_kit\n"
      "params\tkavra_params\tSTATIC_LIBRARY\tkavra_kit;$<LINK_ONLY:kavra_calib>\n"  // a higher folder
      "sdi12\tkavra_sdi12link\tSTATIC_LIBRARY\tkavra_calib\n"                        // beyond its target rule
      "sdi12\tkavra_sdi12\tSTATIC_LIBRARY\tkavra_kit;kavra_sdi12link\n"
      "cli\tkavractl_lib\tSTATIC_LIBRARY\tbuslink;kavra_sdi12\n"                     // more of sdi12/ than the link
      "kit\tkavra_kit_widgets\tSTATIC_LIBRARY\tQt6::Widgets;kavra_sim\n"             // Qt and the simulator
      "params\tparams_tests\tEXECUTABLE\tkavra_params;kavra_sim;Qt6::Test\n"         // a test: anything
      "program\tkavratool\tEXECUTABLE\tkavra_params;kavra_sim;Qt6::Widgets\n"        // the program: allowed
      "program\tkavra_program_charts\tSTATIC_LIBRARY\tQt6::Widgets;Qt6::Charts\n"  // Qt, but not Qt Charts
      "params\tkavra_params_bench\tEXECUTABLE\tkavra_params;Qt6::Charts\n");        // a benchmark: anything
  const auto problems = CheckLinks(ParseLinkMap(map), rules_);
  const std::string all = Join(problems);
  for (const char* expected : {"kavra_params (params/) reaches kavra_calib of calib/, which it may not use",
                               "kavra_sdi12link (sdi12/) reaches kavra_calib of calib/, which it may not use",
                               "kavractl_lib (cli/) reaches kavra_sdi12: of sdi12/ it may link only kavra_sdi12link",
                               "kavra_kit_widgets (kit/) reaches Qt (Qt6::Widgets)",
                               "kavra_kit_widgets (kit/) reaches the simulator kavra_sim",
                               "kavra_program_charts (program/) reaches Qt Charts (Qt6::Charts)"})
    EXPECT_NE(all.find(expected), std::string::npos) << "missing: " << expected << "\nreported:\n" << all;
  EXPECT_EQ(all.find("params_tests"), std::string::npos) << all;
  EXPECT_EQ(all.find("kavratool"), std::string::npos) << all;
  EXPECT_EQ(all.find("kavra_params_bench"), std::string::npos) << all;
}

// The README's table "The layer rule", as the table file gives it.
std::string ReadmeTable(const Rules& rules) {
  std::string table = "| folder | may use | what it holds |\n|---|---|---|\n";
  for (const auto& folder : rules.order) {
    std::string uses;
    for (const auto& used : rules.order)
      if (rules.uses.at(folder).count(used)) uses += (uses.empty() ? "`" : ", `") + used + "/`";
    table += "| `" + folder + "/` | " + (uses.empty() ? "nothing of the project" : uses) + " | " +
             rules.what.at(folder) + " |\n";
  }
  return table;
}

TEST(Layers, TheReadmeShowsTheTable) {
  std::ifstream in(kSource + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string expected = ReadmeTable(TheRules());
  EXPECT_NE(readme.str().find(expected), std::string::npos)
      << "README.md, \"The layer rule\", should show tools/layers/layers.txt as:\n" << expected;
}

}  // namespace
