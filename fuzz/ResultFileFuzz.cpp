// Fuzzes the reading of a saved cyclic test into a chart (.mca .mck .mcf .mcc
// .mch .mcs). The first byte picks the kind, the rest is the file. A file read
// gives one sample per data line, at rising times; one that is not read leaves
// the chart's data as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "measure/ResultFiles.h"
#include "ui/testing/ScriptedHost.h"

namespace {

std::unique_ptr<CTxtCyclicResultFile> FileOfKind(uint8_t kind) {
  switch (kind % 6) {
    case 0: return std::make_unique<CTxtTestCAFile>();
    case 1: return std::make_unique<CTxtTestCKFile>();
    case 2: return std::make_unique<CTxtTestCFFile>();
    case 3: return std::make_unique<CTxtTestCCFile>();
    case 4: return std::make_unique<CTxtTestCHFile>();
    default: return std::make_unique<CTxtTestCSFile>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("result", "result.txt");
  if (size < 1) return 0;
  host.Clear();
  input.Write(data + 1, size - 1);
  host.ChooseFile(input.Path());
  auto file = FileOfKind(data[0]);
  std::vector<int32_t> time{-1};
  std::vector<float> first{1}, second{2};
  int count = -1;
  if (!file->ReadChart(input.Folder(), time, first, second, count)) {
    fuzz::Check(count == -1 && time.size() == 1 && first.size() == 1 && second.size() == 1,
                "a file that is not read leaves the chart's data");
    return 0;
  }
  fuzz::Check(count >= 0 && time.size() == static_cast<size_t>(count) && first.size() == time.size() &&
                  second.size() == time.size(),
              "one sample per data line");
  for (size_t i = 1; i < time.size(); ++i) fuzz::Check(time[i] > time[i - 1], "sample times rise");
  return 0;
}
