// CTxtTDRScanFile: TDR scan curves (.trp).
//
// After the standard header: "; SN: <serial number>", "; Moisture: <%.3f>"
// and the column titles, then data lines "%3d     %3d        %8d" of a number,
// a level and a time: line 1 the measuring point, line 2 the reflect point,
// then one line per point of the curve. Gradients are not stored.
//
// Reading takes a file only when it is whole: 2 to 130 data lines (the two
// points and up to 128 curve points), each of three numbers with a level of
// 0 to 255 and a time in 32 bits. Anything else is refused with "#2502" and
// the caller's curve stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "probemath/TDRScanCurve.h"
#include "files/TxtFile.h"

class CTxtTDRScanFile : public CTxtFile {
 public:
  CTxtTDRScanFile();

  // Into the folder as "TDRScan<serial number>.trp", proposed in a save dialog.
  // "#2501" on failure.
  int WriteScanFile(const std::string& folder, uint32_t serialNo, const TTDRScanCurve& curve);
  // A file chosen in an open dialog that starts at this object's path in the
  // folder. "#2502" on failure.
  int ReadScanFileWithDialog(const std::string& folder, TTDRScanCurve& curve);
  // The files at these full paths into curves[0..count-1], without dialogs;
  // the first failure shows "#2502" and ends the reading with 0.
  int ReadScanFiles(int count, const std::vector<std::string>& paths, TTDRScanCurve* curves);

  // The texts written for a curve.
  static void ScanTexts(uint32_t serialNo, const TTDRScanCurve& curve, std::vector<std::string>& comments,
                        std::vector<std::string>& data);
  // The curve described by the lines of a file (ReadLines); false, with the
  // curve unchanged, when they do not describe one.
  static bool ParseScan(const std::vector<std::string>& comments, const std::vector<std::string>& data,
                        const std::string& fileName, TTDRScanCurve& curve);

  static constexpr int kMaxDataLines = tdr::kMaxPoints + 2;
  static constexpr const char* kMsgWriteFailed = "#2501,Failed to write file!";
  static constexpr const char* kMsgReadFailed = "#2502,Failed to read file!";

 private:
  int ReadAndParse(TTDRScanCurve& curve);
};
