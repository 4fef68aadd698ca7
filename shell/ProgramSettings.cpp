/*
 * Reads and writes the program's own settings as Name=value text lines. Load reads only a regular
 * file of at most 64 KiB. It trims each line, skips blanks, '#' comments and lines without '=',
 * puts the two known names into their fields, and appends every other named pair to others in file
 * order. Save rebuilds the whole text and hands it to files::AtomicSave in the order Begin, writes
 * to its descriptor, then Commit, with a reason in why at each failing step.
 */
#include "shell/ProgramSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "files/AtomicSave.h"

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;

// Strips spaces, tabs and carriage returns at both ends, so CRLF lines still match names; an
// all-blank line gives an empty string.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// "1"/"0", also "true"/"false" and "on"/"off"; false when it is neither.
bool ParseBool(const std::string& text, bool& value) {
  if (text == "1" || text == "true" || text == "on") value = true;
  else if (text == "0" || text == "false" || text == "off") value = false;
  else return false;
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t n = text.size();
  // write may take only part of the text, so the loop advances by what was written and retries a
  // call cut short by a signal.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// The folder must already end with the separator: "/cfg/" gives "/cfg/Settings.txt".
std::string TProgramSettings::PathIn(const std::string& folder) {
  if (folder.empty()) return {};
  return folder + kFileName;
}

TProgramSettings TProgramSettings::Load(const std::string& path) {
  TProgramSettings s;
  if (path.empty()) return s;
  // Only a regular file of a sensible size is read (a FIFO would block).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes)
    return s;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first '=', so a value may itself hold '=': "a = b=c" gives name "a" and value
    // "b=c".
    const std::string name = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    // A known name given twice keeps its last value, while repeated unknown names are all kept.
    if (name == kEchoRecognitionName) {
      bool on = true;
      // A value such as "yes" falls back to the default, true.
      s.echoRecognition = ParseBool(value, on) ? on : true;
    } else if (name == kSerialNumberDatabaseName) {
      s.serialNumberDatabase = value;
    } else if (!name.empty()) {
      // A line such as "=x" has an empty name and is dropped.
      s.others.emplace_back(name, value);
    }
  }
  return s;
}

bool TProgramSettings::Save(const std::string& path, std::string& why) const {
  if (path.empty()) {
    why = "there is no configuration folder (HOME is not set)";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(files::AtomicSave::FolderOf(path), ec);
  if (ec) {
    why = "cannot create the folder " + files::AtomicSave::FolderOf(path) + ": " + ec.message();
    return false;
  }
  // EchoRecognition is always written as 1 or 0, so a saved file always states it.
  std::string text = std::string(kHeader) + "\n";
  text += std::string(kEchoRecognitionName) + "=" + (echoRecognition ? "1" : "0") + "\n";
  if (!serialNumberDatabase.empty()) text += std::string(kSerialNumberDatabaseName) + "=" + serialNumberDatabase + "\n";
  for (const auto& [name, value] : others) text += name + "=" + value + "\n";
  files::AtomicSave save;
  if (!save.Begin(path)) {
    switch (save.Why()) {
      case files::AtomicSave::Refusal::NotRegular: why = "it is not a regular file"; break;
      case files::AtomicSave::Refusal::ReadOnly: why = "it is write-protected"; break;
      // errno is read straight after Begin fails, before another call can change it.
      default: why = std::string("no file can be made in its folder: ") + std::strerror(errno); break;
    }
    return false;
  }
  if (!WriteAll(save.Fd(), text)) {
    why = std::string("writing failed: ") + std::strerror(errno);
    // Abort drops the partial save so the old file stays.
    save.Abort();
    return false;
  }
  if (!save.Commit()) {
    why = std::string("it could not be replaced: ") + std::strerror(errno);
    return false;
  }
  return true;
}
