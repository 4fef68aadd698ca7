// Fuzzes the calibration location file reader (.loc). A file that is refused
// leaves the caller's table as it was; a table that loads is written with the
// writer's lines and read again to the same table.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calib/TxtLocFile.h"
#include "fuzz/FuzzInput.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("loc", "input.loc");
  host.Clear();
  input.Write(data, size);
  TCalibrationTable table{};
  table.Cal[3].CalID = 77;
  table.Cal[5].SetName("kept");
  table.Active = 2;
  const TCalibrationTable before = table;
  host.ChooseFile(input.Path());
  CTxtLocFile file;
  if (!file.ReadLocFile(input.Folder(), table)) {
    fuzz::Check(table == before, "a refused file leaves the table");
    return 0;
  }
  std::string text;
  for (const std::string& line : CTxtLocFile::FormatLines(table)) text += line;
  const std::string again = input.PathOf("again.loc");
  fuzz::InputFile::WriteAt(again, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  host.ChooseFile(again);
  TCalibrationTable reread = before;
  CTxtLocFile second;
  fuzz::Check(second.ReadLocFile(input.Folder(), reread) == 1, "a table as written reads back");
  for (int k = 0; k < TCalibrationTable::kCount && !(reread == table); ++k) {
    const TMatCalibration &a = table.Cal[static_cast<size_t>(k)], &b = reread.Cal[static_cast<size_t>(k)];
    if (a == b) continue;
    std::fprintf(stderr, "calibration %d: read %u %u %u %u, again %u %u %u %u; names read/again:\n", k, a.CalID,
                 a.MatID, a.TempID, a.DenID, b.CalID, b.MatID, b.TempID, b.DenID);
    for (const auto* name : {&a.Name, &b.Name}) {
      for (char c : *name) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
      std::fprintf(stderr, "\n");
    }
  }
  fuzz::Check(reread == table, "a table written and read again is the same");
  return 0;
}
