// Fuzzes the binary file reader through KavraTool.con: length prefixes of all
// tiers, wide strings, files that end early or announce impossible lengths.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "BnrConfigFile.h"
#include "testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const std::string path = "/tmp/kavra-fuzz-config-" + std::to_string(getpid()) + ".con";
  static const struct Cleanup {
    ~Cleanup() { unlink(path.c_str()); }
  } cleanup;
  host.Clear();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CBnrConfigFile file("/opt/kavra/");
  TConfiguration config = TConfiguration::AtConstruction("/opt/kavra/");
  const TConfiguration before = config;
  if (!file.Load(path, config) && !(config == before)) __builtin_trap();  // a failed read leaves the caller's data
  return 0;
}
