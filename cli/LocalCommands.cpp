// kavractl's commands that open no port: the permit of a serial number folder,
// the serial devices and the COM names bound to adapters, and the service
// password.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "cli/Session.h"
#include "files/AtomicSave.h"
#include "files/SNPermit.h"
#include "files/ServicePassword.h"
#include "serialcom/PortBindings.h"
#include "serialcom/SerialDevices.h"

namespace kavractl {

namespace {

// Why a folder cannot be used (it is missing or no folder); empty when it can.
std::string FolderProblem(const std::string& folder) {
  // Uses stat, so a missing path reports the system's errno text, and a path that exists but is
  // not a directory has its own message.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " cannot be reached: " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  return {};
}

}  // namespace

// Checks the folder first, so a mistyped folder fails with its own message before the permit is
// inspected or freed.
int Session::Permit(const std::vector<std::string>& a) {
  if (a.size() != 2 || (a[0] != "show" && a[0] != "free")) return Usage("permit takes show FOLDER or free FOLDER");
  const std::string& folder = a[1];
  if (const std::string problem = FolderProblem(folder); !problem.empty()) {
    err_ << "kavractl: permit " << a[0] << ": " << problem << "\n";
    return kFailed;
  }
  // now is the reference for the holder's Since text in both show and free.
  const std::time_t now = std::time(nullptr);
  if (a[0] == "show") {
    const CSNPermit::TState s = CSNPermit::Inspect(folder);
    // byte -1 means SerialNum.pmt is absent, so the permit counts as free; -2 means it is
    // unreadable; any other value is printed as a number.
    out_ << "byte=" << (s.byte == -1 ? std::string("none (no SerialNum.pmt: free)")
                        : s.byte == -2 ? std::string("unreadable")
                                       : std::to_string(s.byte))
         << "\nheld=" << (s.held ? "yes" : "no") << "\n";
    if (!s.holder.Empty()) out_ << "holder=" << s.holder.Describe() << "\nsince=" << s.holder.Since(now) << "\n";
    out_ << "free=" << (s.Free() ? "yes" : "no") << "\n";
    return kSuccess;
  }
  TPermitHolder holder;
  // Freed and AlreadyFree succeed. InUse fails and names the holder and how long it has held the
  // permit. Failed breaks out to the message after the switch.
  switch (CSNPermit::Free(folder, holder)) {
    case CSNPermit::EFree::Freed:
      out_ << "freed" << (holder.Empty() ? std::string() : " (it named " + holder.Describe() + ")") << "\n";
      return kSuccess;
    case CSNPermit::EFree::AlreadyFree: out_ << "already free\n"; return kSuccess;
    case CSNPermit::EFree::InUse:
      err_ << "kavractl: the permit of " << folder << " is in use"
           << (holder.Empty() ? std::string() : " by " + holder.Describe() + " " + holder.Since(now)) << "; not freed\n";
      return kFailed;
    case CSNPermit::EFree::Failed: break;
  }
  err_ << "kavractl: the permit of " << folder << " could not be freed (SerialNum.pmt or "
       << CSNPermit::kLockName << " cannot be written)\n";
  return kFailed;
}

// The serial devices and the bindings of COM names to adapters; no port is
// opened.
int Session::Ports(const std::vector<std::string>& a) {
  // With no arguments, lists the present devices, then each binding whose by-id name matches no
  // present device, with dashes in the device columns.
  if (a.empty()) {
    std::vector<serialcom::SerialDevice> devices;
    std::string error;
    if (!serialcom::ListSerialDevices(devices, error)) {
      err_ << "kavractl: ports: " << error << "\n";
      return kFailed;
    }
    for (const auto& d : devices) out_ << serialcom::DescribeDevice(d) << "\n";
    for (const auto& [n, id] : serialcom::PortBindings()) {
      const bool present = std::any_of(devices.begin(), devices.end(),
                                       [&id = id](const serialcom::SerialDevice& d) { return d.byId == id; });
      if (!present) out_ << "-\tcom" << n << "\t-\t-\t-\t-\t-\t" << id << "\n";
    }
    return kSuccess;
  }
  int n = 0;
  // bind needs exactly COMN and NAME, and unbind exactly COMN; any other shape is a usage error.
  const bool bind = a[0] == "bind" && a.size() == 3, unbind = a[0] == "unbind" && a.size() == 2;
  if (!bind && !unbind) return Usage("ports takes no arguments, bind COMN NAME or unbind COMN");
  if (!serialcom::ParseComName(a[1], n)) return Usage("ports " + a[0] + ": '" + a[1] + "' is not a COM name (com1 to com255)");
  // An empty ByIdName means NAME resolves to nothing under kSerialByIdFolder.
  if (bind && serialcom::ByIdName(a[2]).empty())
    return Usage("ports bind: '" + a[2] + "' is not a name in " + serialcom::kSerialByIdFolder);
  std::string error;
  // Unbinding is a bind to an empty name.
  if (!serialcom::BindPort(n, bind ? a[2] : std::string(), error)) {
    err_ << "kavractl: ports " << a[0] << ": " << error << "\n";
    return kFailed;
  }
  if (bind) out_ << "com" << n << " is bound to " << serialcom::ByIdName(a[2]) << "\n";
  else out_ << "com" << n << " is no longer bound\n";
  return kSuccess;
}

// An empty line on standard input is read as an empty password. Only input that ends before any
// line fails.
int Session::ServicePassword(const std::vector<std::string>& a) {
  if (a.size() != 1) return Usage("service-password takes FILE");
  std::string password;
  if (!std::getline(in_, password)) {
    err_ << "kavractl: no password on standard input\n";
    return kFailed;
  }
  // Strips the carriage return that a CRLF line leaves behind.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // The file goes into a folder that is there: a mistyped path is not created.
  if (const std::string problem = FolderProblem(files::AtomicSave::FolderOf(a[0])); !problem.empty()) {
    // Once read, the password's characters are overwritten with zeros on every path out, whether
    // the command fails or succeeds.
    std::fill(password.begin(), password.end(), '\0');
    err_ << "kavractl: the service password is not set: " << problem << "\n";
    return kFailed;
  }
  std::string error;
  const bool ok = files::SetServicePassword(password, a[0], error);
  std::fill(password.begin(), password.end(), '\0');
  if (!ok) {
    err_ << "kavractl: the service password is not set: " << error << "\n";
    return kFailed;
  }
  out_ << "service password set in " << a[0] << "\n";
  return kSuccess;
}

}  // namespace kavractl
