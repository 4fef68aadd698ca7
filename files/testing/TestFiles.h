// Files for tests: a fresh folder per test, whole files written and read back
// byte for byte, and a locale with a decimal comma.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace files::testing {

// A new empty folder <temp folder>/<prefix>-XXXXXX, removed with everything in
// it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kavra-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The folder with a trailing separator, as the program's folder settings are.
  std::string Folder() const { return path_.string() + "/"; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// The lines of a text written with CR LF line ends, without them (a last
// line without its end too).
std::vector<std::string> SplitCrLf(const std::string& text);

// Replaces the file with these bytes.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Switches LC_NUMERIC to a locale with a decimal comma, as the desktop
// program's locale may be; builds a German locale into `folder` (and points
// LOCPATH there) when none is installed. False when neither works.
bool UseDecimalCommaLocale(const std::filesystem::path& folder);

// Runs `work` in a child process and hands back the text it returns; nothing
// when the child has not finished after `seconds` (it is then killed) or died.
// For operations that might block for ever: the test fails instead of hanging.
std::optional<std::string> RunInChild(const std::function<std::string()>& work, int seconds);

// A process number that belonged to a process which has ended.
long EndedProcessId();

}  // namespace files::testing
