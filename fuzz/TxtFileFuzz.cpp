// Fuzzes the text file base: ReadLines on arbitrary bytes, then the value-line
// conversions on every data line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TxtFile.h"
#include "testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const std::string path = "/tmp/kavra-fuzz-txt-" + std::to_string(getpid()) + ".txt";
  static const struct Cleanup {
    ~Cleanup() { unlink(path.c_str()); }
  } cleanup;
  host.Clear();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CTxtFile file;
  file.SetPathName(path, path.substr(path.rfind('/') + 1));
  std::vector<std::string> comments, lines;
  if (file.ReadLines(comments, lines)) {
    for (const auto& line : lines) {
      std::string value, comment;
      float real = 0;
      int16_t number = 0;
      CTxtFile::SplitValue(line, value, comment);
      CTxtFile::ReadReal(line, real, comment);
      CTxtFile::ReadShort(line, number, comment);
      CTxtFile::StartsWithDigit(line);
    }
  }
  return 0;
}
