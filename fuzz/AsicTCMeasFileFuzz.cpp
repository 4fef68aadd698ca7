// Fuzzes the ASIC temperature compensation log reader (.atm): the file's data
// lines and the conversion of each. A line that converts, written as the log
// writes it, converts again to the same line.
#include <cstdint>
#include <string>
#include <vector>

#include "calib/TxtAsicTCMeasFile.h"
#include "fuzz/FuzzInput.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("atm", "AsicTCMeas30000-20261213120000.atm");
  host.Clear();
  input.Write(data, size);
  host.ChooseFile(input.Path());
  CTxtAsicTCMeasFile file;
  std::vector<std::string> lines{"kept"};
  if (!file.ReadMeasFile(input.Folder(), lines)) {
    fuzz::Check(lines.size() == 1 && lines[0] == "kept", "a file that cannot be read leaves the lines");
    return 0;
  }
  for (const std::string& line : lines) {
    CTxtAsicTCMeasFile::TMeasLine read;
    if (!CTxtAsicTCMeasFile::ParseLine(line, read)) continue;
    fuzz::Check(read.date.size() <= CTxtAsicTCMeasFile::kMaxDateChars, "a date holds at most 19 characters");
    const std::string written = CTxtAsicTCMeasFile::FormatLine(read.number, read.date, read.temperature, read.counter);
    CTxtAsicTCMeasFile::TMeasLine again;
    fuzz::Check(CTxtAsicTCMeasFile::ParseLine(written, again), "a line as written converts");
    fuzz::Check(CTxtAsicTCMeasFile::FormatLine(again.number, again.date, again.temperature, again.counter) == written,
                "a line written and read again is the same");
  }
  return 0;
}
