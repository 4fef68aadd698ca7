// The start of the program as a new user has it: a program folder of the
// test's own under /tmp holding the configuration file the program ships (no
// settings yet: COM1 with automatic search, serial numbers 30000 to 99999).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "shell/MainFrame.h"

namespace gui::xtest {

// Start-up paths of a fresh folder "/tmp/kavra-xtests-<tag>-<pid>/" with the
// shipped KavraTool.con (KAVRA_DEFAULT_CONFIG) copied into it.
inline TStartupPaths ShippedConfigFolder(const std::string& tag) {
  const std::string folder = "/tmp/kavra-xtests-" + tag + "-" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(KAVRA_DEFAULT_CONFIG, folder + "KavraTool.con",
                             std::filesystem::copy_options::overwrite_existing);
  TStartupPaths paths;
  paths.programFolder = folder;
  paths.searchFolders = {folder};
  return paths;
}

}  // namespace gui::xtest
