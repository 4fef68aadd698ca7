// Fuzzes the text file base: ReadLines on arbitrary bytes, then the value-line
// conversions on every data line.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "files/TxtFile.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("txt", "input.txt");
  host.Clear();
  input.Write(data, size);
  CTxtFile file;
  file.SetPathName(input.Path(), "input.txt");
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
