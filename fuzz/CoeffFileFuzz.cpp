// Fuzzes the six-coefficient file reader (a .cal file read by its number).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "TxtMatCoeffFile.h"
#include "testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const std::string folder = [] {
    std::string f = "/tmp/kavra-fuzz-cal-" + std::to_string(getpid());
    mkdir(f.c_str(), 0700);
    return f;
  }();
  const uint32_t number = 42;
  static const struct Cleanup {
    ~Cleanup() {
      unlink((folder + "/Mat00042.cal").c_str());
      rmdir(folder.c_str());
    }
  } cleanup;
  host.Clear();
  CTxtMatCoeffFile file;
  std::string path = folder + "/Mat" + CTxtFile::FiveDigits(number) + ".cal";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  TCoeffsSingle c{};
  file.ReadNumberedFile(folder, number, c);
  return 0;
}
