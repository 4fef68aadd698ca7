// Fuzzes the module type list reader ("ModuleType.dat"). A list that loads is
// saved and loaded again to the same list.
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "production/BnrModuleTypFile.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("moduletype", CBnrModuleTypFile::kFileName);
  host.Clear();
  input.Write(data, size);
  CModuleTyp types;
  if (!LoadModuleTypes(input.Folder(), types)) {
    fuzz::Check(types.Count() == 0, "a damaged list gives no types");
    return 0;
  }
  fuzz::Check(types.m_Names.size() == types.m_Codes.size() && types.m_Counts.size() == types.m_Codes.size(),
              "every type has its code, name and count");
  if (types.Count() == 0) return 0;  // an empty list is not written
  fuzz::Check(SaveModuleTypes(input.Folder(), types) == 1, "a loaded list can be saved");
  CModuleTyp again;
  fuzz::Check(LoadModuleTypes(input.Folder(), again) == 1, "a saved list loads");
  fuzz::Check(again == types, "a list saved and loaded again is the same");
  return 0;
}
