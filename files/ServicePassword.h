// The service password, which switches the Serial Number dialog into its
// service mode. It is a setting of its own, kept outside KavraTool.con: a
// file holding one salted hash of the password (crypt(3), the system's
// preferred method), readable and writable by its owner only. Without that
// file the password is the documented default, "kestrel".
//
// The typed text is only handed to crypt: it never reaches a message, a log
// or a file.
#pragma once

#include <string>

namespace files {

inline constexpr const char* kDefaultServicePassword = "kestrel";
// The file's name in the user's configuration folder.
inline constexpr const char* kServicePasswordFileName = "ServicePassword";

enum class EPasswordCheck {
  Match,
  Mismatch,
  Unreadable,  // the file is there but holds no hash that can be used (Error() of the check tells why)
};

// Compares typed, byte for byte and case-sensitive, with the password kept in
// path (the default when path names no file). error receives why a file
// could not be used.
EPasswordCheck CheckServicePassword(const std::string& typed, const std::string& path, std::string& error);
// Replaces the file at path (crash-safe, mode 0600) with a fresh salted hash
// of password; false with the reason. An empty password is refused.
bool SetServicePassword(const std::string& password, const std::string& path, std::string& error);

}  // namespace files
