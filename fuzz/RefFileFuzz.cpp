// Fuzzes the basic reference file reader (.trs), which fills fixed arrays of
// 99 points from a file the user prepared.
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "calib/TxtBasicRefFile.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("ref", "input.trs");
  host.Clear();
  input.Write(data, size);
  host.ChooseFile(input.Path());
  CTxtBasicRefFile file;
  int count = 0;
  static CTxtBasicRefFile::TRefValues tp, moisture, weight;
  static CTxtBasicRefFile::TRefComments comments;
  file.ReadReferenceFile(input.Folder(), count, tp, moisture, weight, comments);
  return 0;
}
