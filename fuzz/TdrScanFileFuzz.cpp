// Fuzzes the TDR scan file reader (.trp). A file that does not load leaves the
// caller's curve as it was; a curve that loads has at most 128 points, and its
// texts read back give the same texts again.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "production/TxtTDRScanFile.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("trp", "TDRScan30000.trp");
  host.Clear();
  input.Write(data, size);
  TTDRScanCurve curve{};
  curve.Count = 7;
  curve.MeasTime = 1234;
  const TTDRScanCurve before = curve;
  CTxtTDRScanFile file;
  if (!file.ReadScanFiles(1, {input.Path()}, &curve)) {
    fuzz::Check(std::memcmp(&curve, &before, sizeof curve) == 0, "a file that does not load leaves the curve");
    return 0;
  }
  fuzz::Check(curve.Count <= tdr::kMaxPoints, "a curve holds at most 128 points");
  std::vector<std::string> comments, lines;
  CTxtTDRScanFile::ScanTexts(30000, curve, comments, lines);
  TTDRScanCurve again{};
  fuzz::Check(CTxtTDRScanFile::ParseScan(comments, lines, "again.trp", again), "the texts of a curve read back");
  std::vector<std::string> comments2, lines2;
  CTxtTDRScanFile::ScanTexts(30000, again, comments2, lines2);
  fuzz::Check(comments == comments2 && lines == lines2, "a curve written and read again is the same");
  return 0;
}
