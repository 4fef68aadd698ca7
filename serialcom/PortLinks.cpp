// Port names: the device a COM name stands for (a per-user link "comN", a
// binding to an adapter, or the fixed rule), and the links with their owner
// records that a program serving a port (the probe simulator) makes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "serialcom/PortBindings.h"
#include "serialcom/PrivateFolders.h"
#include "serialcom/SerialPort.h"
#include "serialcom/TermiosLine.h"

namespace serialcom {

namespace {

// The start time of a process (field 22 of /proc/PID/stat); empty when the
// process does not exist.
std::string ProcessStart(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return {};
  std::istringstream fields(text.substr(end + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return {};
}

std::string LinkPath(int number) { return PortLinkFolder() + "/com" + std::to_string(number); }

// The living process recorded as the owner of a link; 0 for none, -1 when the
// link has no owner record.
long LinkOwner(const std::string& link) {
  std::ifstream in(link + ".owner");
  if (!in) return -1;
  long pid = 0;
  std::string start;
  in >> pid >> start;
  if (pid <= 0 || start.empty() || ProcessStart(pid) != start) return 0;
  return pid;
}

void RemoveLinkFiles(const std::string& link) {
  ::unlink(link.c_str());
  ::unlink((link + ".owner").c_str());
}

}  // namespace

using detail::ProcessName;

std::string PortLinkFolder() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/kavra-ports";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/kavra-ports";
  return {};
}

std::string DevicePathForName(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  int n = 0;
  if (!ParseComName(name, n)) return {};
  // 1. A per-user link "comN" (made by the simulator or by the user) wins.
  const std::string folder = PortLinkFolder();
  if (!folder.empty()) {
    const std::string link = LinkPath(n);
    struct stat st{};
    if (::lstat(link.c_str(), &st) == 0 && LinkOwner(link) == 0) {
      RemoveLinkFiles(link);  // its server has ended: the terminal may be someone else's now
    } else if (::access(link.c_str(), F_OK) == 0) {
      return link;
    }
  }
  // 2. A binding to an adapter's stable name: that adapter or, when it is not
  //    plugged in, nothing (never another adapter that took its old place).
  if (const auto bindings = PortBindings(); bindings.count(n))
    return std::string(kSerialByIdFolder) + "/" + bindings.at(n);
  // 3. The fixed rule: USB serial adapters first, then CDC-ACM devices, then
  //    on-board ports.
  if (n <= 64) return "/dev/ttyUSB" + std::to_string(n - 1);
  if (n <= 128) return "/dev/ttyACM" + std::to_string(n - 65);
  return "/dev/ttyS" + std::to_string(n - 129);
}

bool MakePortLink(int number, const std::string& device, std::string& error) {
  const std::string folder = PortLinkFolder();
  if (folder.empty()) {
    error = "no folder for port names (neither XDG_RUNTIME_DIR nor HOME is set)";
    return false;
  }
  // The folder and the folders above it that are missing (~/.cache may not
  // be there yet), each private to the user.
  std::string part;
  int err = 0;
  if (!MakePrivateFolders(folder, part, err)) {
    error = "cannot create the port folder '" + folder + "': " + part + ": " + std::strerror(err);
    return false;
  }
  struct stat folderStat {};
  if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
    error = "cannot create the port folder '" + folder + "': something other than a folder is in its place";
    return false;
  }
  const std::string link = LinkPath(number);
  const long owner = LinkOwner(link);
  if (owner > 0 && owner != ::getpid()) {
    const std::string program = ProcessName(owner);
    error = "com" + std::to_string(number) + " is served by process " + std::to_string(owner) +
            (program.empty() ? "" : " (" + program + ")");
    return false;
  }
  RemoveLinkFiles(link);
  if (::symlink(device.c_str(), link.c_str()) != 0) {
    error = "cannot create " + link + ": " + std::strerror(errno);
    return false;
  }
  // The record is written whole under another name and then renamed, so a
  // reader never sees half of it.
  const std::string record = link + ".owner";
  const std::string partial = record + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << ::getpid() << ' ' << ProcessStart(::getpid()) << '\n';
    if (!out) {
      error = "cannot write " + record;
      return false;
    }
  }
  if (::rename(partial.c_str(), record.c_str()) != 0) {
    error = "cannot write " + record + ": " + std::strerror(errno);
    ::unlink(partial.c_str());
    return false;
  }
  return true;
}

void RemovePortLink(int number, const std::string& device) {
  const std::string link = LinkPath(number);
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n < 0 || std::string(target, static_cast<size_t>(n)) != device) return;
  RemoveLinkFiles(link);
}

}  // namespace serialcom
