// CTxtBasicRefFile: the reference values of basic balancing (.trs), prepared
// by the user and only read here. After the header and comments, one data
// line per point: point number (not used), reference tp in ps, moisture in %
// and weight (0 to 1), separated by white space; a ";" beyond position 4
// starts the point's comment (the reference material, "air", "water").
#pragma once

#include <array>
#include <string>

#include "files/TxtFile.h"

class CTxtBasicRefFile : public CTxtFile {
 public:
  static constexpr int kMaxPoints = 99;
  // Indexed from 1 to kMaxPoints, as the dialogs keep them.
  using TRefValues = std::array<double, kMaxPoints + 1>;
  using TRefComments = std::array<std::string, kMaxPoints + 1>;

  CTxtBasicRefFile();

  // Open dialog proposing "*.trs" in the folder, then every data line as
  // point 1..count. A file of more than 99 points is refused ("#4202", 0);
  // on any failure the outputs are unchanged.
  int ReadReferenceFile(const std::string& folder, int& count, TRefValues& tp, TRefValues& moisture,
                        TRefValues& weight, TRefComments& comments);

  // One data line; values that the line does not hold are 0.
  static void ParseReferenceLine(const std::string& line, double& tp, double& moisture, double& weight,
                                 std::string& comment);

  static constexpr const char* kMsgTooManyPoints =
      "#4202,Number of reference points should be 99 or less,\nCheck it and try again please!";
};
