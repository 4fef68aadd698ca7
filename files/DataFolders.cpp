/*
 * Keeps one optional process-wide guard that decides what happens when a data folder is missing.
 * InstallFolderGuard sets it with the default root in canonical form. EnsureFolder then creates
 * any missing folder under that root without asking, and asks before creating any other. It
 * records each folder it created, and each folder that was declined or failed, so a refused folder
 * is never asked about twice. IsNewFolder reads the created set, and RemoveFolderGuard drops the
 * guard with both sets. Without a guard, EnsureFolder returns true for every folder.
 */
#include "files/DataFolders.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "ui/Host.h"

namespace files {

namespace {

struct Guard {
  std::string root;                // with the separator, or empty
  std::set<std::string> created;   // folders made in this run
  std::set<std::string> refused;   // folders the user chose not to create, or that failed
};

std::optional<Guard>& TheGuard() {
  static std::optional<Guard> guard;
  return guard;
}

// The folder without trailing separators (the root "/" stays), so that
// "a/b/" and "a/b" are the same folder.
std::string Canonical(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty root matches nothing, so every missing folder is asked about.
bool UnderRoot(const std::string& folder, const std::string& root) {
  if (root.empty()) return false;
  const std::string r = Canonical(root) + "/";
  // A separator is added on both sides, so root /a/b matches /a/b and /a/b/c but not /a/bc.
  return (folder + "/").compare(0, r.size(), r) == 0;
}

}  // namespace

void InstallFolderGuard(const std::string& defaultRoot) {
  Guard g;
  g.root = defaultRoot.empty() ? std::string() : Canonical(defaultRoot);
  TheGuard() = std::move(g);
}

void RemoveFolderGuard() { TheGuard().reset(); }

bool FolderGuardInstalled() { return TheGuard().has_value(); }

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // "/x" gives "/", and "name" gives "".
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FolderCreatedText(const std::string& folder) {
  return "The data folder " + folder + " is new: the program creates its files there as they are first saved.";
}

std::string MissingFolderQuestion(const std::string& folder) {
  return "The folder " + folder +
         " does not exist.\nIt may be on a drive or network share that is not mounted.\n\nCreate it now?";
}

std::string CannotCreateFolderText(const std::string& folder, const std::string& reason) {
  return "Can not create the folder " + folder + ":\n" + reason;
}

bool EnsureFolder(const std::string& folderIn) {
  std::optional<Guard>& guard = TheGuard();
  if (!guard) return true;
  if (folderIn.empty()) return true;
  const std::string folder = Canonical(folderIn);
  if (IsDirectory(folder)) return true;
  // A folder declined or failed earlier returns false at once, without a second question, until
  // the guard is installed again or removed.
  if (guard->refused.count(folder)) return false;
  const bool isDefault = UnderRoot(folder, guard->root);
  if (!isDefault && ui::MessageBox(MissingFolderQuestion(folder), ui::Buttons::YesNo, ui::Icon::Question) != ui::IDYES) {
    guard->refused.insert(folder);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // This also checks that a folder really stands at the path now; without an error code the reason
  // shown is "it is not a folder".
  if (ec || !IsDirectory(folder)) {
    guard->refused.insert(folder);
    ui::MessageBox(CannotCreateFolderText(folder, ec ? ec.message() : "it is not a folder"), ui::Buttons::Ok,
                   ui::Icon::Warning);
    return false;
  }
  guard->created.insert(folder);
  // Only folders under the default root get this notice; folders the user agreed to create get
  // none.
  if (isDefault) ui::MessageBox(FolderCreatedText(folder), ui::Buttons::Ok, ui::Icon::Information);
  return true;
}

bool IsNewFolder(const std::string& folder) {
  const std::optional<Guard>& guard = TheGuard();
  // The folder is canonicalised first, so "a/b/" and "a/b" match the same entry.
  return guard && !folder.empty() && guard->created.count(Canonical(folder)) > 0;
}

}  // namespace files
