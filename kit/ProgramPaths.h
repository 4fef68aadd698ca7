// Where the program looks for KavraTool.con: the program folder (the folder of
// the executable), the working folder, then the user's configuration folder.
#pragma once

#include <string>
#include <vector>

namespace kit {

// The folder of the running program, ending with the separator.
std::string ProgramFolder();
// The user's configuration folder for KavraTool ($XDG_CONFIG_HOME/KavraTool or
// ~/.config/KavraTool), ending with the separator; empty without a home.
std::string UserConfigFolder();
// The user's data folder for KavraTool ($XDG_DATA_HOME/KavraTool or
// ~/.local/share/KavraTool), ending with the separator; empty without a home.
// A fresh installation's default data folders ("BasicFile", "MatFile",
// "MatCoefFile") lie here: an installed program cannot write its own folder.
std::string UserDataFolder();
// The folders searched for the configuration file, in order.
std::vector<std::string> ConfigSearchFolders(const std::string& programFolder);
// The first regular file called name in the folders; empty when none has it.
std::string FindFile(const std::string& name, const std::vector<std::string>& folders);

// When no folder of the search path holds the configuration file but the
// installation's shared data folder (<prefix>/share/kavratool, beside the
// program's bin folder) holds a default one, copies that default into the
// user's configuration folder so that settings can be saved. The copied path,
// or empty when nothing was copied.
std::string InstallUserConfig(const std::string& name, const std::string& programFolder,
                              const std::string& userFolder);

}  // namespace kit
