// The layer rule of the tree (README, "Layout"), checked on the sources and on
// what the build links:
//  - a folder's product code includes only its own headers and those of the
//    folders it may use;
//  - Qt is included only in gui/ and in tests whose file name starts with "Qt";
//  - the simulator is included and linked only by cli/ and by the program's
//    assembly (gui/main.cpp and gui/ProgramSetup.cpp, the kavra_program
//    library that main and its tests share, for --simulate); the simulator
//    itself takes from BusLink nothing but the frame format (Crc8.h, Records.h);
//  - no library of a product folder links Qt (outside gui/) or the simulator.
// Each failure names the file or target and what it must not use.
#include <gtest/gtest.h>

#include <unistd.h>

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

// The folders each folder's product code may use, lowest layer first.
const std::map<std::string, Folders>& Allowed() {
  static const std::map<std::string, Folders> allowed = [] {
    const Folders dialogBase = {"serialcom", "buslink", "ui", "files", "app", "chart", "calib"};
    std::map<std::string, Folders> m = {
        {"cmdline", {}},
        {"serialcom", {}},
        {"ui", {}},
        {"buslink", {"serialcom"}},
        {"files", {"ui"}},
        {"app", {"serialcom", "buslink", "ui", "files"}},
        {"chart", {"serialcom", "buslink", "ui", "files", "app"}},
        {"calib", {"serialcom", "buslink", "ui", "files", "app", "chart"}},
        {"sim", {"serialcom", "cmdline", "buslink"}},  // BusLink's frame format only, see below
        // cli/ takes from sdi12/ only the SDI-12 link (kavra_sdi12link), which shows no window.
        {"cli", {"serialcom", "buslink", "files", "cmdline", "sim", "sdi12"}},
        {"gui", {"ui"}},
    };
    for (const char* f : {"params", "measure", "production", "sdi12"}) m[f] = dialogBase;
    return m;
  }();
  return allowed;
}

// What the simulator may take from BusLink: the frame format.
const Folders kSimBusLinkHeaders = {"Crc8.h", "Records.h"};

const std::string kSource = KAVRA_SOURCE_DIR;

struct SourceFile {
  std::string path;    // relative to the source folder
  std::string folder;  // its top-level folder
  bool test = false;   // tests/, testing/, bench/ or a test-only folder
};

bool IsTestPath(const std::string& rel) {
  return rel.find("/tests/") != std::string::npos || rel.find("/testing/") != std::string::npos ||
         rel.find("/bench/") != std::string::npos || rel.rfind("bench/", 0) == 0 || rel.rfind("fuzz/", 0) == 0 ||
         rel.rfind("tools/", 0) == 0;
}

std::vector<SourceFile> Sources() {
  std::vector<SourceFile> files;
  for (const auto& [folder, uses] : Allowed()) {
    (void)uses;
    if (!fs::is_directory(kSource + "/" + folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(kSource + "/" + folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string rel = fs::relative(e.path(), kSource).generic_string();
      files.push_back({rel, folder, IsTestPath(rel)});
    }
  }
  for (const char* folder : {"bench", "fuzz"}) {
    if (!fs::is_directory(kSource + "/" + folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(kSource + "/" + folder))
      if (e.is_regular_file()) files.push_back({fs::relative(e.path(), kSource).generic_string(), folder, true});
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

// Header file name -> the folders that hold a header of that name.
std::map<std::string, Folders> HeaderIndex(const std::vector<SourceFile>& files) {
  std::map<std::string, Folders> index;
  for (const auto& f : files)
    if (f.path.size() > 2 && f.path.substr(f.path.size() - 2) == ".h")
      index[fs::path(f.path).filename().string()].insert(f.folder);
  return index;
}

// The violations of one file under root; empty when it keeps the rule.
std::vector<std::string> Check(const std::string& root, const SourceFile& f,
                               const std::map<std::string, Folders>& index) {
  std::vector<std::string> problems;
  const std::string fileName = fs::path(f.path).filename().string();
  const bool qtAllowed = f.folder == "gui" || (f.test && fileName.rfind("Qt", 0) == 0);
  const bool isProgramMain = f.path == "gui/main.cpp" || f.path == "gui/ProgramSetup.cpp";
  for (const Include& inc : Includes(root, f.path)) {
    const std::string where = f.path + ":" + std::to_string(inc.line) + ": ";
    if (inc.angle) {
      if (IsQtHeader(inc.name) && !qtAllowed)
        problems.push_back(where + "includes Qt (<" + inc.name +
                           ">): Qt belongs in gui/ and in tests named Qt*");
      continue;
    }
    if (f.test || isProgramMain) continue;
    const std::string header = fs::path(inc.name).filename().string();
    auto it = index.find(header);
    if (it == index.end() || it->second.count(f.folder)) continue;  // own or outside the project
    const Folders& allowed = Allowed().at(f.folder);
    bool ok = false;
    for (const std::string& g : it->second) ok = ok || allowed.count(g);
    if (ok && f.folder == "sim" && it->second.count("buslink") && !kSimBusLinkHeaders.count(header)) ok = false;
    if (!ok)
      problems.push_back(where + "includes \"" + inc.name + "\" of " + *it->second.begin() + "/, which " +
                         f.folder + "/ may not use");
  }
  return problems;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST(Layers, SourcesIncludeOnlyWhatTheirLayerMayUse) {
  const auto files = Sources();
  ASSERT_FALSE(files.empty()) << "no sources found under " << kSource;
  const auto index = HeaderIndex(files);
  std::vector<std::string> problems;
  for (const auto& f : files)
    for (auto& p : Check(kSource, f, index)) problems.push_back(std::move(p));
  EXPECT_TRUE(problems.empty()) << Join(problems);
}

// The check itself, on a few made-up files: each of them must be refused.
TEST(Layers, CheckRefusesEachKindOfBreach) {
  const fs::path root = fs::path(::testing::TempDir()) / ("kavra-layers-" + std::to_string(::getpid()));
  struct Case {
    SourceFile file;
    std::string text;
    std::string expected;  // part of the problem reported
  };
  const Case cases[] = {
      {{"params/Bad.cpp", "params"}, "#include <QString>\n", "includes Qt (<QString>)"},
      {{"params/tests/BadTest.cpp", "params", true}, "#include <QtWidgets/QWidget>\n", "includes Qt"},
      {{"params/Bad.cpp", "params"}, "#include \"SimLine.h\"\n", "of sim/"},
      {{"buslink/src/Bad.cpp", "buslink"}, "#include \"QRBBus.h\"\n", "of app/"},
      {{"sim/Bad.cpp", "sim"}, "#include \"QRBWire.h\"\n", "of buslink/"},
  };
  const std::map<std::string, Folders> index = {
      {"SimLine.h", {"sim"}}, {"QRBBus.h", {"app"}}, {"QRBWire.h", {"buslink"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.path + ": " + c.text);
    // The made-up file lives in a scratch tree of its own.
    const fs::path file = root / c.file.path;
    fs::create_directories(file.parent_path());
    { std::ofstream(file) << c.text; }
    const auto problems = Check(root.string(), c.file, index);
    ASSERT_EQ(problems.size(), 1u) << Join(problems);
    EXPECT_NE(problems[0].find(c.expected), std::string::npos) << problems[0];
  }
  // What the rule allows: a Qt test beside a dialog, the program's main with
  // the simulator, the frame format in the simulator.
  const Case allowed[] = {
      {{"params/tests/QtDialogsTest.cpp", "params", true}, "#include <QApplication>\n", ""},
      {{"gui/main.cpp", "gui"}, "#include \"SimLine.h\"\n#include \"QRBBus.h\"\n", ""},
      {{"sim/Good.cpp", "sim"}, "#include \"Crc8.h\"\n", ""},
  };
  const std::map<std::string, Folders> withCrc = {{"SimLine.h", {"sim"}}, {"QRBBus.h", {"app"}}, {"Crc8.h", {"buslink"}}};
  for (const Case& c : allowed) {
    const fs::path file = root / c.file.path;
    fs::create_directories(file.parent_path());
    { std::ofstream(file) << c.text; }
    EXPECT_TRUE(Check(root.string(), c.file, withCrc).empty()) << Join(Check(root.string(), c.file, withCrc));
  }
  fs::remove_all(root);
}

// --- what the build links (written by the root CMake file at configure time) ---

struct Target {
  std::string folder, name, type;
  std::vector<std::string> links;
};

std::map<std::string, Target> LinkMap() {
  std::map<std::string, Target> targets;
  std::ifstream in(KAVRA_LINK_MAP);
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

bool IsProductLibrary(const Target& t) {
  if (t.type.find("LIBRARY") == std::string::npos) return false;
  if (t.name == "kavra_program") return false;  // the program's assembly: main's part, simulator included
  return t.name.find("testing") == std::string::npos && t.name.find("test") == std::string::npos &&
         Allowed().count(t.folder) != 0;
}

// Every target and outside library that t reaches through its links.
std::set<std::string> Reach(const std::map<std::string, Target>& targets, const std::string& from) {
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

TEST(Layers, ProductLibrariesLinkNeitherTheSimulatorNorQtOutsideTheirPlace) {
  const auto targets = LinkMap();
  ASSERT_TRUE(targets.count("buslink")) << "no link map at " << KAVRA_LINK_MAP;
  std::vector<std::string> problems;
  for (const auto& [name, t] : targets) {
    if (!IsProductLibrary(t)) continue;
    const Folders& allowed = Allowed().at(t.folder);
    for (const auto& l : t.links) {
      auto dep = targets.find(l);
      if (dep != targets.end() && dep->second.folder != t.folder && !allowed.count(dep->second.folder))
        problems.push_back(name + " (" + t.folder + "/) links " + l + " of " + dep->second.folder + "/");
    }
    for (const auto& r : Reach(targets, name)) {
      if (r == "kavra_sim" && t.folder != "cli" && t.folder != "sim")
        problems.push_back(name + " (" + t.folder + "/) reaches the simulator kavra_sim");
      if (r.rfind("Qt6::", 0) == 0 && t.folder != "gui")
        problems.push_back(name + " (" + t.folder + "/) reaches Qt (" + r + ")");
    }
  }
  EXPECT_TRUE(problems.empty()) << Join(problems);
}

}  // namespace
