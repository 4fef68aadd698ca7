// Fuzzes the calibration name register reader ("CalName.dat"). A register that
// loads is saved and loaded again to the same register.
#include <cstdint>

#include "calib/BnrCalNameFile.h"
#include "fuzz/FuzzInput.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("calname", CBnrCalNameFile::kFileName);
  host.Clear();
  input.Write(data, size);
  TCalNameRegister reg;
  if (!LoadCalNames(input.Folder(), reg)) {
    fuzz::Check(reg.empty(), "a damaged register gives no entries");
    return 0;
  }
  if (reg.empty()) return 0;  // an empty register is not written
  fuzz::Check(SaveCalNames(input.Folder(), reg) == 1, "a loaded register can be saved");
  TCalNameRegister again;
  fuzz::Check(LoadCalNames(input.Folder(), again) == 1, "a saved register loads");
  fuzz::Check(again == reg, "a register saved and loaded again is the same");
  return 0;
}
