/*
 * Works out where the program reads and writes: the executable's folder, the XDG-style user
 * configuration and data folders, and the ordered list searched for the configuration file.
 * FindFile returns the first regular file of a name in such a list. InstallUserConfig copies a
 * default from the installation's share folder only when the user has no copy yet. Every folder
 * returned ends with a separator, or is empty when unknown.
 */
#include "kit/ProgramPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kit {

namespace {
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}
}  // namespace

std::string ProgramFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // If readlink fails, the function falls back to the working folder, "./".
  if (n <= 0) return "./";
  std::string exe(buf.data(), static_cast<size_t>(n));
  const auto slash = exe.find_last_of('/');
  // Example: "/usr/bin/kavratool" gives "/usr/bin/".
  return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

std::string UserConfigFolder() {
  // A relative or empty XDG_CONFIG_HOME is ignored. With HOME=/home/u the result is
  // "/home/u/.config/KavraTool/".
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return WithSeparator(xdg) + "KavraTool/";
  if (const char* home = std::getenv("HOME"); home && *home) return WithSeparator(home) + ".config/KavraTool/";
  return {};
}

std::string UserDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return WithSeparator(xdg) + "KavraTool/";
  if (const char* home = std::getenv("HOME"); home && *home) return WithSeparator(home) + ".local/share/KavraTool/";
  return {};
}

std::vector<std::string> ConfigSearchFolders(const std::string& programFolder) {
  std::vector<std::string> folders{WithSeparator(programFolder)};
  std::vector<char> buf(4096);
  // The working folder is added only when getcwd succeeds, and it may repeat the program folder.
  if (::getcwd(buf.data(), buf.size())) folders.push_back(WithSeparator(buf.data()));
  if (std::string user = UserConfigFolder(); !user.empty()) folders.push_back(user);
  return folders;
}

std::string FindFile(const std::string& name, const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    const std::string path = WithSeparator(folder) + name;
    struct stat st {};
    // stat follows links, so a link to a regular file counts, while directories are skipped.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

std::string InstallUserConfig(const std::string& name, const std::string& programFolder,
                              const std::string& userFolder) {
  namespace fs = std::filesystem;
  if (userFolder.empty() || programFolder.empty()) return {};
  // programFolder is <prefix>/bin/: the default lies in <prefix>/share/kavratool.
  const fs::path bin = fs::path(WithSeparator(programFolder)).parent_path();
  const fs::path source = bin.parent_path() / "share" / "kavratool" / name;
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return {};
  const fs::path target = fs::path(WithSeparator(userFolder)) / name;
  // An existing user copy is never overwritten.
  if (fs::exists(target, ec)) return {};
  fs::create_directories(target.parent_path(), ec);
  if (ec) return {};
  if (!fs::copy_file(source, target, fs::copy_options::skip_existing, ec) || ec) return {};
  // Adds owner read and write, so a copy of a read-only default can be saved later.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  return target.string();
}

}  // namespace kit
