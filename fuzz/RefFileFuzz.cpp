// Fuzzes the basic reference file reader (.trs), which fills fixed arrays of
// 99 points from a file the user prepared.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "TxtBasicRefFile.h"
#include "testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const std::string path = "/tmp/kavra-fuzz-ref-" + std::to_string(getpid()) + ".trs";
  static const struct Cleanup {
    ~Cleanup() { unlink(path.c_str()); }
  } cleanup;
  host.Clear();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  host.ChooseFile(path);
  CTxtBasicRefFile file;
  int count = 0;
  static CTxtBasicRefFile::TRefValues tp, moisture, weight;
  static CTxtBasicRefFile::TRefComments comments;
  file.ReadReferenceFile("/tmp", count, tp, moisture, weight, comments);
  return 0;
}
