// Fuzzes the binary file reader through KavraTool.con: length prefixes of all
// tiers, wide strings, files that end early or announce impossible lengths.
#include <cstdint>

#include "shell/BnrConfigFile.h"
#include "fuzz/FuzzInput.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("config", "KavraTool.con");
  host.Clear();
  input.Write(data, size);
  CBnrConfigFile file("/opt/kavra/");
  TConfiguration config = TConfiguration::AtConstruction("/opt/kavra/");
  const TConfiguration before = config;
  if (!file.Load(input.Path(), config) && !(config == before)) __builtin_trap();  // a failed read leaves the caller's data
  return 0;
}
