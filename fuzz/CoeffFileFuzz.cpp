// Fuzzes the six-coefficient file reader (a .cal file read by its number).
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "calib/TxtMatCoeffFile.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  const uint32_t number = 42;
  static const fuzz::InputFile input("cal", "Mat" + CTxtFile::FiveDigits(number) + ".cal");
  host.Clear();
  CTxtMatCoeffFile file;
  input.Write(data, size);
  TCoeffsSingle c{};
  file.ReadNumberedFile(input.Folder(), number, c);
  return 0;
}
