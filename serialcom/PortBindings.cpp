/*
 * Maps COM port numbers to names in the serial by-id folder and keeps that map in a per-user text
 * file, one "comN name" line per binding. ParseComName accepts "comN" or "\\.\comN" for N from 1
 * to 255. ByIdName reduces a bare name, or a path inside the by-id folder, to a single entry name.
 * ParsePortBindings turns file text into the map, and PortBindings reads that text from the file
 * that PortBindingFile names. BindPort changes one entry, then writes the whole map to a temporary
 * file and renames it over the old one.
 */
#include "serialcom/PortBindings.h"

#include "serialcom/PrivateFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace serialcom {

bool ParseComName(const std::string& name, int& number) {
  std::string s = name;
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string wide = "\\\\.\\com";
  size_t at = 0;
  if (s.rfind(wide, 0) == 0) at = wide.size();
  else if (s.rfind("com", 0) == 0) at = 3;
  else return false;
  // Between one and three characters must follow the prefix: "com" and "com1234" fail. Leading
  // zeros pass, so "com007" gives 7.
  if (at >= s.size() || s.size() - at > 3) return false;
  int n = 0;
  for (size_t i = at; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  if (n < 1 || n > 255) return false;
  number = n;
  return true;
}

// XDG_CONFIG_HOME wins over HOME. When neither is set the result is empty, which PortBindings
// reads as no bindings and BindPort reports as an error.
std::string PortBindingFile() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/KavraTool/ports";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/KavraTool/ports";
  return {};
}

std::string ByIdName(const std::string& nameOrPath) {
  std::string name = nameOrPath;
  const std::string folder = std::string(kSerialByIdFolder) + "/";
  if (name.rfind(folder, 0) == 0) name = name.substr(folder.size());
  // Names that would leave the folder, or that hold a slash or whitespace, give an empty result. A
  // whitespace-separated line could not hold them.
  if (name.empty() || name == "." || name == "..") return {};
  for (char c : name)
    if (c == '/' || std::isspace(static_cast<unsigned char>(c))) return {};
  return name;
}

std::map<int, std::string> ParsePortBindings(const std::string& text) {
  std::map<int, std::string> bindings;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string com, id, extra;
    // A line counts only when it has exactly two words and the first does not start with '#'. A
    // later line for the same number overwrites an earlier one.
    if (!(words >> com) || com[0] == '#' || !(words >> id) || (words >> extra)) continue;
    int n = 0;
    const std::string name = ByIdName(id);
    if (ParseComName(com, n) && !name.empty()) bindings[n] = name;
  }
  return bindings;
}

std::map<int, std::string> PortBindings() {
  const std::string file = PortBindingFile();
  if (file.empty()) return {};
  std::ifstream in(file);
  // A missing or unreadable file is treated as no bindings.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParsePortBindings(text.str());
}

bool BindPort(int number, const std::string& byId, std::string& error) {
  const std::string file = PortBindingFile();
  if (file.empty()) {
    error = "no configuration folder for port bindings (neither XDG_CONFIG_HOME nor HOME is set)";
    return false;
  }
  if (number < 1 || number > 255) {
    error = "com" + std::to_string(number) + " is not a port name (com1 to com255)";
    return false;
  }
  const std::string name = ByIdName(byId);
  // An empty byId is allowed and means the binding for number is removed.
  if (!byId.empty() && name.empty()) {
    error = "'" + byId + "' is not a name in " + kSerialByIdFolder;
    return false;
  }
  std::map<int, std::string> bindings = PortBindings();
  if (name.empty()) bindings.erase(number);
  else bindings[number] = name;

  // The folder and those above it that are missing.
  const std::string folder = file.substr(0, file.rfind('/'));
  std::string part;
  int err = 0;
  if (!MakePrivateFolders(folder, part, err)) {
    error = "cannot create the folder of '" + file + "': " + part + ": " + std::strerror(err);
    return false;
  }
  // Written beside the file and renamed over it: a failed write leaves the
  // old bindings as they were.
  const std::string temp = file + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "# COM names bound to USB-serial adapters by their names in " << kSerialByIdFolder << "\n";
    for (const auto& [n, id] : bindings) out << "com" << n << " " << id << "\n";
    out.flush();
    if (!out) {
      error = "cannot write '" + temp + "': " + std::strerror(errno);
      ::unlink(temp.c_str());
      return false;
    }
  }
  // rename replaces the file in one step, so readers see either the old bindings or the new ones.
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    error = "cannot replace '" + file + "': " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace serialcom
