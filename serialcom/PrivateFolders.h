// Folders of the user's own (port links, port bindings): made with the
// missing folders above them, each private to the user.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace serialcom {

// Creates `folder` (absolute) and the folders above it that are missing, each
// with mode 0700. False with the part that could not be made and its errno.
inline bool MakePrivateFolders(const std::string& folder, std::string& failedPart, int& error) {
  for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string part = at == std::string::npos ? folder : folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      failedPart = part;
      error = errno;
      return false;
    }
    if (at == std::string::npos) return true;
  }
}

}  // namespace serialcom
